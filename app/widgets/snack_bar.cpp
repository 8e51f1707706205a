#include "app/widgets/snack_bar.h"

#include "app/widgets/velmorin_widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QTimer>

namespace velmorin::app {
namespace {

constexpr int kMaxWidth = 600;
constexpr int kMargin = 16;

// One floating message frame per window, kept at its bottom edge.
class SnackBar : public QFrame {
  Q_OBJECT

 public:
  explicit SnackBar(QWidget* window) : QFrame(window) {
    setProperty("velmorinRole", QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    m_label = makeLabel(QString(), TextStyle::bodyMedium, this);
    layout->addWidget(m_label);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
      m_label->clear();
      hide();
    });
    window->installEventFilter(this);
    hide();
  }

  void showText(const QString& text, int durationMs) {
    m_label->setText(text);
    relayout();
    show();
    raise();
    m_timer.start(durationMs);
  }
  QString text() const { return isVisible() || !m_label->text().isEmpty() ? m_label->text() : QString(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
    if (watched == parentWidget() && event->type() == QEvent::ChildAdded && isVisible()) raise();
    return QFrame::eventFilter(watched, event);
  }

 private:
  void relayout() {
    QWidget* window = parentWidget();
    const int width = std::min(kMaxWidth, window->width() - 2 * kMargin);
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((window->width() - width) / 2, window->height() - kMargin - height, width, height);
  }
  QLabel* m_label;
  QTimer m_timer;
};

SnackBar* snackBarOf(const QWidget* context, bool create) {
  QWidget* window = context->window();
  auto* bar = window->findChild<SnackBar*>(QString(), Qt::FindDirectChildrenOnly);
  if (bar == nullptr && create) bar = new SnackBar(window);
  return bar;
}

}  // namespace

void showSnackBar(QWidget* context, const QString& text, int durationMs) {
  snackBarOf(context, true)->showText(text, durationMs);
}

QString currentSnackBarText(const QWidget* context) {
  SnackBar* bar = snackBarOf(context, false);
  return bar ? bar->text() : QString();
}

}  // namespace velmorin::app

#include "snack_bar.moc"
