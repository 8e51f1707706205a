// Small pieces of the palette screens: colour text, the colour swatch and the
// confirmation of a large area mark.
#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

#include <functional>
#include <optional>

namespace velmorin::app {

// Six hexadecimal digits (any "#" removed, blanks around ignored) as an opaque
// colour; none for anything else.
std::optional<QColor> tryParseHexColor(const QString& text);
// The colour of the text, or `fallback` when it reads as none.
QColor hexColor(const QString& text, const QColor& fallback = Qt::black);

// A square of a thread's colour with rounded corners, a thin outline and the
// chart symbol drawn in black or white, whichever reads better on the fill.
class PaletteSwatch : public QFrame {
  Q_OBJECT
 public:
  PaletteSwatch(const QString& hex, const QString& symbol, const QColor& outline, int size, QWidget* parent = nullptr);
  // The symbol's colour on a fill: black on light colours, white on dark ones.
  static QColor symbolColorOn(const QColor& fill);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor m_fill;
  QString m_symbol;
  QColor m_outline;
};

// Asks whether a dragged rectangle of `cells` cells is to be marked (or
// unmarked); `answer` gets true for the confirming button, false for Cancel
// or a dismissal. The dialog is shown over `context`'s window.
void confirmLargeSpan(QWidget* context, qint64 cells, bool unmark, std::function<void(bool)> answer);

}  // namespace velmorin::app
