#include "engine/pdf/assembly/assembly_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/utf8.h"

namespace velmorin::pdf::detail {

std::uint8_t colour_byte(float channel) {
  if (!(channel >= 0.0f)) return 0;  // negative and NaN
  if (channel > 1.0f) channel = 1.0f;
  const float scaled = std::round(channel * 255.0f);
  return static_cast<std::uint8_t>(scaled > 255.0f ? 255.0f : scaled);
}

Rgb colour_bytes(float r, float g, float b) { return Rgb{colour_byte(r), colour_byte(g), colour_byte(b)}; }

std::string hex_text(Rgb colour) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", colour.r, colour.g, colour.b);
  return text;
}

float lab_distance(const Lab& first, const Lab& second) {
  const float dl = first.l - second.l;
  const float da = first.a - second.a;
  const float db = first.b - second.b;
  return std::sqrt(dl * dl + da * da + db * db);
}

float lab_distance(Rgb first, Rgb second) { return lab_distance(srgb_to_lab(first), srgb_to_lab(second)); }

std::string fixed2(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
  return text;
}

std::string shortest_float(float value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  std::string out(text, end);
  if (std::isfinite(value) && out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

std::string optional_float_text(bool present, float value) {
  return present ? "Some(" + shortest_float(value) + ")" : "None";
}

bool trace_enabled(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && is_utf8(value);
}

std::string_view strip_brand_prefix(std::string_view text, std::string_view name) {
  if (name.empty()) return text;
  while (text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == ' ') {
    text.remove_prefix(name.size() + 1);
  }
  return text;
}

}  // namespace velmorin::pdf::detail
