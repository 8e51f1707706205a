// Pieces of text as people see them.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace velmorin::app {

// The first user-perceived character of `text` (empty for empty text).
QString firstGrapheme(const QString& text);

// A real number in its shortest form that reads back the same, in fixed
// notation, always with a fractional part ("12.0", "6.666666666666666",
// "0.0001"); a value that is no finite number as 0.0, and -0 as 0.0.
QByteArray realNumberText(double value);
void appendReal(QByteArray& out, double value);
// The most bytes writeReal() writes: the longest finite double has 309
// integer digits, then the sign, point and fraction.
inline constexpr std::size_t kMaxRealText = 352;
// Writes the same text at `out`, which has room for kMaxRealText bytes, and
// returns the end of what it wrote.
char* writeReal(char* out, double value);

}  // namespace velmorin::app
