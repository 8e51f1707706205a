/*
 * Builds themed widgets and keeps their colours current by handing followTheme a callback that
 * reapplies them. A push button carries its icon and kind as dynamic properties, so one refresh
 * function can redraw it from the button alone. Busy is not stored as a flag: a button is busy
 * while it owns a SpinnerAnimator child, and the icon refresh leaves such a button alone.
 * ElidedLabel keeps the full text apart from the cut text that QLabel shows.
 */
#include "app/widgets/velmorin_widgets.h"

#include "app/theme/app_theme.h"
#include "app/theme/theme_controller.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVariant>

#include <QScrollArea>
#include <QVBoxLayout>

namespace velmorin::app {
namespace {

constexpr char kIconProperty[] = "velmorinIcon";
constexpr char kKindProperty[] = "velmorinButtonKind";

QColor buttonForeground(ButtonKind kind) {
  switch (kind) {
    case ButtonKind::filled: return currentTheme().color(ColorRole::onSecondary);
    case ButtonKind::raised: return currentTheme().color(ColorRole::onPrimary);
    case ButtonKind::outlined:
    case ButtonKind::text: return currentTheme().color(ColorRole::primary);
  }
  // Reached only by a value outside the enumerators, which the casts from the int property could
  // produce.
  return currentTheme().color(ColorRole::primary);
}

const char* roleName(ButtonKind kind) {
  switch (kind) {
    case ButtonKind::filled: return "filled";
    case ButtonKind::raised: return "raised";
    case ButtonKind::outlined: return "outlined";
    case ButtonKind::text: return "text";
  }
  return "text";
}

// Draws at twice the size and sets the pixel ratio to 2, so the icon stays sharp on dense screens.
// For 18 pixels the pixmap is 36 wide, with a 4.5 pen and a 27-wide arc rectangle inset by 4.5, so
// the stroke is not clipped. Qt counts arc angles in sixteenths of a degree, anticlockwise; the
// negated start makes the 270-degree arc turn clockwise as the angle grows.
QIcon spinnerFrame(const QColor& color, int pixels, int angle) {
  QPixmap pixmap(pixels * 2, pixels * 2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color, pixels / 4.0, Qt::SolidLine, Qt::RoundCap));
  const qreal inset = pixels / 4.0;
  painter.drawArc(QRectF(inset, inset, pixels * 2 - 2 * inset, pixels * 2 - 2 * inset), -angle * 16, 270 * 16);
  painter.end();
  pixmap.setDevicePixelRatio(2.0);
  return QIcon(pixmap);
}

// Turns the spinner of one busy button; deleted when the button stops being busy.
class SpinnerAnimator : public QObject {
  Q_OBJECT

 public:
  explicit SpinnerAnimator(QPushButton* button) : QObject(button), m_button(button) {
    connect(&m_timer, &QTimer::timeout, this, [this] { step(); });
    m_timer.start(80);
    // Draws the first frame now instead of leaving the old icon up for 80 ms.
    step();
  }

 private:
  // The colour is looked up for each frame, so a theme change shows at the next one. Steps of 30
  // degrees every 80 ms make a full turn in 12 frames, just under a second.
  void step() {
    const auto kind = static_cast<ButtonKind>(m_button->property(kKindProperty).toInt());
    m_button->setIcon(spinnerFrame(buttonForeground(kind), 18, m_angle));
    m_angle = (m_angle + 30) % 360;
  }
  QPushButton* m_button;
  QTimer m_timer;
  int m_angle = 0;
};

void refreshButtonIcon(QPushButton* button) {
  // A theme change during the busy state must not overwrite the spinner; setButtonBusy calls this
  // again once the spinner is gone.
  if (isButtonBusy(button)) return;
  const QVariant icon = button->property(kIconProperty);
  if (!icon.isValid()) return;
  const auto kind = static_cast<ButtonKind>(button->property(kKindProperty).toInt());
  button->setIcon(materialIcon(static_cast<MaterialIcon>(icon.toInt()), buttonForeground(kind)));
}

}  // namespace

QPushButton* makeButton(ButtonKind kind, const QString& text, std::optional<MaterialIcon> icon, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setProperty("velmorinRole", QString::fromLatin1(roleName(kind)));
  button->setProperty(kKindProperty, static_cast<int>(kind));
  button->setCursor(Qt::PointingHandCursor);
  button->setIconSize(QSize(18, 18));
  if (icon) {
    button->setProperty(kIconProperty, static_cast<int>(*icon));
    followTheme(button, [button] { refreshButtonIcon(button); });
  }
  return button;
}

QPushButton* makeChip(const QString& label, QWidget* parent) {
  QPushButton* chip = makeButton(ButtonKind::outlined, label, std::nullopt, parent);
  chip->setCheckable(true);
  // Replaces the role set by makeButton; the kind property stays outlined.
  chip->setProperty("velmorinRole", QStringLiteral("chip"));
  followTheme(chip, [chip] {
    const VelmorinTheme& theme = currentTheme();
    chip->setStyleSheet(QStringLiteral("QPushButton:checked { background-color: %1; color: %2; border-color: %1; }")
                            .arg(cssColor(theme.color(ColorRole::secondaryContainer)),
                                 cssColor(theme.color(ColorRole::onSecondaryContainer))));
  });
  return chip;
}

void setButtonIcon(QPushButton* button, MaterialIcon icon) {
  // Only a button without an icon registers with followTheme here. The callback reads the icon
  // property when it runs, so later changes need just a refresh, not another registration.
  const bool first = !button->property(kIconProperty).isValid();
  button->setProperty(kIconProperty, static_cast<int>(icon));
  if (first) {
    followTheme(button, [button] { refreshButtonIcon(button); });
  } else {
    refreshButtonIcon(button);
  }
}

QToolButton* makeIconButton(MaterialIcon icon, const QString& tooltip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setProperty("velmorinRole", QStringLiteral("icon"));
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setIconSize(QSize(24, 24));
  button->setCursor(Qt::PointingHandCursor);
  followTheme(button, [button, icon] { button->setIcon(materialIcon(icon, currentTheme().color(ColorRole::onSurface))); });
  return button;
}

void setButtonBusy(QPushButton* button, bool busy) {
  // Direct children only, as the animator is parented to the button itself. Finding it first makes
  // repeated calls with the same state harmless: no second spinner is started.
  auto* animator = button->findChild<SpinnerAnimator*>(QString(), Qt::FindDirectChildrenOnly);
  button->setEnabled(!busy);
  if (busy && animator == nullptr) {
    new SpinnerAnimator(button);
  } else if (!busy && animator != nullptr) {
    // Deleted at once, not with deleteLater: refreshButtonIcon asks isButtonBusy, which would
    // still find a child awaiting deletion and keep the icon away.
    delete animator;
    // Clears the last spinner frame for a button that has no icon of its own, where the refresh
    // below does nothing.
    button->setIcon(QIcon());
    refreshButtonIcon(button);
  }
}

bool isButtonBusy(const QPushButton* button) {
  return button->findChild<SpinnerAnimator*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
}

QLabel* makeLabel(const QString& text, TextStyle style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(textStyle(style));
  label->setWordWrap(true);
  // Markup in the text is shown literally instead of being interpreted.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QFrame* makeRoleFrame(const char* role, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setProperty("velmorinRole", QString::fromLatin1(role));
  frame->setAttribute(Qt::WA_StyledBackground, true);
  return frame;
}

QFrame* makeDivider(QWidget* parent) {
  // Styled by the application's style sheet: a sheet of its own on each line
  // would be parsed and polished again for every row of a long list.
  QFrame* line = makeRoleFrame("divider", parent);
  line->setFixedHeight(1);
  return line;
}

// The caller still has to place `*area` in a layout, and `area` must not be null. The returned
// layout's parentWidget() is the inner widget, the right parent for the column's contents.
QVBoxLayout* makeScrollingColumn(QWidget* parent, QScrollArea** area, int spacing) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Needs no parent here: setWidget below hands it to the scroll area.
  auto* inner = new QWidget;
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  scroll->setWidget(inner);
  *area = scroll;
  return column;
}

MessageBox::MessageBox(const char* role, QWidget* parent) : QFrame(parent) {
  setProperty("velmorinRole", QString::fromLatin1(role));
  setAttribute(Qt::WA_StyledBackground, true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  m_label = makeLabel(QString(), TextStyle::bodyMedium, this);
  m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(m_label);
  // Starts hidden because it has no text yet; setText shows it.
  setVisible(false);
}

void MessageBox::setText(const QString& text) {
  m_label->setText(text);
  setVisible(!text.isEmpty());
}

QString MessageBox::text() const { return m_label->text(); }

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setFullText(text);
}

// The size hint depends on the full text, so the layout is told to ask for it again.
void ElidedLabel::setFullText(const QString& text) {
  m_full = text;
  setToolTip(QString());
  updateElided();
  updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const {
  const QFontMetrics metrics(font());
  return QSize(metrics.horizontalAdvance(QStringLiteral("…")), metrics.height());
}

// Measured from the full text, not the cut one: otherwise a label once narrowed would ask for its
// cut width and not grow back. Two pixels are added to the text's own width.
QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return QSize(metrics.horizontalAdvance(m_full) + 2, metrics.height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  updateElided();
}

// QLabel's text() is the cut version after this; fullText() gives the whole.
void ElidedLabel::updateElided() {
  const QFontMetrics metrics(font());
  setText(metrics.elidedText(m_full, Qt::ElideRight, std::max(0, width())));
}

}  // namespace velmorin::app

#include "velmorin_widgets.moc"
