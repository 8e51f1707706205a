/*
 * Groups cell colours into thread classes and writes the result out as a chart with palette,
 * bindings and full stitches. build_chart_from_cell_reads drives the work: it settles the cloth
 * colour, classes the ordinary cells, folds classes together, then classes the glyph re-read cells
 * apart from them. A vector of classes and a parallel vector of one class index per cell carry the
 * state, so a step that removes classes must rewrite both. The final class order fixes the palette
 * order, and a stitch refers to its thread by class index plus one.
 */
#include "engine/image/cells/chart_build.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/core/colour.h"
#include "engine/core/palettes.h"
#include "engine/image/base/trace.h"
#include "engine/image/cells/cloth.h"

namespace velmorin::image {
namespace {

// Colours decoded from a ColourKey move in steps of 8, so one step in one channel (distance 8)
// still joins a class, while one step in two channels (about 11.3) does not.
constexpr float kUnanimousRadius = 8.0f;
constexpr float kMixedRadius = 24.0f;
constexpr float kAbsorbRadius = 32.0f;
constexpr std::uint32_t kAbsorbFactor = 20;
constexpr int kMaxSignatureBits = 3;
constexpr double kPi = 3.14159265358979323846;

// Keeps the colour and signature of the cell that opened the class; cells joining later do not
// shift them, so the order in which cells are visited decides the thread colours.
struct ColourClass {
  Rgb colour;
  std::uint16_t signature = 0;
};

// Marks a cell without a stitch. It also serves as "nothing found" in class_for and as the
// position of a dropped class in renumber.
constexpr std::size_t kCloth = std::numeric_limits<std::size_t>::max();

// A cell without a share counts as mixed, so reads from a reader that leaves it unset go through
// the wider-radius pass.
bool unanimous(const CellRead& cell) { return cell.off_mode_share.has_value() && *cell.off_mode_share == 0.0f; }

// The admissible class from `start` on with the fewest differing signature
// bits (the earliest among equals), or a new class.
std::size_t class_for(std::vector<ColourClass>& classes, Rgb colour, std::uint16_t signature, float radius,
                      std::size_t start) {
  std::size_t best = kCloth;
  int best_bits = kMaxSignatureBits + 1;
  for (std::size_t i = start; i < classes.size(); ++i) {
    const int bits = std::popcount(static_cast<unsigned>(classes[i].signature ^ signature));
    // Colour only admits a class; the signature ranks it. At radius 24, a class 20 away with equal
    // bits beats one 7 away with a single differing bit.
    if (bits > kMaxSignatureBits || rgb_distance(classes[i].colour, colour) > radius) continue;
    if (bits < best_bits) {
      best_bits = bits;
      best = i;
    }
  }
  if (best != kCloth) return best;
  classes.push_back({colour, signature});
  return classes.size() - 1;
}

std::vector<std::uint32_t> class_counts(const std::vector<std::size_t>& assignment, std::size_t classes) {
  std::vector<std::uint32_t> counts(classes, 0);
  for (std::size_t a : assignment) {
    if (a != kCloth) ++counts[a];
  }
  return counts;
}

// Each target must name a class that targets itself, or its cells would receive kCloth. Targets
// {0, 0, 2} give positions {0, kCloth, 1}: cells of class 1 move to 0 and those of class 2 to 1.
void renumber(std::vector<ColourClass>& classes, std::vector<std::size_t>& assignment,
              const std::vector<std::size_t>& target) {
  std::vector<std::size_t> position(classes.size(), kCloth);
  std::vector<ColourClass> kept;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (target[i] == i) {
      position[i] = kept.size();
      kept.push_back(classes[i]);
    }
  }
  for (std::size_t& a : assignment) {
    if (a != kCloth) a = position[target[a]];
  }
  classes = std::move(kept);
}

// Small classes join a class of the same signature with at least twenty
// times their cells and a colour within 32.
void absorb_small_classes(std::vector<ColourClass>& classes, std::vector<std::size_t>& assignment) {
  // Counted once before any folding, so a class does not become big enough to absorb others
  // through what it gains here. A class of 3 cells needs a partner of at least 60.
  const auto counts = class_counts(assignment, classes.size());
  std::vector<std::size_t> parent(classes.size());
  bool any = false;
  for (std::size_t c = 0; c < classes.size(); ++c) {
    parent[c] = c;
    const std::uint64_t product = std::uint64_t{counts[c]} * kAbsorbFactor;
    const std::uint32_t bound = product > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(product);
    std::size_t best = c;
    for (std::size_t h = 0; h < classes.size(); ++h) {
      if (h == c || classes[h].signature != classes[c].signature || counts[h] < bound) continue;
      if (rgb_distance(classes[h].colour, classes[c].colour) > kAbsorbRadius) continue;
      if (best == c || counts[h] > counts[best]) best = h;
    }
    if (best != c) {
      parent[c] = best;
      any = true;
    }
  }
  if (!any) return;
  std::vector<std::size_t> root(classes.size());
  for (std::size_t c = 0; c < classes.size(); ++c) {
    // Parents can chain: 3 cells may join 60, which join 1200, and all end in the last. The walk
    // ends because a class is opened for a cell, so its count is at least 1 and its parent's is
    // larger. The final colour may lie farther than 32 from the first.
    std::size_t r = c;
    while (parent[r] != r) r = parent[r];
    root[c] = r;
  }
  renumber(classes, assignment, root);
}

float chroma(const Lab& c) { return std::sqrt(c.a * c.a + c.b * c.b); }

// A chart of 2 to 4 classes whose dominant class holds 55 % of the cells and
// whose others are small, cloth-like, dark neutrals or of the same hue is
// one thread: cloth-like classes become cloth, the rest the dominant class.
void apply_single_thread_rule(std::vector<ColourClass>& classes, std::vector<std::size_t>& assignment, Rgb cloth) {
  if (classes.size() < 2 || classes.size() > 4) return;
  const auto counts = class_counts(assignment, classes.size());
  std::uint64_t total = 0;
  std::size_t dominant = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    total += counts[i];
    if (counts[i] >= counts[dominant]) dominant = i;
  }
  const float d = static_cast<float>(counts[dominant]);
  // With 100 stitched cells, a dominant class of 70 passes, and the others may then hold up to 24
  // cells each (0.35 × 70 = 24.5).
  if (!(d >= 0.55f * static_cast<float>(total))) return;
  const Lab dom = srgb_to_lab(classes[dominant].colour);
  const Lab cloth_lab = srgb_to_lab(cloth);
  const float dom_chroma = chroma(dom);
  std::vector<bool> cloth_like(classes.size(), false);
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (i == dominant) continue;
    // Leaving here or further down changes nothing, since classes and assignment are written only
    // after all the other classes have passed.
    if (!(static_cast<float>(counts[i]) <= 0.35f * d)) return;
    const Lab lab = srgb_to_lab(classes[i].colour);
    const float to_cloth = delta_e_76(lab, cloth_lab);
    // Being near the cloth is not enough: the class must also be nearer to it than to the dominant
    // colour, or it is judged as thread below.
    if (to_cloth < 30.0f && delta_e_76(lab, dom) > to_cloth) {
      cloth_like[i] = true;
      continue;
    }
    const float c = chroma(lab);
    const bool dark_neutral = lab.l < cloth_lab.l - 25.0f && c <= 12.0f;
    // Hue is compared only when both colours have enough chroma for the angle to mean something;
    // otherwise only a dark neutral passes.
    if (dom_chroma > 8.0f && c > 8.0f) {
      double diff = std::fmod(std::fabs(std::atan2(lab.b, lab.a) - std::atan2(dom.b, dom.a)) * 180.0 / kPi, 360.0);
      // Takes the short way round the hue circle: angles of 170° and -170° differ by 340°, which
      // becomes 20°.
      if (diff > 180.0) diff = 360.0 - diff;
      if (!dark_neutral && diff > 40.0) return;
    } else if (!dark_neutral) {
      return;
    }
  }
  for (std::size_t& a : assignment) {
    if (a == kCloth) continue;
    // Zero is the dominant class's index once the list below shrinks to that one entry. The flags
    // are still indexed by the old class numbers, so this runs first.
    a = cloth_like[a] ? kCloth : 0;
  }
  classes = {classes[dominant]};
}

}  // namespace

PaletteEntries build_palette_entries(const std::vector<Rgb>& class_colours, const std::string& cloth_text,
                                     const std::string& brand) {
  PaletteEntries out;
  PaletteItem cloth;
  cloth.index = 0;
  cloth.number = "cloth";
  cloth.name = "Cloth (#" + cloth_text + ")";
  cloth.color = cloth_text;
  out.items.push_back(std::move(cloth));

  const ThreadPalette* palette = find_thread_palette(brand);
  // If the fallback palette is not found either, all threads come out unbound with generated
  // numbers.
  if (palette == nullptr) palette = find_thread_palette("DMC");
  for (std::size_t n = 0; n < class_colours.size(); ++n) {
    const auto i = static_cast<std::uint32_t>(n + 1);
    const Rgb colour = class_colours[n];
    const std::string text = colour_text(colour);
    PaletteItem item;
    item.index = i;
    std::optional<ThreadEntry> thread;
    if (palette != nullptr) thread = nearest_palette_entry(*palette, colour);
    if (thread) {
      const float delta_e = delta_e_76(srgb_to_lab(colour), srgb_to_lab(parse_hex_rgb(*thread)));
      out.bindings.push_back({i, BindingSource::nearest_dmc, delta_e});
      item.number = std::string(palette->name) + " " + std::string(thread->code);
      item.name = std::string(thread->name);
      ++out.matched;
    } else {
      out.bindings.push_back({i, BindingSource::unbound, std::nullopt});
      // Exactly large enough: five characters of prefix, up to ten digits of a 32-bit number and
      // the terminator.
      char number[16];
      std::snprintf(number, sizeof number, "AUTO_%03u", static_cast<unsigned>(i));
      item.number = number;
      item.name = "Auto color " + std::to_string(i) + " (#" + text + ")";
    }
    // The item keeps the colour measured in the picture, not the matched thread's; the binding's
    // delta_e records the gap between them.
    item.color = text;
    item.strands = 2;
    // There are 55 symbols, so the 56th thread shares its symbol with the first.
    item.symbol = std::string(1, kChartSymbols[n % kChartSymbols.size()]);
    out.items.push_back(std::move(item));
  }
  return out;
}

namespace {

}  // namespace

Properties image_chart_properties(std::uint32_t cols, std::uint32_t rows, std::string note, std::uint32_t colours) {
  Properties p;
  p.oxs_version = "1.0";
  p.software = "velmorin-image";
  p.software_version = "0.6.0";
  p.chartwidth = cols;
  p.chartheight = rows;
  p.copyright = std::move(note);
  p.stitchesperinch = 14.0f;
  p.palettecount = colours;
  return p;
}


std::optional<Rgb> cloth_entry_colour(const Chart& chart) {
  if (chart.palette.palette_item.empty()) return std::nullopt;
  return parse_colour_text(chart.palette.palette_item.front().color);
}

void sort_full_stitches(std::vector<FullStitch>& stitches) {
  std::stable_sort(stitches.begin(), stitches.end(), [](const FullStitch& a, const FullStitch& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
}

Chart describe_unread_image(std::uint32_t width, std::uint32_t height, const std::vector<DetectedLine>& lines) {
  std::size_t horizontal = 0, vertical = 0;
  for (const DetectedLine& line : lines) {
    // The comparison adds 0 or 1. A slanted line counts in neither total and a very short one can
    // count in both, so the two need not add up to the number of lines.
    horizontal += std::fabs(line.y1 - line.y2) < 1.5f;
    vertical += std::fabs(line.x1 - line.x2) < 1.5f;
  }
  Chart chart;
  chart.properties = image_chart_properties(
      0, 0,
      "Extracted from image (" + std::to_string(width) + "x" + std::to_string(height) + "); " +
          std::to_string(lines.size()) + " line(s) detected (" + std::to_string(horizontal) + " horizontal, " +
          std::to_string(vertical) + " vertical); no grid detected; per-cell symbol extraction not yet implemented "
          "in v0.1",
      0);
  return chart;
}

ImageChart build_chart_from_cell_reads(CellList cells, std::uint32_t cols, std::uint32_t rows,
                                       const ImageImportOptions& options, bool user_grid,
                                       std::optional<Rgb> cloth_given) {
  const Rgb cloth = cloth_given ? *cloth_given : modal_cell_colour(cells);
  if (debug_switch_on(kDebugRaster)) {
    std::uint64_t ink = 0, agreed = 0;
    for (const CellRead& cell : cells) {
      if (rgb_distance(cell.colour, cloth) <= kClothTolerance) continue;
      ++ink;
      if (unanimous(cell)) ++agreed;
    }
    const float share = static_cast<float>(agreed) / static_cast<float>(ink == 0 ? 1 : ink);
    write_trace("[raster] cell_reads: ink=" + std::to_string(ink) + " unanimous=" + std::to_string(agreed) +
                " share=" + trace_fixed(share, 3));
  }

  auto signature_of = [&](const CellRead& cell) -> std::uint16_t {
    return options.shape_signatures ? cell.shape_signature : 0;
  };
  std::vector<ColourClass> classes;
  // Cells start as cloth, so whatever the passes skip stays unstitched.
  std::vector<std::size_t> assignment(cells.size(), kCloth);
  auto pass = [&](bool glyph, bool agreed, float radius, std::size_t start) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const CellRead& cell = cells[i];
      // A cell read outside the picture was not seen: it stays unstitched.
      if (!cell.inside || (cell.glyph_read != 0) != glyph || unanimous(cell) != agreed) continue;
      // Re-read cells are exempt from the cloth test, so a glyph cell whose colour matches the
      // cloth still gets a stitch.
      if (!glyph && rgb_distance(cell.colour, cloth) <= kClothTolerance) continue;
      assignment[i] = class_for(classes, cell.colour, signature_of(cell), radius, start);
    }
  };
  // Unanimous cells go first so that their colours found the classes; mixed cells then join these
  // within the wider radius and open a class only where none fits.
  pass(false, true, kUnanimousRadius, 0);
  pass(false, false, kMixedRadius, 0);
  // Folding comes before the single-thread rule because that rule looks at no more than four
  // classes, and folding can bring the number down to that.
  absorb_small_classes(classes, assignment);
  apply_single_thread_rule(classes, assignment, cloth);
  // Taken after the merges, which renumber classes. Glyph cells search from here on, so they never
  // join an ordinary class, even one of the same colour, and their classes are not folded.
  const std::size_t plain_classes = classes.size();
  pass(true, true, kUnanimousRadius, plain_classes);
  pass(true, false, kMixedRadius, plain_classes);

  std::vector<Rgb> class_colours;
  class_colours.reserve(classes.size());
  for (const ColourClass& c : classes) class_colours.push_back(c.colour);
  const std::string cloth_text = colour_text(cloth);
  PaletteEntries entries = build_palette_entries(class_colours, cloth_text, options.brand);

  ImageChart result;
  Chart& chart = result.chart;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (assignment[i] == kCloth) continue;
    // Class 0 becomes palette index 1, matching the numbering in build_palette_entries, where 0 is
    // the cloth.
    chart.fullstitches.stitch.push_back(
        {cells[i].col, cells[i].row, static_cast<std::uint32_t>(assignment[i] + 1), false});
  }
  const std::string note = std::string("Extracted from image via ") +
                           (user_grid ? "user-supplied grid" : "auto-detected grid") + ": " + std::to_string(cols) +
                           "x" + std::to_string(rows) + "; " + std::to_string(chart.fullstitches.stitch.size()) +
                           " stitch(es), " + std::to_string(classes.size()) + " color(s) (excluding background #" +
                           cloth_text + "); " + std::to_string(entries.matched) +
                           " suggested via nearest-DMC match; no legend OCR yet";
  // The count leaves out the cloth, so the palette holds one item more than palettecount says.
  chart.properties = image_chart_properties(cols, rows, note, static_cast<std::uint32_t>(classes.size()));
  chart.palette.palette_item = std::move(entries.items);
  result.bindings = std::move(entries.bindings);
  return result;
}

}  // namespace velmorin::image
