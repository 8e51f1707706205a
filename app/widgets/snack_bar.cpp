/*
 * Shows short messages in a frame at the bottom of a window, one frame per window, made at its
 * first message and reused after that. The free functions find it through snackBarOf, and only
 * showSnackBar creates it. A message ends by its timer, its action, a hide request, a newer
 * message or the frame's destruction; each of these takes the callback out of m_closed before
 * calling it, so it runs once per message.
 */
#include "app/widgets/snack_bar.h"

#include "app/theme/app_theme.h"
#include "app/theme/theme_controller.h"
#include "app/widgets/velmorin_widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <utility>

namespace velmorin::app {
namespace {

constexpr int kMaxWidth = 600;
constexpr int kMargin = 16;
constexpr qreal kCornerRadius = 8;

// One floating message frame per window, kept at its bottom edge.
class SnackBar : public QFrame {
  Q_OBJECT

 public:
  explicit SnackBar(QWidget* window) : QFrame(window) {
    setProperty("velmorinRole", QStringLiteral("snackBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    m_label = makeLabel(QString(), TextStyle::bodyMedium, this);
    layout->addWidget(m_label, 1);
    m_button = makeButton(ButtonKind::text, QString(), std::nullopt, this);
    m_button->setObjectName(QStringLiteral("snackBarAction"));
    m_button->setFlat(true);
    m_button->hide();
    // The bar paints its own fill and gives its text the inks that read on
    // it, so it stays readable over a busy chart in any window, styled or not.
    followTheme(this, [this] {
      QPalette text = m_label->palette();
      text.setColor(QPalette::WindowText, themeColor(ColorRole::onInverseSurface));
      m_label->setPalette(text);
      QPalette action = m_button->palette();
      action.setColor(QPalette::ButtonText, themeColor(ColorRole::inversePrimary));
      m_button->setPalette(action);
      update();
    });
    layout->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, [this] { pressAction(); });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { close(SnackBarClose::other); });
    // The filter lets the bar follow the window's size and stay above widgets added to it later.
    window->installEventFilter(this);
    // An explicit hide keeps the empty bar from appearing together with a window that is shown
    // later.
    hide();
  }
  // A message still on show when the window is destroyed reports its end too.
  ~SnackBar() override {
    if (auto closed = std::exchange(m_closed, nullptr)) closed(SnackBarClose::other);
  }

  void showText(const QString& text, int durationMs, SnackBarAction action, std::function<void(SnackBarClose)> closed) {
    // The message shown before ends here.
    if (auto previous = std::exchange(m_closed, nullptr)) previous(SnackBarClose::other);
    m_label->setText(text);
    m_action = std::move(action);
    m_closed = std::move(closed);
    m_button->setText(m_action.label);
    m_button->setVisible(!m_action.label.isEmpty());
    // Placed after the text and button are set, because the height depends on them.
    relayout();
    show();
    raise();
    m_timer.start(durationMs);
  }
  // The callback runs last, when the bar is already reset, so it can show a new message without
  // this call clearing it.
  void close(SnackBarClose how) {
    m_timer.stop();
    m_label->clear();
    m_button->hide();
    m_action = {};
    hide();
    if (auto closed = std::exchange(m_closed, nullptr)) closed(how);
  }
  bool pressAction() {
    if (m_action.label.isEmpty() || !isVisible()) return false;
    // Copied first because close() empties m_action. The close callback hears `action` before the
    // action itself runs, and a message shown by the action stays up.
    auto run = m_action.run;
    close(SnackBarClose::action);
    if (run) run();
    return true;
  }
  // A message given while the window is hidden is still found by its label text; close() clears
  // the label, so an ended one reads as empty.
  QString text() const { return isVisible() || !m_label->text().isEmpty() ? m_label->text() : QString(); }
  QString actionLabel() const { return isVisible() ? m_action.label : QString(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(themeColor(ColorRole::inverseSurface));
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
    // A new child is stacked on top of its siblings and would cover the bar.
    if (watched == parentWidget() && event->type() == QEvent::ChildAdded && isVisible()) raise();
    return QFrame::eventFilter(watched, event);
  }

 private:
  // A window 1000 wide gives a bar 600 wide at x 200; one 400 wide gives 368 at x 16.
  // heightForWidth is negative when the layout's height does not depend on its width, and the size
  // hint is used then.
  void relayout() {
    QWidget* window = parentWidget();
    const int width = std::min(kMaxWidth, window->width() - 2 * kMargin);
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((window->width() - width) / 2, window->height() - kMargin - height, width, height);
  }
  QLabel* m_label;
  QPushButton* m_button;
  QTimer m_timer;
  SnackBarAction m_action;
  std::function<void(SnackBarClose)> m_closed;
};

// Only direct children are searched, so the bar of a dialog nested under this window is not taken
// for its own.
SnackBar* snackBarOf(const QWidget* context, bool create) {
  QWidget* window = context->window();
  auto* bar = window->findChild<SnackBar*>(QString(), Qt::FindDirectChildrenOnly);
  if (bar == nullptr && create) bar = new SnackBar(window);
  return bar;
}

}  // namespace

void showSnackBar(QWidget* context, const QString& text, int durationMs, SnackBarAction action,
                  std::function<void(SnackBarClose)> closed) {
  snackBarOf(context, true)->showText(text, durationMs, std::move(action), std::move(closed));
}

void hideSnackBars(QWidget* context) {
  if (SnackBar* bar = snackBarOf(context, false)) bar->close(SnackBarClose::other);
}

QString currentSnackBarActionLabel(const QWidget* context) {
  SnackBar* bar = snackBarOf(context, false);
  return bar ? bar->actionLabel() : QString();
}

bool triggerSnackBarAction(QWidget* context) {
  SnackBar* bar = snackBarOf(context, false);
  return bar != nullptr && bar->pressAction();
}

QString currentSnackBarText(const QWidget* context) {
  SnackBar* bar = snackBarOf(context, false);
  return bar ? bar->text() : QString();
}

}  // namespace velmorin::app

#include "snack_bar.moc"
