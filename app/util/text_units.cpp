#include "app/util/text_units.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <QTextBoundaryFinder>

namespace velmorin::app {

QString firstGrapheme(const QString& text) {
  if (text.isEmpty()) return {};
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  const qsizetype end = graphemes.toNextBoundary();
  return text.left(end > 0 ? end : 1);
}

void appendReal(QByteArray& out, double value) {
  if (!std::isfinite(value)) value = 0;
  if (value == 0) value = 0;  // no "-0.0"
  // Fixed notation: the longest finite double has 309 integer digits.
  char buffer[352];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  out.append(buffer, result.ptr - buffer);
  if (std::find(buffer, result.ptr, '.') == result.ptr) out.append(".0", 2);
}

QByteArray realNumberText(double value) {
  QByteArray out;
  appendReal(out, value);
  return out;
}

}  // namespace velmorin::app
