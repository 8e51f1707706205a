#pragma once
// Text helpers of the legend readers: glyph lists into text and tokens, digit
// runs, the tests for thread numbers, brand words, legend symbols and
// copyright lines, and the duplicate test that merges the rows of several
// readers. Every helper is a pure function of its arguments.

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/numeric.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/content/content_records.h"

namespace velmorin::pdf {

// A glyph held in the caller's page data; lists of them never outlive it.
using GlyphRef = const PageGlyph*;
using GlyphRefs = std::vector<GlyphRef>;
// Filled rectangles held in the caller's page data.
using RectRefs = std::vector<const FilledRect*>;

// References to every rectangle of the list, in order.
RectRefs rect_refs(const std::vector<FilledRect>& rects);

// One token of a text row: its glyphs in x order (never empty) and their text.
struct RowToken {
  GlyphRefs glyphs;
  std::string text;
};

// Sorts ascending in the IEEE total order of floats (deterministic with
// non-numbers and signed zeros).
void sort_total_order(std::vector<float>& values);

// A sorted list merged: a value is kept when it is the first or differs from
// the last one kept by more than `tolerance`.
std::vector<float> merge_sorted(const std::vector<float>& sorted, float tolerance);

// The glyphs' characters in the given order, a space before each glyph that
// stands a wide step after the one before it. Nothing is sorted or trimmed.
std::string glyphs_to_text(const GlyphRefs& glyphs);

// Appends the glyphs' characters to `out`, in list order, nothing between.
void glyph_list_text(const GlyphRefs& glyphs, std::string& out);
std::string glyph_list_text(const GlyphRefs& glyphs);

// The list stably sorted by x in the float total order.
void sort_glyphs_by_x(GlyphRefs& glyphs);

// The words of the text split at Unicode white space, empty words dropped,
// in order.
std::vector<std::string> collect_words(std::string_view text);

// The row cut into tokens at wide steps and at white-space glyphs (which are
// dropped), left to right.
std::vector<RowToken> split_row_into_tokens(const GlyphRefs& row);

// The row's ASCII digit glyphs grouped into runs that each read as one
// number, left to right. A lone digit never forms a run.
std::vector<GlyphRefs> find_digit_runs(const GlyphRefs& glyphs);

// 310, 0, B5200, ECRU, DMC-310, kr.4, SP01; not A, A-12, ABC, 12a, 3.5, B 52.
bool is_thread_number(std::string_view text);
// ecru, blanc or white, trimmed, in any ASCII case.
bool is_named_thread_code(std::string_view text);
// A thread number that holds an alphabetic character.
bool is_lettered_thread_code(std::string_view text);
// The first word of a built-in palette's brand name (DMC, Anchor, Madeira,
// ...), ignoring ASCII case.
bool is_brand_word(std::string_view text);

// The brand name a legend abbreviation stands for ("ANC" for Anchor), in any
// ASCII case; empty for any other text.
std::string_view brand_of_abbreviation(std::string_view text);
// A brand word or a brand abbreviation.
bool names_a_brand(std::string_view text);
// The length of a leading brand word or abbreviation joined to a code by a
// hyphen (DMC-White, ANC-403): the brand and the hyphen; 0 for any other
// text.
std::size_t brand_joiner_length(std::string_view text);

// The colour of a legend number printed as a colour code, "#EF434E" (six
// hexadecimal digits after "#", any case); none for any other text.
std::optional<std::array<std::uint8_t, 3>> colour_code_of(std::string_view number);

// Unicode properties of one code point (ASCII included).
bool is_alphabetic(std::uint32_t cp);
bool is_numeric(std::uint32_t cp);
inline bool is_alphanumeric(std::uint32_t cp) { return is_alphabetic(cp) || is_numeric(cp); }
inline bool is_ascii_digit(std::uint32_t cp) { return cp >= '0' && cp <= '9'; }
inline bool is_ascii_letter(std::uint32_t cp) { return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'); }

// Whether some character of the UTF-8 text is alphabetic, or alphanumeric.
bool holds_alphabetic(std::string_view text);
bool holds_alphanumeric(std::string_view text);

// True when the code point reads as a legend symbol: control and private-use
// codes, signs and dingbats; never letters, digits, white space or the
// punctuation of ordinary text.
bool is_symbol_like(std::uint32_t cp);

// True when a row is copyright or credit text rather than a thread.
bool is_legend_boilerplate(std::uint32_t code_point, std::string_view name, std::string_view number);

// Appends the text's ASCII letters (upper-cased) and digits to `out`.
void append_alnum_upper(std::string_view text, std::string& out);
std::string number_key(std::string_view number);

// Each row's name with every run of white space (tabs some producers show
// for spaces included) as one space, none at either end, and without a
// leading dash or colon that parted it from the number ("310 - Black"). The
// legend readers' results pass through it once they are complete.
void tidy_row_names(std::vector<LegendRow>& rows);

// The line sorted by x and cut before every glyph more than `gap` right of
// the one before it. A line of fewer than two glyphs is one segment.
std::vector<GlyphRefs> split_line_at_gaps(GlyphRefs line, float gap);

// Appends each incoming row unless the list (rows appended by this call
// included) already holds a duplicate of it.
void append_new_legend_rows(std::vector<LegendRow>& rows, std::vector<LegendRow> incoming);

}  // namespace velmorin::pdf
