/*
 * Writes debug lines to stderr when an environment variable switches them on, and formats the
 * numbers they show.
 */
#include "engine/image/trace.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/core/utf8.h"

namespace velmorin::image {

bool debug_switch_on(const char* name) {
  const char* value = std::getenv(name);
  // The value itself is not interpreted: "0" switches tracing on too.
  return value != nullptr && is_utf8(std::string_view(value));
}

void write_trace(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
}

void trace_if(const char* name, const std::string& line) {
  if (debug_switch_on(name)) write_trace(line);
}

std::string trace_number(float value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string text(buffer, end);
  // A whole number gets a decimal part, 3 becoming "3.0"; the "n" in the set keeps "inf" and "nan"
  // as they are.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

std::string trace_optional(const std::optional<float>& value) {
  return value ? "Some(" + trace_number(*value) + ")" : "None";
}

std::string trace_fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

}  // namespace velmorin::image
