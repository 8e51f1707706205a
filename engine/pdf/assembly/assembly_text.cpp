/*
 * Formats colours and floats, measures colour distance and strips a repeated leading name, keeping
 * no state; the stripped result is a view into the caller's characters, which must outlive it.
 */
#include "engine/pdf/assembly/assembly_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/text.h"

namespace velmorin::pdf::detail {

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
  // The longest finite float takes 43 characters (sign, 39 digits, point, two decimals), so none
  // is cut.
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
  return text;
}

std::string optional_float_text(bool present, float value) {
  return present ? "Some(" + shortest_float_text_with_point(value) + ")" : "None";
}

std::string_view strip_brand_prefix(std::string_view text, std::string_view name) {
  // An empty name would match any text and strip its leading spaces.
  if (name.empty()) return text;
  // The strict size test keeps the index in range: with name "DMC", "DMC DMC 310" gives "310" and
  // a bare "DMC" stays.
  while (text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == ' ') {
    text.remove_prefix(name.size() + 1);
  }
  return text;
}

}  // namespace velmorin::pdf::detail
