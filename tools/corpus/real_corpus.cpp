/*
 * Turns the hand-made table into items, runs one item's file through the automatic import and
 * judges the resulting chart against its row. read_real_truth builds the items and reports a bad
 * table as an error result. import_real_item times the import, reads back the OXS file it names
 * and passes the parsed chart to compare_with_real_truth, turning failures along the way into
 * verdicts. Expected and found thread codes both go through real_code_key, so that differences of
 * spelling don't count as differences of thread. The calls share no state.
 */
#include "tools/corpus/real_corpus.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "engine/api/file_access.h"
#include "engine/api/import_chart.h"
#include "engine/core/colour.h"
#include "engine/core/errors.h"
#include "engine/core/oxs.h"
#include "tools/corpus/check.h"

namespace velmorin::corpus {

namespace {

// Empty pieces in the middle are kept, but one after a final separator is dropped: "a,,b" gives
// three pieces, "a," gives one, and an empty text gives none.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string piece;
  while (std::getline(in, piece, separator)) out.push_back(piece);
  return out;
}

// "48x49 (stated ...)" gives 48 x 49: the leading "<columns>x<rows>".
std::optional<CellSize> leading_size(const std::string& text) {
  char* end = nullptr;
  const unsigned long cols = std::strtoul(text.c_str(), &end, 10);
  // strtoul leaves `end` at the start when it finds no digits. The x must follow the columns
  // directly, so "48 x 49" is refused.
  if (end == text.c_str() || (*end != 'x' && *end != 'X')) return std::nullopt;
  const char* rows_at = end + 1;
  const unsigned long rows = std::strtoul(rows_at, &end, 10);
  if (end == rows_at || cols == 0 || rows == 0) return std::nullopt;
  return CellSize{static_cast<std::uint32_t>(cols), static_cast<std::uint32_t>(rows)};
}

// Known programs are recognised anywhere in the text; for the rest the first word stands, so "Foo
// 3.1" gives "Foo", and a text without a space is kept whole.
std::string short_producer(const std::string& producer) {
  if (producer.find("FlossCross") != std::string::npos) return "FlossCross";
  if (producer.find("Stitch Fiddle") != std::string::npos) return "Stitch Fiddle";
  if (producer.find("Illustrator") != std::string::npos || producer.find("Adobe") != std::string::npos) {
    return "Illustrator";
  }
  return producer.substr(0, producer.find(' '));
}

std::string lower_extension(const std::string& file) {
  const auto dot = file.rfind('.');
  std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

std::optional<Rgb> hex_colour(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  const ThreadEntry entry{"", "", text};
  const Rgb colour = parse_hex_rgb(entry);
  // Black is accepted only when the text spells it out, so a text that merely comes back from the
  // parser as black is not taken for a colour.
  if (colour == Rgb{} && text != "000000") return std::nullopt;
  return colour;
}

}  // namespace

std::string real_corpus_dir() {
  // A variable that is set but empty counts as unset.
  if (const char* dir = std::getenv("VELMORIN_REAL_CORPUS"); dir && *dir) return dir;
  return VELMORIN_REAL_CORPUS_DIR;
}

Result<std::vector<RealCorpusItem>, std::string> read_real_truth(const std::string& dir) {
  const std::string path = dir + "/truth.tsv";
  std::ifstream in(path);
  if (!in) return fail("cannot open " + path + " (the real corpus lies outside the project)");
  std::string line;
  if (!std::getline(in, line)) return fail(path + " is empty");
  // Columns are found by their header names, so their order in the table is free and additional
  // ones do no harm.
  std::map<std::string, std::size_t> column;
  const auto header = split(line, '\t');
  for (std::size_t i = 0; i < header.size(); ++i) column[header[i]] = i;
  // Checked before the rows are read, because the lookup in `cell` below would throw for an absent
  // column.
  for (const char* name : {"file", "producer", "pages", "size_grid", "size_design", "brand", "legend_codes"}) {
    if (!column.count(name)) return fail(path + " has no column " + name);
  }
  std::vector<RealCorpusItem> items;
  std::size_t line_number = 1;
  while (std::getline(in, line)) {
    ++line_number;
    if (line.empty()) continue;
    const auto cells = split(line, '\t');
    const auto cell = [&](const char* name) -> std::string {
      const std::size_t i = column.at(name);
      // split drops a trailing empty cell, so a row may be shorter than the header; the absent
      // cells read as empty.
      return i < cells.size() ? cells[i] : std::string();
    };
    const std::string where = path + " line " + std::to_string(line_number);
    RealCorpusItem item;
    item.file = cell("file");
    item.path = dir + "/" + item.file;
    item.producer = short_producer(cell("producer"));
    item.kind = lower_extension(item.file) == "pdf" ? "vector-pdf" : "image";
    item.pages = static_cast<std::uint32_t>(std::strtoul(cell("pages").c_str(), nullptr, 10));
    const auto grid = leading_size(cell("size_grid"));
    const auto design = leading_size(cell("size_design"));
    if (!grid || !design) return fail(where + ": a size is not <columns>x<rows>");
    item.size_grid = *grid;
    item.size_design = *design;
    const std::string brand = cell("brand");
    // Any brand text beginning with "none" becomes empty, which is what switches the item to
    // colours_only().
    item.brand = brand.rfind("none", 0) == 0 ? "" : brand;
    for (const std::string& code : split(cell("legend_codes"), ' ')) {
      if (!code.empty()) item.legend_codes.push_back(code);
    }
    if (item.file.empty() || item.legend_codes.empty()) return fail(where + ": no file or no legend codes");
    items.push_back(std::move(item));
  }
  if (items.empty()) return fail(path + " holds no rows");
  return items;
}

// All terms must hold, so the first failing one decides; empty terms are skipped, and an empty
// filter lets every item through.
bool matches_real_filter(const RealCorpusItem& item, std::string_view filter) {
  const auto folded = [](std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c == ' ') continue;
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
  };
  for (const std::string& term : split(std::string(filter), ',')) {
    if (term.empty()) continue;
    const auto eq = term.find('=');
    if (eq == std::string::npos) {
      if (item.file.find(term) == std::string::npos) return false;
      continue;
    }
    const std::string name = term.substr(0, eq), value = term.substr(eq + 1);
    if (name == "kind" && item.kind == value) continue;
    if (name == "producer" && folded(item.producer) == folded(value)) continue;
    // Reached by a known name whose value differs as well as by an unknown name.
    return false;
  }
  return true;
}

std::string real_code_key(std::string_view code, std::string_view brand) {
  std::string key;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = code.find('+', start);
    const std::string_view part = code.substr(start, plus == std::string_view::npos ? plus : plus - start);
    // Testing `start` too keeps the plus sign when the first part normalizes to nothing; otherwise
    // such a blend would look like a single thread.
    if (!key.empty() || start > 0) key += '+';
    key += normalized_code(part, brand);
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return key;
}

std::vector<std::string> expected_real_codes(const RealCorpusItem& item) {
  std::vector<std::string> out;
  const ThreadPalette* palette = find_thread_palette(item.import_brand());
  for (const std::string& code : item.legend_codes) {
    if (!item.colours_only()) {
      out.push_back(real_code_key(code, item.brand));
      continue;
    }
    const auto colour = hex_colour(code);
    const auto nearest = colour && palette ? nearest_palette_entry(*palette, *colour) : std::nullopt;
    // A colour that can't be read or matched stays in the list with a question mark, so that it
    // can show up among the missing codes instead of vanishing.
    out.push_back(nearest ? real_code_key(nearest->code, item.import_brand()) : "?" + code);
  }
  std::sort(out.begin(), out.end());
  // Two legend colours may have the same nearest thread. The import is then expected to give that
  // thread once, so the list can be shorter than the legend.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

RealComparison compare_with_real_truth(const Chart& imported, const RealCorpusItem& item) {
  RealComparison out;
  out.size = {imported.properties.chartwidth, imported.properties.chartheight};
  out.size_right = out.size == item.size_grid || out.size == item.size_design;
  std::set<std::string> found;
  for (const PaletteItem& thread : imported.palette.palette_item) {
    // Index 0 is the cloth, not a thread.
    if (thread.index == 0) continue;
    ++out.threads;
    found.insert(real_code_key(thread.number, item.import_brand()));
  }
  out.stitches = imported.fullstitches.stitch.size();
  const auto expected = expected_real_codes(item);
  const std::set<std::string> wanted(expected.begin(), expected.end());
  std::set_difference(wanted.begin(), wanted.end(), found.begin(), found.end(), std::back_inserter(out.missing_codes));
  std::set_difference(found.begin(), found.end(), wanted.begin(), wanted.end(), std::back_inserter(out.extra_codes));
  // The thread count catches what the sets hide: a chart that lists 403 twice has the right set of
  // codes, but 2 threads where 1 is wanted.
  out.palette_right = out.missing_codes.empty() && out.extra_codes.empty() && out.threads == wanted.size();
  return out;
}

RealOutcome import_real_item(const RealCorpusItem& item, const std::string& scratch_dir) {
  RealOutcome out;
  // The whole file name is kept, extension included, so that a.pdf and a.png don't write to the
  // same target.
  const std::string target = scratch_dir + "/" + item.file + ".oxs";
  const auto start = std::chrono::steady_clock::now();
  auto imported = import_chart_auto(item.path, target, item.import_brand());
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!imported) {
    out.error = imported.error();
    out.error_kind = std::string(error_kind_token(out.error));
    if (out.error_kind.empty()) out.error_kind = "untagged";
    // The not-built test comes first; an error of neither special sort ends as "error", tagged or
    // not.
    out.verdict = is_not_built_error(out.error)                          ? "not-built"
                  : out.error_kind == kind_token(ErrorKind::NoChartFound) ? "no-chart"
                                                                          : "error";
    return out;
  }
  // An import can succeed without writing a chart. That counts as "no-chart", with the report's
  // parse error as the kind when there is one.
  if (!imported->oxs_path) {
    out.verdict = "no-chart";
    out.error_kind = imported->report.parse_error.value_or(std::string(kind_token(ErrorKind::NoChartFound)));
    return out;
  }
  auto text = read_whole_file(*imported->oxs_path, std::nullopt);
  if (!text) {
    out.verdict = "error";
    // The kind "corpus" sets trouble with reading the written chart back apart from errors of the
    // import itself.
    out.error_kind = "corpus";
    out.error = text.error().message;
    return out;
  }
  auto chart = parse_oxs(*text);
  if (!chart) {
    out.verdict = "error";
    out.error_kind = "corpus";
    out.error = chart.error().to_string();
    return out;
  }
  out.comparison = compare_with_real_truth(*chart, item);
  const RealComparison& c = *out.comparison;
  // Size outranks palette: a chart of the wrong size is "wrong-size" even if its threads agree.
  // The comparison is kept for all three verdicts.
  out.verdict = !c.size_right ? "wrong-size" : c.palette_right ? "pass" : "fail";
  return out;
}

}  // namespace velmorin::corpus
