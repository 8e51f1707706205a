/*
 * Finds hyphenated thread codes in the pages' text and turns each distinct one into a legend row.
 * The lines of a page are cut into segments, the words of a segment are tested as codes, and a new
 * code is looked up in the palettes and appended in reading order. A prefix left hanging at a
 * segment's end waits among the page's pending prefixes until a segment below it, in the same
 * column, brings the digits. The codes already seen and the rows run over all pages, while pending
 * prefixes end with their page.
 */
#include "engine/pdf/legend/text_legend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/core/colour.h"
#include "engine/core/palettes.h"
#include "engine/core/text.h"
#include "engine/pdf/legend/deadline_probe.h"
#include "engine/pdf/legend/legend_pages.h"
#include "engine/pdf/legend/legend_text.h"

namespace velmorin::pdf {
namespace {

constexpr float kSegmentGap = 12.0f;
constexpr float kContinuationDx = 3.0f;
constexpr float kReachAdvances = 4.0f;
constexpr std::size_t kMinimumRows = 3;

bool ascii_letters(std::string_view t) {
  return std::all_of(t.begin(), t.end(), [](char c) { return is_ascii_letter(static_cast<unsigned char>(c)); });
}
bool ascii_digits(std::string_view t) {
  return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// 2 to 6 ASCII letters, a hyphen, 2 to 5 ASCII digits.
bool is_code_token(std::string_view word) {
  // The split is at the first hyphen, so a second one falls among the digits and the word is
  // refused: DMC-310-5 leaves 310-5.
  const std::size_t hyphen = word.find('-');
  if (hyphen == std::string_view::npos) return false;
  const std::string_view letters = word.substr(0, hyphen), digits = word.substr(hyphen + 1);
  return letters.size() >= 2 && letters.size() <= 6 && ascii_letters(letters) && digits.size() >= 2 &&
         digits.size() <= 5 && ascii_digits(digits);
}

// 2 to 6 ASCII letters and a final hyphen (DMC-).
bool is_broken_prefix(std::string_view word) {
  return word.size() >= 3 && word.size() <= 7 && word.back() == '-' && ascii_letters(word.substr(0, word.size() - 1));
}

// The first entry, in palette order, of each code; and the same over the
// palettes named DMC. Built once per call, when the first code is met.
class PaletteCodes {
 public:
  // Letters other than dmc do not narrow the search: Anc-403 takes the first entry with code 403
  // in whatever palette it stands. A dmc code that the DMC palettes lack falls back to the same
  // map.
  std::optional<ThreadEntry> find(std::string_view letters, std::string_view digits) {
    if (!m_built) build();
    if (ascii_equal_ignoring_case(letters, "dmc"))
      if (auto it = m_dmc.find(digits); it != m_dmc.end()) return entry_at(it->second);
    const auto it = m_all.find(digits);
    if (it == m_all.end()) return std::nullopt;
    return entry_at(it->second);
  }

 private:
  // Where an entry stands among the built-in palettes.
  struct Place {
    std::uint32_t palette;
    std::uint32_t entry;
  };

  static ThreadEntry entry_at(Place place) { return thread_palettes()[place.palette].entries[place.entry]; }

  void build() {
    // Set before the loop, so that palettes without entries are not gone through again at the next
    // code.
    m_built = true;
    const auto palettes = thread_palettes();
    for (std::uint32_t p = 0; p < palettes.size(); ++p) {
      const bool dmc = ascii_equal_ignoring_case(palettes[p].name, "dmc");
      const ThreadEntries& entries = palettes[p].entries;
      for (std::uint32_t i = 0; i < entries.size(); ++i) {
        const std::string_view code = entries[i].code;
        m_all.emplace(code, Place{p, i});  // keeps the first
        if (dmc) m_dmc.emplace(code, Place{p, i});
      }
    }
  }

  bool m_built = false;
  // The keys are views of the palettes' own code text, which has to outlive this object.
  std::map<std::string_view, Place, std::less<>> m_all, m_dmc;
};

// x and y are where the prefix's segment starts, not the prefix itself, because the continuation
// is looked for at the segment's left edge.
struct PendingPrefix {
  std::string letters;
  float x = 0, y = 0;
  float reach = 0;
};

// The reach below a broken prefix within which its digits may follow: four
// times the segment's median positive advance, else four glyph heights.
float prefix_reach(const GlyphRefs& segment) {
  std::vector<float> advances;
  for (std::size_t i = 1; i < segment.size(); ++i) {
    const float d = segment[i]->x - segment[i - 1]->x;
    if (d > 0) advances.push_back(d);
  }
  if (advances.empty()) return kReachAdvances * segment.front()->height();
  std::stable_sort(advances.begin(), advances.end(), total_order_less);
  // With an even count this is the upper middle value: advances of 5, 6, 7 and 30 give 7 and a
  // reach of 28, so one wide space hardly matters.
  return kReachAdvances * advances[advances.size() / 2];
}

// Joins a pending prefix with the digits that start `words`, when they do.
void join_broken_code(const std::string& letters, std::vector<std::string>& words) {
  if (words.empty()) return;
  const std::string& first = words.front();
  std::size_t digits = 0;
  while (digits < first.size() && first[digits] >= '0' && first[digits] <= '9') ++digits;
  if (digits < 2 || digits > 5) return;
  // A letter may follow directly, as when 310Black becomes DMC-310 and Black; anything else, as in
  // 310/2, leaves the words as they were.
  if (digits < first.size() && !is_ascii_letter(static_cast<unsigned char>(first[digits]))) return;
  // `first` refers to words.front(), so the tail is copied out before that word is overwritten.
  std::string rest = first.substr(digits);
  words.front() = letters + "-" + first.substr(0, digits);
  if (!rest.empty()) words.insert(words.begin() + 1, std::move(rest));
}

LegendRow text_row(const std::string& word, const std::optional<ThreadEntry>& entry) {
  LegendRow row;
  row.number = word;
  row.code_point = kNoSymbol;
  if (entry) {
    row.name = std::string(entry->name);
    const Rgb rgb = parse_hex_rgb(*entry);
    row.r = static_cast<float>(rgb.r) / 255.0f;
    row.g = static_cast<float>(rgb.g) / 255.0f;
    row.b = static_cast<float>(rgb.b) / 255.0f;
  }
  return row;
}

}  // namespace

std::vector<LegendRow> read_text_legend(std::span<const PageScan> pages, const ImportDeadline& deadline) {
  DeadlineProbe probe(deadline);
  PaletteCodes palettes;
  std::set<std::string> seen_keys;
  std::vector<LegendRow> rows;
  for (const PageScan& page : pages) {
    std::vector<PendingPrefix> pending;
    for (const GlyphRefs& line : legend_lines(sheet_glyphs(page))) {
      if (probe.passed(line.size() + pending.size())) return {};
      // Held apart until the line is done, so that a segment cannot take up a prefix from its own
      // line.
      std::vector<PendingPrefix> made;
      for (const GlyphRefs& segment : split_line_at_gaps(line, kSegmentGap)) {
        std::vector<std::string> words = collect_words(glyphs_to_text(segment));
        const float sx = segment.front()->x, sy = segment.front()->y;
        // y grows upwards, so p.y > sy means the segment lies lower. A prefix at y 700 with a
        // reach of 28 is continued down to y 672.
        const auto continued = std::find_if(pending.begin(), pending.end(), [&](const PendingPrefix& p) {
          return std::fabs(sx - p.x) <= kContinuationDx && p.y > sy && p.reach >= p.y - sy;
        });
        if (continued != pending.end()) {
          // The letters are moved out before erase invalidates the iterator. The prefix is used up
          // even if the words turn out not to start with fitting digits.
          const std::string letters = std::move(continued->letters);
          pending.erase(continued);
          join_broken_code(letters, words);
        }
        for (const std::string& word : words) {
          if (!is_code_token(word)) continue;
          if (!seen_keys.insert(number_key(word)).second) continue;
          const std::size_t hyphen = word.find('-');
          const std::optional<ThreadEntry> entry =
              palettes.find(std::string_view(word).substr(0, hyphen), std::string_view(word).substr(hyphen + 1));
          rows.push_back(text_row(word, entry));
        }
        if (!words.empty() && is_broken_prefix(words.back())) {
          const std::string& last = words.back();
          made.push_back(PendingPrefix{last.substr(0, last.size() - 1), sx, sy, prefix_reach(segment)});
        }
      }
      // A newer prefix replaces an older one in its column; otherwise find_if would meet the older
      // one first.
      std::erase_if(pending, [&](const PendingPrefix& p) {
        return std::any_of(made.begin(), made.end(),
                           [&](const PendingPrefix& m) { return std::fabs(p.x - m.x) <= kContinuationDx; });
      });
      pending.insert(pending.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    }
  }
  // Distinct codes are counted, over all pages: DMC-310 printed three times is one row and so
  // gives none.
  if (rows.size() < kMinimumRows) return {};
  return rows;
}

}  // namespace velmorin::pdf
