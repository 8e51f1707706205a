/*
 * Loads the corpus manifest, filters its items, runs an item through the automatic import and
 * scores the chart it wrote against a truth chart. import_item ties this together: it times the
 * import, reads both charts from disk, lets design_part move a canvas-sized import onto the
 * design, and takes the verdict from what compare_with_truth returns. Threads are matched by
 * normalized code and not by palette index, so the two charts may number their palettes
 * differently. Separately, cached_chart_difference checks that the parse cache holds the same
 * chart as the file.
 */
#include "tools/corpus/check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "engine/core/errors.h"
#include "engine/api/file_access.h"
#include "engine/api/import_chart.h"
#include "engine/api/parse_cache.h"
#include "engine/core/oxs.h"

namespace velmorin::corpus {

namespace {

// Turns two different error types into one string; the leading "reading" or "parsing" tells which
// step failed.
Result<Chart, std::string> read_chart(const std::string& path) {
  auto text = read_whole_file(path, std::nullopt);
  if (!text) return fail("reading " + path + ": " + text.error().message);
  auto chart = parse_oxs(*text);
  if (!chart) return fail("parsing " + path + ": " + chart.error().to_string());
  return std::move(*chart);
}

// dump would put quotes around a string, so strings are taken as they are. A number 300 becomes
// "300" and a boolean becomes "true", which is the form a filter term has to match.
std::string scalar_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

// Thread code of every palette index of a chart (the cloth and unknown
// indices have none).
std::map<std::uint32_t, std::string> codes_by_index(const Chart& chart, std::string_view brand) {
  std::map<std::uint32_t, std::string> codes;
  for (const PaletteItem& item : chart.palette.palette_item) {
    // Index 0 gets no code, and the first entry wins when an index is repeated. Stitches that use
    // an index without a code are compared as "?" later.
    if (item.index != 0 && !codes.count(item.index)) codes[item.index] = normalized_code(item.number, brand);
  }
  return codes;
}

bool near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

// The design's cells of a chart read at the canvas's size: moved by the
// design's offset, those outside it dropped, the chart of the design's size.
Chart design_part(Chart chart, const CorpusItem::Canvas& canvas, std::uint32_t cols, std::uint32_t rows) {
  const auto inside = [&](std::int64_t x, std::int64_t y) { return x >= 0 && y >= 0 && x < cols && y < rows; };
  std::vector<FullStitch> kept;
  for (FullStitch s : chart.fullstitches.stitch) {
    // Widening to signed 64 bits before subtracting matters: x 3 with dx 5 gives -2 and is
    // dropped, where unsigned arithmetic would wrap to a huge column.
    const std::int64_t x = std::int64_t{s.x} - canvas.dx, y = std::int64_t{s.y} - canvas.dy;
    if (!inside(x, y)) continue;
    s.x = static_cast<std::uint32_t>(x);
    s.y = static_cast<std::uint32_t>(y);
    kept.push_back(s);
  }
  chart.fullstitches.stitch = std::move(kept);
  const float fx = static_cast<float>(canvas.dx), fy = static_cast<float>(canvas.dy);
  // Back stitches and ornaments are moved but not clipped; one outside the design simply finds no
  // partner in the truth. Part stitches stay where they are, as the comparison reads those from
  // the truth only.
  if (chart.backstitches) {
    for (Backstitch& b : chart.backstitches->backstitch) {
      b.x1 -= fx;
      b.x2 -= fx;
      b.y1 -= fy;
      b.y2 -= fy;
    }
  }
  if (chart.ornaments_inc_knots_and_beads) {
    for (Ornament& o : chart.ornaments_inc_knots_and_beads->object) {
      o.x1 -= fx;
      o.y1 -= fy;
    }
  }
  // The comparison checks the size first, so the moved chart has to carry the design's size and no
  // longer the canvas's.
  chart.properties.chartwidth = cols;
  chart.properties.chartheight = rows;
  return chart;
}

}  // namespace

Result<std::vector<CorpusItem>, std::string> read_manifest(const std::string& corpus_dir) {
  const std::string path = corpus_dir + "/manifest.json";
  std::ifstream in(path);
  if (!in) return fail("cannot open " + path + " (generate the corpus with the import_corpus_data target)");
  std::vector<CorpusItem> items;
  // A missing key, a wrong type or broken JSON throws, and the handler turns it into one error for
  // the whole manifest. Items read before that point are not returned.
  try {
    const nlohmann::json manifest = nlohmann::json::parse(in);
    for (const auto& entry : manifest.at("items")) {
      CorpusItem item;
      item.id = entry.at("id").get<std::string>();
      item.kind = entry.at("kind").get<std::string>();
      item.producer = entry.at("producer").get<std::string>();
      item.file = corpus_dir + "/" + entry.at("file").get<std::string>();
      item.truth = corpus_dir + "/" + entry.at("truth").get<std::string>();
      item.brand = entry.value("brand", "DMC");
      for (const auto& [name, value] : entry.at("axes").items()) item.axes.emplace_back(name, scalar_text(value));
      std::sort(item.axes.begin(), item.axes.end());
      if (entry.contains("pages")) item.pages = entry.at("pages").get<std::uint32_t>();
      // The canvas is optional, but once present it needs all four numbers, since at throws for a
      // missing one.
      if (entry.contains("canvas")) {
        const auto& canvas = entry.at("canvas");
        item.canvas = CorpusItem::Canvas{canvas.at("cols").get<std::uint32_t>(), canvas.at("rows").get<std::uint32_t>(),
                                         canvas.at("dx").get<std::uint32_t>(), canvas.at("dy").get<std::uint32_t>()};
      }
      items.push_back(std::move(item));
    }
  } catch (const std::exception& e) {
    return fail("reading " + path + ": " + e.what());
  }
  return items;
}

std::string axes_text(const CorpusItem& item) {
  std::string text;
  for (const auto& [name, value] : item.axes) {
    if (!text.empty()) text += ' ';
    text += name + "=" + value;
  }
  return text;
}

bool matches_filter(const CorpusItem& item, std::string_view filter) {
  std::stringstream terms{std::string(filter)};
  std::string term;
  while (std::getline(terms, term, ',')) {
    // Empty terms are skipped, so a doubled or trailing comma changes nothing.
    if (term.empty()) continue;
    const auto eq = term.find('=');
    if (eq == std::string::npos) {
      if (item.id.find(term) == std::string::npos) return false;
      continue;
    }
    // The split is at the first equals sign, so a value may contain more of them. The names kind
    // and producer are taken before the axes are searched, and an axis the item lacks counts as no
    // match. For example, "kind=photo,07" keeps photos whose id contains 07.
    const std::string name = term.substr(0, eq), value = term.substr(eq + 1);
    if (name == "kind") {
      if (item.kind != value) return false;
    } else if (name == "producer") {
      if (item.producer != value) return false;
    } else {
      const auto found = std::find_if(item.axes.begin(), item.axes.end(),
                                      [&](const auto& axis) { return axis.first == name && axis.second == value; });
      if (found == item.axes.end()) return false;
    }
  }
  return true;
}

std::string normalized_code(std::string_view code, std::string_view brand) {
  // Explicit ranges keep the result independent of the locale. Bytes outside ASCII are dropped
  // along with spaces and punctuation.
  const auto fold = [](std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c >= 'a' && c <= 'z') out += static_cast<char>(c - 'a' + 'A');
      else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
    }
    return out;
  };
  std::string out = fold(code);
  const std::string prefix = fold(brand);
  // The prefix goes only when something is left after it: with brand "DMC", the code "DMC" stays
  // "DMC" instead of becoming empty. Folding the brand too lets its case and punctuation differ
  // from the code's.
  if (!prefix.empty() && out.size() > prefix.size() && out.compare(0, prefix.size(), prefix) == 0) {
    out.erase(0, prefix.size());
  }
  return out;
}

Comparison compare_with_truth(const Chart& imported, const Chart& truth, std::string_view brand) {
  Comparison out;
  out.size_right = imported.properties.chartwidth == truth.properties.chartwidth &&
                   imported.properties.chartheight == truth.properties.chartheight;

  const auto imported_codes = codes_by_index(imported, brand);
  const auto truth_codes = codes_by_index(truth, brand);
  std::set<std::string> imported_set, truth_set;
  for (const auto& [index, code] : imported_codes) imported_set.insert(code);
  for (const auto& [index, code] : truth_codes) truth_set.insert(code);
  // set_difference needs sorted input, which the sets supply. With truth {310, 321} and import
  // {310, 666}, 321 is missing and 666 is extra.
  std::set_difference(truth_set.begin(), truth_set.end(), imported_set.begin(), imported_set.end(),
                      std::back_inserter(out.missing_codes));
  std::set_difference(imported_set.begin(), imported_set.end(), truth_set.begin(), truth_set.end(),
                      std::back_inserter(out.extra_codes));
  // The sets above hide repeats, so entries are counted per code here. Two import entries for 310
  // can leave both differences empty and still make the palette wrong.
  std::map<std::string, std::uint32_t> entries_of_code;
  for (const auto& [index, code] : imported_codes) ++entries_of_code[code];
  for (const auto& [code, entries] : entries_of_code)
    if (entries > 1) out.repeated_codes.push_back(code);
  out.palette_right = out.missing_codes.empty() && out.extra_codes.empty() && out.repeated_codes.empty();

  // Cells by position: the code each chart puts there.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::string, std::string>> cells;
  // An empty string in a pair means that the chart has no stitch there. A stitch without a known
  // code therefore becomes "?", which keeps its cell distinct from an empty one; two "?" in a cell
  // agree.
  for (const FullStitch& s : truth.fullstitches.stitch) {
    auto code = truth_codes.find(s.palindex);
    cells[{s.x, s.y}].first = code == truth_codes.end() ? "?" : code->second;
  }
  // This has to run before the import's stitches enter the map, while a position in it still means
  // a full stitch in the truth. The set counts a cell once even if it holds several part stitches.
  std::set<std::pair<std::uint32_t, std::uint32_t>> part_only;
  if (truth.partstitches) {
    for (const PartStitch& p : truth.partstitches->partstitch) {
      if (!cells.count({p.x, p.y})) part_only.insert({p.x, p.y});
    }
  }
  out.part_cells_truth = static_cast<std::uint32_t>(part_only.size());
  for (const FullStitch& s : imported.fullstitches.stitch) {
    if (part_only.count({s.x, s.y})) {
      ++out.part_cells_read_full;
      continue;
    }
    auto code = imported_codes.find(s.palindex);
    cells[{s.x, s.y}].second = code == imported_codes.end() ? "?" : code->second;
  }
  // The map is the union of both charts' cells, so stitches that one side lacks lower the share.
  // Eight agreeing cells, one only in the truth and one only in the import give 8 / 10 = 0.8. With
  // no cells at all the share is 1.0, which avoids dividing by zero.
  std::size_t right = 0;
  for (const auto& [at, pair] : cells) right += !pair.first.empty() && pair.first == pair.second;
  out.stitches_right = cells.empty() ? 1.0 : static_cast<double>(right) / static_cast<double>(cells.size());

  if (truth.backstitches) {
    out.backstitches_truth = static_cast<std::uint32_t>(truth.backstitches->backstitch.size());
    for (const Backstitch& t : truth.backstitches->backstitch) {
      if (!imported.backstitches) break;
      // A line may be stored from either end, so both directions are tried. A match is not used
      // up: one imported line can serve several truth lines, and surplus imported lines are not
      // counted.
      const bool found = std::any_of(
          imported.backstitches->backstitch.begin(), imported.backstitches->backstitch.end(), [&](const Backstitch& b) {
            // An end point 0.25 off still matches, with a little room for rounding, but one 0.5
            // off does not. The limit applies to each coordinate by itself.
            const float tol = 0.26f;
            return (near(b.x1, t.x1, tol) && near(b.y1, t.y1, tol) && near(b.x2, t.x2, tol) && near(b.y2, t.y2, tol)) ||
                   (near(b.x1, t.x2, tol) && near(b.y1, t.y2, tol) && near(b.x2, t.x1, tol) && near(b.y2, t.y1, tol));
          });
      out.backstitches_found += found;
    }
  }
  if (truth.ornaments_inc_knots_and_beads) {
    out.knots_truth = static_cast<std::uint32_t>(truth.ornaments_inc_knots_and_beads->object.size());
    for (const Ornament& t : truth.ornaments_inc_knots_and_beads->object) {
      if (!imported.ornaments_inc_knots_and_beads) break;
      const auto& objects = imported.ornaments_inc_knots_and_beads->object;
      // Only the position decides a match; the object's thread and type are not compared.
      out.knots_found += std::any_of(objects.begin(), objects.end(), [&](const Ornament& o) {
        return near(o.x1, t.x1, 0.26f) && near(o.y1, t.y1, 0.26f);
      });
    }
  }
  return out;
}

double pass_share(const CorpusItem& item) { return item.kind == "vector-pdf" ? 0.99 : 0.95; }

std::string cached_chart_difference(const std::string& oxs_path) {
  const auto key = cache_key({.path = oxs_path}, false);
  if (!key) return "no cache key for " + oxs_path;
  const auto cached = cache_lookup_any_brand(*key);
  if (!cached) return "no cache entry for " + oxs_path;
  // read_chart parses the file's text, so this side of the comparison does not come from the cache
  // lookup.
  auto read = read_chart(oxs_path);
  if (!read) return read.error();
  const Chart& a = cached->chart;
  const Chart& b = *read;
  // The order matters, because only the first differing record is named.
  const std::pair<const char*, bool> records[] = {
      {"format", a.format == b.format},
      {"properties", a.properties == b.properties},
      {"palette", a.palette == b.palette},
      {"full stitches", a.fullstitches == b.fullstitches},
      {"part stitches", a.partstitches == b.partstitches},
      {"back stitches", a.backstitches == b.backstitches},
      {"ornaments", a.ornaments_inc_knots_and_beads == b.ornaments_inc_knots_and_beads},
      {"comment boxes", a.commentboxes == b.commentboxes},
      {"project", a.velmorin_project == b.velmorin_project},
      {"progress", a.velmorin_progress == b.velmorin_progress},
      {"parked", a.velmorin_parked == b.velmorin_parked},
      {"photos", a.velmorin_photos == b.velmorin_photos},
      {"diagnostics", a.velmorin_diagnostics == b.velmorin_diagnostics},
  };
  for (const auto& [name, same] : records) {
    if (!same) return std::string("the cached chart's ") + name + " differ from the file's";
  }
  // The whole-chart comparison is a backstop for a difference that the table does not list, such
  // as a record added to Chart later.
  return a == b ? std::string() : std::string("the cached chart differs from the file's");
}

// This goes by the message's wording, so the phrase must stay in step with the importer's text. If
// they part, import_item would report "no-chart" or "error" in place of "not-built".
bool is_not_built_error(std::string_view error) { return error.find("not built yet") != std::string_view::npos; }

ImportOutcome import_item(const CorpusItem& item, const std::string& scratch_dir) {
  ImportOutcome out;
  // The id becomes the file name, so items sharing a scratch folder need different ids to keep
  // their results apart.
  const std::string target = scratch_dir + "/" + item.id + ".oxs";
  // A steady clock is not moved by changes to the system time. Only the import is timed, not the
  // reading and comparing that follow.
  const auto start = std::chrono::steady_clock::now();
  auto imported = import_chart_auto(item.file, target, item.brand);
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!imported) {
    out.error = imported.error();
    out.error_kind = std::string(error_kind_token(out.error));
    if (out.error_kind.empty()) out.error_kind = "untagged";
    // The wording is tested before the kind, so a message about an importer that is not built
    // gives "not-built" whatever kind it carries.
    out.verdict = is_not_built_error(out.error)                          ? "not-built"
                  : out.error_kind == kind_token(ErrorKind::NoChartFound) ? "no-chart"
                                                                          : "error";
    return out;
  }
  // An import can succeed without writing a chart. The report's parse error then serves as the
  // kind, with the no-chart token as the fallback.
  if (!imported->oxs_path) {
    out.verdict = "no-chart";
    out.error_kind = imported->report.parse_error.value_or(std::string(kind_token(ErrorKind::NoChartFound)));
    return out;
  }
  auto chart = read_chart(*imported->oxs_path);
  auto truth = read_chart(item.truth);
  // Either chart being unreadable is marked "corpus", to tell it from an import error; if both
  // fail, the imported chart's message is kept.
  if (!chart || !truth) {
    out.verdict = "error";
    out.error_kind = "corpus";
    out.error = !chart ? chart.error() : truth.error();
    return out;
  }
  // An import at the canvas's size is compared with the design at its place.
  if (item.canvas && chart->properties.chartwidth == item.canvas->cols &&
      chart->properties.chartheight == item.canvas->rows) {
    *chart = design_part(std::move(*chart), *item.canvas, truth->properties.chartwidth, truth->properties.chartheight);
  }
  out.comparison = compare_with_truth(*chart, *truth, item.brand);
  const Comparison& c = *out.comparison;
  // A wrong size outranks everything else. After that a stitch share of 0.97 fails a vector PDF,
  // which needs 0.99, and passes a photo, which needs 0.95, given a right palette. Back stitches,
  // knots and part cells are reported but do not affect the verdict.
  if (!c.size_right) out.verdict = "wrong-size";
  else if (c.palette_right && c.stitches_right >= pass_share(item)) out.verdict = "pass";
  else out.verdict = "fail";
  return out;
}

}  // namespace velmorin::corpus
