/*
 * Cuts text at the end of its first visible character and writes real numbers into a caller's
 * buffer; the QByteArray forms both go through writeReal(), so their text is the same.
 */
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

char* writeReal(char* out, double value) {
  if (!std::isfinite(value)) value = 0;
  if (value == 0) value = 0;  // no "-0.0"
  // Whole numbers below 2^53 are their own shortest form; most coordinates
  // of a printed chart are.
  if (std::abs(value) < 1e15 && value == std::trunc(value)) {
    // Below 1e15 there are at most 15 digits and a sign, so 24 bytes are enough.
    out = std::to_chars(out, out + 24, static_cast<long long>(value)).ptr;
    *out++ = '.';
    *out++ = '0';
    return out;
  }
  // Two bytes are held back for the ".0" that whole numbers from 1e15 on still need.
  char* const end = std::to_chars(out, out + kMaxRealText - 2, value, std::chars_format::fixed).ptr;
  if (std::find(out, end, '.') != end) return end;
  end[0] = '.';
  end[1] = '0';
  return end + 2;
}

void appendReal(QByteArray& out, double value) {
  char buffer[kMaxRealText];
  out.append(buffer, writeReal(buffer, value) - buffer);
}

QByteArray realNumberText(double value) {
  QByteArray out;
  appendReal(out, value);
  return out;
}

}  // namespace velmorin::app
