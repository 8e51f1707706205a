/*
 * Builds the pieces of the legend trace lines and writes finished lines to standard error. The
 * formatters return text that a caller joins into one line and hands to write_legend_trace, which
 * tests no debug switch itself. Nothing is shared between calls.
 */
#include "engine/pdf/legend/legend_trace.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/colour.h"
#include "engine/core/utf8.h"
#include "engine/pdf/legend/legend_text.h"

namespace velmorin::pdf {

void write_legend_trace(std::string_view line) {
  // The line feed joins a copy of the line so that both go out in a single fwrite; passing the
  // size also lets a NUL byte through.
  std::string out(line);
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stderr);
}

std::string trace_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char buffer[16];
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto scalar = decode_utf8(text.substr(pos));
    if (!scalar) {
      // One undecodable byte is consumed at a time, so a good character right after it still
      // shows. Without the cast a negative char would print as FFFFFFxx.
      std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned char>(text[pos]));
      out += buffer;
      ++pos;
      continue;
    }
    const std::uint32_t cp = scalar->value;
    if (cp == '\\') {
      out += "\\\\";
    } else if (cp < 0x20 || cp == 0x7F) {
      std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(cp));
      out += buffer;
    } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
      std::snprintf(buffer, sizeof buffer, "\\u{%04X}", static_cast<unsigned>(cp));
      out += buffer;
    } else {
      out.append(text.substr(pos, scalar->length));
    }
    pos += scalar->length;
  }
  return out;
}

std::string trace_one_decimal(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The largest float has 39 digits before the point, so 64 bytes hold every finite value with its
  // sign and decimal.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(value));
  return buffer;
}

namespace {
std::string colour_hex(float r, float g, float b, const char* format) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, channel_to_byte(r), channel_to_byte(g), channel_to_byte(b));
  return buffer;
}
}  // namespace

std::string trace_colour_upper(float r, float g, float b) { return colour_hex(r, g, b, "%02X%02X%02X"); }
std::string trace_colour_lower(float r, float g, float b) { return colour_hex(r, g, b, "%02x%02x%02x"); }

std::string trace_code_point(std::uint32_t code_point) {
  char buffer[32];
  const char shown = (code_point >= 0x21 && code_point <= 0x7E) ? static_cast<char>(code_point) : '?';
  std::snprintf(buffer, sizeof buffer, "U+%04X ('%c')", static_cast<unsigned>(code_point), shown);
  return buffer;
}

}  // namespace velmorin::pdf
