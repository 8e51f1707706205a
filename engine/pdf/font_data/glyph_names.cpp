#include "engine/pdf/font_data/glyph_names.h"

#include <algorithm>
#include <array>
#include <cstdint>


namespace velmorin::pdf {

namespace {

struct GlyphName {
  std::string_view name;
  char32_t ch;
};

// Sorted by name. quoteleft, quoteright and minus stand for the ASCII grave
// accent, apostrophe and hyphen-minus, as the charts' fonts use them.
constexpr std::array<GlyphName, 57> kGlyphNames = {{
    {"ampersand", 0x26},      {"asciicircum", 0x5E},   {"asciitilde", 0x7E},    {"asterisk", 0x2A},
    {"at", 0x40},             {"backslash", 0x5C},     {"bar", 0x7C},           {"braceleft", 0x7B},
    {"braceright", 0x7D},     {"bracketleft", 0x5B},   {"bracketright", 0x5D},  {"bullet", 0x2022},
    {"colon", 0x3A},          {"comma", 0x2C},         {"copyright", 0xA9},     {"degree", 0xB0},
    {"dollar", 0x24},         {"eight", 0x38},         {"emdash", 0x2014},      {"endash", 0x2013},
    {"equal", 0x3D},          {"exclam", 0x21},        {"five", 0x35},          {"four", 0x34},
    {"grave", 0x60},          {"greater", 0x3E},       {"hyphen", 0x2D},        {"less", 0x3C},
    {"minus", 0x2D},          {"multiply", 0xD7},      {"nine", 0x39},          {"numbersign", 0x23},
    {"one", 0x31},            {"parenleft", 0x28},     {"parenright", 0x29},    {"percent", 0x25},
    {"period", 0x2E},         {"periodcentered", 0xB7}, {"plus", 0x2B},         {"question", 0x3F},
    {"quotedbl", 0x22},       {"quotedblleft", 0x201C}, {"quotedblright", 0x201D}, {"quoteleft", 0x60},
    {"quoteright", 0x27},     {"quotesingle", 0x27},   {"registered", 0xAE},    {"semicolon", 0x3B},
    {"seven", 0x37},          {"six", 0x36},           {"slash", 0x2F},         {"space", 0x20},
    {"three", 0x33},          {"trademark", 0x2122},   {"two", 0x32},           {"underscore", 0x5F},
    {"zero", 0x30},
}};

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

static_assert(std::is_sorted(kGlyphNames.begin(), kGlyphNames.end(),
                             [](const GlyphName& a, const GlyphName& b) { return a.name < b.name; }));

}  // namespace

std::optional<char32_t> glyph_name_char(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.size() == 1) {
    const char c = name[0];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<char32_t>(c);
    return std::nullopt;
  }
  if (name.starts_with("uni")) {
    // Seven characters of which the last four are hexadecimal digits, which
    // are ASCII: so exactly seven bytes.
    if (name.size() != 7 || !std::all_of(name.begin() + 3, name.end(), is_hex)) return std::nullopt;
    std::uint32_t cp = 0;
    for (char c : name.substr(3)) cp = cp * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    if (cp >= 0xD800 && cp <= 0xDFFF) return std::nullopt;
    return static_cast<char32_t>(cp);
  }
  // Every other name, a single non-ASCII character included, has a character
  // only through the table, whose names are all ASCII.
  const auto it = std::lower_bound(kGlyphNames.begin(), kGlyphNames.end(), name,
                                   [](const GlyphName& g, std::string_view n) { return g.name < n; });
  if (it != kGlyphNames.end() && it->name == name) return it->ch;
  return std::nullopt;
}

}  // namespace velmorin::pdf
