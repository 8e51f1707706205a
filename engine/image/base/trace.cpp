/*
 * Formats the numbers of stage traces and writes their lines to standard error, where trace_if
 * first asks whether the named switch is on.
 */
#include "engine/image/base/trace.h"

#include <cstdio>

#include "engine/core/text.h"

namespace velmorin::image {

void write_trace(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
}

void trace_if(const char* name, const std::string& line) {
  if (debug_switch_on(name)) write_trace(line);
}

std::string trace_number(float value) { return shortest_float_text_with_point(value); }

std::string trace_optional(const std::optional<float>& value) {
  return value ? "Some(" + trace_number(*value) + ")" : "None";
}

std::string trace_fixed(double value, int decimals) {
  char buffer[64];
  // snprintf cuts longer text to 63 characters and ends it with a null.
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

}  // namespace velmorin::image
