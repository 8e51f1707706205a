#include "app/widgets/palette_widgets.h"

#include "app/widgets/modal_overlay.h"
#include "app/widgets/velmorin_widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <memory>

namespace velmorin::app {

std::optional<QColor> tryParseHexColor(const QString& text) {
  QString digits = text;
  digits.remove(QLatin1Char('#'));
  digits = digits.trimmed();
  if (digits.size() != 6) return std::nullopt;
  bool ok = false;
  const uint value = digits.toUInt(&ok, 16);
  if (!ok) return std::nullopt;
  return QColor(int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
}

QColor hexColor(const QString& text, const QColor& fallback) { return tryParseHexColor(text).value_or(fallback); }

PaletteSwatch::PaletteSwatch(const QString& hex, const QString& symbol, const QColor& outline, int size, QWidget* parent)
    : QFrame(parent), m_fill(hexColor(hex)), m_symbol(symbol), m_outline(outline) {
  setFixedSize(size, size);
}

QColor PaletteSwatch::symbolColorOn(const QColor& fill) {
  const double luminance = 0.299 * fill.redF() + 0.587 * fill.greenF() + 0.114 * fill.blueF();
  return luminance > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

void PaletteSwatch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(m_outline, 1));
  painter.setBrush(m_fill);
  painter.drawRoundedRect(box, 4, 4);
  if (m_symbol.isEmpty()) return;
  // The first user-perceived character only.
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, m_symbol);
  const qsizetype end = graphemes.toNextBoundary();
  QFont font = painter.font();
  font.setBold(true);
  font.setPointSizeF(0.57 * width() * 0.75);
  painter.setFont(font);
  painter.setPen(symbolColorOn(m_fill));
  painter.drawText(box, Qt::AlignCenter, m_symbol.left(end > 0 ? end : 1));
}

void confirmLargeSpan(QWidget* context, qint64 cells, bool unmark, std::function<void(bool)> answer) {
  auto* panel = makeRoleFrame("card");
  panel->setObjectName(QStringLiteral("confirmLargeSpan"));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(12);
  const QString count = QString::number(cells);
  layout->addWidget(makeLabel((unmark ? QStringLiteral("Unmark ") : QStringLiteral("Mark ")) + count +
                                  QStringLiteral(" cells?"),
                              TextStyle::titleLarge, panel));
  auto* text = makeLabel(QStringLiteral("This drag covers ") + count + QStringLiteral(" cells. Every stitch inside it will be ") +
                             (unmark ? QStringLiteral("unmarked") : QStringLiteral("marked")) +
                             QStringLiteral(". You can undo it afterwards."),
                         TextStyle::bodyMedium, panel);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = makeButton(ButtonKind::text, QStringLiteral("Cancel"), std::nullopt, panel);
  auto* confirm = makeButton(ButtonKind::filled, unmark ? QStringLiteral("Unmark") : QStringLiteral("Mark"), std::nullopt, panel);
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  layout->addLayout(buttons);

  OverlayLayout place;
  place.maxWidth = 420;
  ModalOverlay* overlay = ModalOverlay::open(context, panel, place, true);
  // One answer, whichever way the dialog closes.
  auto answered = std::make_shared<bool>(false);
  auto reply = [answered, answer](bool value) {
    if (*answered) return;
    *answered = true;
    if (answer) answer(value);
  };
  QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay, reply] {
    reply(false);
    overlay->dismiss();
  });
  QObject::connect(confirm, &QPushButton::clicked, overlay, [overlay, reply] {
    reply(true);
    overlay->dismiss();
  });
  QObject::connect(overlay, &ModalOverlay::closed, overlay, [reply] { reply(false); });
}

}  // namespace velmorin::app
