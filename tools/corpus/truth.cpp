/*
 * Generates charts from a seed, so that what an import ought to find is known exactly.
 * make_truth_chart checks the spec, has make_design fill the area inside the margins and then
 * shifts the result into place. make_design picks threads, paints shapes into a grid of palette
 * indices, reads the grid out as full stitches and adds back stitches, knots and half stitches.
 * Apart from the whites, the choices come from one Rng passed along by reference, so adding,
 * dropping or moving a draw changes everything drawn after it for the same seed.
 */
#include "tools/corpus/truth.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <span>
#include <stdexcept>
#include <utility>

#include "engine/core/palettes.h"

namespace velmorin::corpus {

// This is SplitMix64: the state grows by a fixed odd step, wrapping at 64 bits, and the shifts and
// multiplications mix a copy of it. The whole state is one number, so equal seeds give equal
// sequences on every platform.
std::uint64_t Rng::next() {
  std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The bound is exclusive and must not be 0, as it is the divisor. One draw is spent even for a
// bound of 1.
std::uint32_t Rng::below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }

// Both ends are included: between(3, 5) takes a remainder of 0 to 2 and adds 3. Needs lo <= hi.
std::int64_t Rng::between(std::int64_t lo, std::int64_t hi) {
  return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
}

// The upper 53 bits, as many as a double holds exactly, are scaled to 0 up to but not including 1.
double Rng::unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

// The list holds 61 different symbols, one more than the largest thread count make_truth_chart
// accepts, so no two threads of a chart share one. The letters I, O and Q and the digits 0 and 1
// are left out. Built once, on the first call.
const std::vector<std::string>& chart_symbols() {
  static const std::vector<std::string> symbols = [] {
    std::vector<std::string> out = {"■", "□", "▲", "△", "●", "○", "◆", "◇", "★", "☆",
                                    "♥", "♡", "♠", "♣", "♦", "▼", "▽", "◀", "▶", "◐"};
    for (char c : std::string("ABCDEFGHJKLMNPRSTUVWXYZ23456789+=#%&@?<>~")) out.emplace_back(1, c);
    return out;
  }();
  return symbols;
}

namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// Needs at least six characters, so callers test the length first; a pair that doesn't start with
// a hexadecimal digit makes std::stoi throw.
Rgb parse_hex(std::string_view hex) {
  const auto channel = [&](std::size_t at) { return std::stoi(std::string(hex.substr(at, 2)), nullptr, 16); };
  return {channel(0), channel(2), channel(4)};
}

// Straight-line distance in RGB, from 0 for equal colours to about 442 between black and white.
double distance(Rgb a, Rgb b) {
  const double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return std::sqrt(dr * dr + dg * dg + db * db);
}

// The weights add up to 1, so the result runs from 0 for black to 255 for white.
double luminance(Rgb c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

// The palette's entries as an array that lives as long as the program, so
// that the picks below can hold on to entries by address.
std::span<const ThreadEntry> listed_entries(const ThreadPalette& palette) {
  // The lock guards the map while a list is looked up or filled. The returned span outlives the
  // lock: std::map doesn't move its elements when others are added, and a list is not changed once
  // filled.
  static std::mutex mutex;
  static std::map<std::pair<const void*, std::size_t>, std::vector<ThreadEntry>> lists;
  const std::lock_guard<std::mutex> lock(mutex);
  auto [it, added] = lists.try_emplace({palette.entries.identity(), palette.entries.size()});
  if (added) it->second.assign(palette.entries.begin(), palette.entries.end());
  return it->second;
}

// The brand's white thread: its lightest (pure white in DMC and Anchor), the
// first of equals.
const ThreadEntry* white_thread(const ThreadPalette& palette) {
  const ThreadEntry* best = nullptr;
  double best_light = -1.0;
  for (const ThreadEntry& entry : listed_entries(palette)) {
    if (entry.hex.size() != 6) continue;
    const double light = luminance(parse_hex(entry.hex));
    // The strict comparison keeps the first of equally light threads; starting from -1 lets even
    // black count when nothing lighter exists.
    if (light > best_light) best = &entry, best_light = light;
  }
  return best;
}

// Whether no earlier entry of the palette has the entry's colour.
bool first_of_its_colour(const ThreadPalette& palette, const ThreadEntry& entry) {
  for (const ThreadEntry& other : listed_entries(palette)) {
    // Entries are told apart by address, so `entry` has to come from listed_entries, not from a
    // copy.
    if (&other == &entry) return true;
    if (other.hex == entry.hex) return false;
  }
  return true;
}

// Picks distinct threads that stand apart from the cloth (white) and, as far
// as the palette allows, from one another, and with `white` the brand's white
// as well (with `colour_named`, only the first thread of each colour); the
// darkest comes first, for the outlines and back stitches.
std::vector<const ThreadEntry*> pick_threads(const ThreadPalette& palette, std::uint32_t count, bool white,
                                             bool colour_named, Rng& rng) {
  const ThreadEntry* white_entry = white ? white_thread(palette) : nullptr;
  if (white && white_entry == nullptr) throw std::invalid_argument("the palette has no white thread");
  // The white thread takes one of the places asked for: with count 8 and white, seven are drawn
  // and the white is added at the end.
  if (white_entry != nullptr) --count;
  std::vector<const ThreadEntry*> candidates;
  for (const ThreadEntry& entry : listed_entries(palette)) {
    if (entry.hex.size() != 6) continue;
    const Rgb c = parse_hex(entry.hex);
    // Threads this light would hardly show against the white cloth.
    if (luminance(c) > 235.0) continue;
    candidates.push_back(&entry);
  }
  std::vector<const ThreadEntry*> chosen;
  // The gap demanded between colours loosens step by step, and threads chosen under a wider gap
  // stay. Up to 4000 draws are made per gap, so a small palette ends in the exception below and
  // not in an endless loop. Even the last gap of 1 refuses two threads of equal colour.
  for (double min_gap : {60.0, 40.0, 25.0, 12.0, 1.0}) {
    for (std::uint32_t tries = 0; tries < 4000 && chosen.size() < count; ++tries) {
      const ThreadEntry* entry = candidates[rng.below(static_cast<std::uint32_t>(candidates.size()))];
      const Rgb c = parse_hex(entry->hex);
      // As equal colours are refused anyway, what this adds is which thread stands for a colour:
      // the first listed, so that the colour alone leads back to its code.
      bool apart = !colour_named || first_of_its_colour(palette, *entry);
      for (const ThreadEntry* other : chosen) {
        if (other == entry || other->code == entry->code || distance(c, parse_hex(other->hex)) < min_gap) {
          apart = false;
          break;
        }
      }
      if (apart) chosen.push_back(entry);
    }
    if (chosen.size() == count) break;
  }
  if (chosen.size() < count) throw std::invalid_argument("palette too small for the thread count");
  if (white_entry != nullptr) chosen.push_back(white_entry);
  // Position 0 becomes palette index 1, which make_design uses as the outline colour. The stable
  // sort keeps equally dark threads in the order they were chosen, so the result is repeatable.
  std::stable_sort(chosen.begin(), chosen.end(), [](const ThreadEntry* a, const ThreadEntry* b) {
    return luminance(parse_hex(a->hex)) < luminance(parse_hex(b->hex));
  });
  return chosen;
}

// White and near-white threads, in an order of their own from the seed, for
// the lightest places of a chart: the named codes first. White and Blanc are
// one thread under two codes; a chart takes one of them.
std::vector<const ThreadEntry*> pick_whites(const ThreadPalette& palette, std::uint32_t count, Rng& rng) {
  static constexpr std::string_view kPreferred[] = {"B5200", "Ecru", "Blanc", "3865", "746", "712", "1", "2"};
  std::vector<const ThreadEntry*> candidates;
  for (std::string_view code : kPreferred) {
    // Searching the palette once per code puts the candidates in the order of the preferred list,
    // not in palette order.
    for (const ThreadEntry& entry : listed_entries(palette)) {
      if (entry.code == code && entry.hex.size() == 6) candidates.push_back(&entry);
    }
  }
  if (candidates.size() < count) throw std::invalid_argument("palette has too few white threads");
  // The seed decides between the first and the second candidate as the start. With 5 candidates
  // and count 3, a start of 1 takes positions 1, 2 and 3; the modulo wraps at the end, and as
  // count is no larger than the list, no position comes twice.
  const std::uint32_t start = rng.below(2);
  std::vector<const ThreadEntry*> chosen;
  for (std::uint32_t i = 0; i < count; ++i) chosen.push_back(candidates[(start + i) % candidates.size()]);
  std::stable_sort(chosen.begin(), chosen.end(), [](const ThreadEntry* a, const ThreadEntry* b) {
    return luminance(parse_hex(a->hex)) < luminance(parse_hex(b->hex));
  });
  return chosen;
}

// The design's cells, row by row; 0 is bare cloth.
struct Grid {
  std::uint32_t cols = 0, rows = 0;
  std::vector<std::uint32_t> cells;

  // Not range-checked: x and y must lie in the grid. With 10 columns, (3, 2) is cell 23.
  std::uint32_t& at(std::uint32_t x, std::uint32_t y) { return cells[std::size_t{y} * cols + x]; }
  // Signed coordinates let callers ask about the neighbour at -1 without wrapping.
  bool inside(std::int64_t x, std::int64_t y) const { return x >= 0 && y >= 0 && x < cols && y < rows; }
};

// One shape of the design: a wobbly superellipse.
struct Blob {
  double cx = 0, cy = 0, rx = 1, ry = 1, power = 2;
  double wobble[3] = {0, 0, 0}, phase[3] = {0, 0, 0};

  // The edge radius varies with the angle through three sine waves of 2, 3 and 4 lobes. The power
  // sets the basic shape: 1 gives a diamond, 2 an ellipse and 4 a rounded box. Both sides of the
  // comparison are raised to that power, which spares taking a root.
  bool contains(double x, double y) const {
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    const double angle = std::atan2(dy, dx);
    double radius = 1.0;
    for (int k = 0; k < 3; ++k) radius += wobble[k] * std::sin((k + 2) * angle + phase[k]);
    const double d = std::pow(std::abs(dx), power) + std::pow(std::abs(dy), power);
    return d <= std::pow(radius, power);
  }
};

Blob random_blob(const Grid& grid, Rng& rng) {
  Blob blob;
  const double w = grid.cols, h = grid.rows;
  // The centre may lie anywhere on the grid, so shapes can be cut off by its edge.
  blob.cx = rng.unit() * w;
  blob.cy = rng.unit() * h;
  const double scale = std::min(w, h);
  blob.rx = 2.0 + rng.unit() * scale * 0.28;
  blob.ry = std::clamp(blob.rx * (0.5 + rng.unit()), 2.0, scale * 0.4);
  // 2.0 stands twice, so half the shapes on average are ellipses.
  const double powers[] = {1.0, 2.0, 2.0, 4.0};
  blob.power = powers[rng.below(4)];
  for (int k = 0; k < 3; ++k) {
    blob.wobble[k] = rng.unit() * 0.12;
    blob.phase[k] = rng.unit() * 2.0 * std::numbers::pi;
  }
  return blob;
}

// Marks the cells inside the blob; answers the mask.
std::vector<bool> paint_blob(Grid& grid, const Blob& blob, std::uint32_t colour) {
  std::vector<bool> mask(grid.cells.size(), false);
  // The wobble stays under 1.36 times the radii.
  const auto span = [](double centre, double radius, std::uint32_t size, bool upper) {
    // Rounds outwards, then clamps to the grid. Centre 10 with radius 5 gives columns 3 up to, but
    // not including, 17.
    const double edge = upper ? std::ceil(centre + 1.4 * radius) : std::floor(centre - 1.4 * radius);
    return static_cast<std::uint32_t>(std::clamp(edge, 0.0, static_cast<double>(size)));
  };
  const std::uint32_t x0 = span(blob.cx, blob.rx, grid.cols, false), x1 = span(blob.cx, blob.rx, grid.cols, true);
  const std::uint32_t y0 = span(blob.cy, blob.ry, grid.rows, false), y1 = span(blob.cy, blob.ry, grid.rows, true);
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      // A cell belongs to the shape when its centre does.
      if (!blob.contains(x + 0.5, y + 0.5)) continue;
      mask[std::size_t{y} * grid.cols + x] = true;
      // A later shape overwrites an earlier one in the grid, but the mask returned for the earlier
      // shape still shows it whole.
      grid.at(x, y) = colour;
    }
  }
  return mask;
}

// Positions outside the grid count as outside the mask, so a shape cut off by the chart's edge
// gets an outline there too.
bool in_mask(const Grid& grid, const std::vector<bool>& mask, std::int64_t x, std::int64_t y) {
  return grid.inside(x, y) && mask[static_cast<std::size_t>(y) * grid.cols + static_cast<std::size_t>(x)];
}

Backstitch line(double x1, double y1, double x2, double y2, std::uint32_t palindex) {
  Backstitch stitch;
  stitch.x1 = static_cast<float>(x1);
  stitch.y1 = static_cast<float>(y1);
  stitch.x2 = static_cast<float>(x2);
  stitch.y2 = static_cast<float>(y2);
  stitch.palindex = palindex;
  return stitch;
}

// Back stitches along the blob's edge: one per unit edge between a cell in
// the mask and one outside it, up to `budget`.
void outline_with_backstitches(const Grid& grid, const std::vector<bool>& mask, std::uint32_t palindex,
                               std::size_t budget, std::vector<Backstitch>& out) {
  for (std::uint32_t y = 0; y < grid.rows && budget > 0; ++y) {
    for (std::uint32_t x = 0; x < grid.cols && budget > 0; ++x) {
      if (!in_mask(grid, mask, x, y)) continue;
      const std::int64_t ix = x, iy = y;
      // The loop conditions guarantee a budget for this first side; the other three test it again
      // because every stitch uses one up. An edge is met from its inner cell alone, so it isn't
      // stitched twice. When the budget runs out, the outline stops partway down, as cells are
      // visited row by row.
      if (!in_mask(grid, mask, ix, iy - 1)) out.push_back(line(x, y, x + 1, y, palindex)), --budget;
      if (budget > 0 && !in_mask(grid, mask, ix, iy + 1)) out.push_back(line(x, y + 1, x + 1, y + 1, palindex)), --budget;
      if (budget > 0 && !in_mask(grid, mask, ix - 1, iy)) out.push_back(line(x, y, x, y + 1, palindex)), --budget;
      if (budget > 0 && !in_mask(grid, mask, ix + 1, iy)) out.push_back(line(x + 1, y, x + 1, y + 1, palindex)), --budget;
    }
  }
}

// Moves every stitch of the chart by (dx, dy) cells.
void shift_chart(Chart& chart, std::uint32_t dx, std::uint32_t dy) {
  for (FullStitch& s : chart.fullstitches.stitch) s.x += dx, s.y += dy;
  if (chart.partstitches) {
    for (PartStitch& p : chart.partstitches->partstitch) p.x += dx, p.y += dy;
  }
  if (chart.backstitches) {
    for (Backstitch& b : chart.backstitches->backstitch) {
      b.x1 += static_cast<float>(dx), b.x2 += static_cast<float>(dx);
      b.y1 += static_cast<float>(dy), b.y2 += static_cast<float>(dy);
    }
  }
  if (chart.ornaments_inc_knots_and_beads) {
    for (Ornament& o : chart.ornaments_inc_knots_and_beads->object) {
      o.x1 += static_cast<float>(dx), o.y1 += static_cast<float>(dy);
    }
  }
}

// The design itself, filling a chart of spec.cols x spec.rows.
Chart make_design(const TruthSpec& spec, const ThreadPalette* palette) {
  // At least one thread must remain for pick_threads, whose first entry serves as the outline
  // colour.
  if (spec.whites >= spec.threads) throw std::invalid_argument("whites must leave other threads");
  Rng rng(spec.seed);
  std::vector<const ThreadEntry*> threads = pick_threads(*palette, spec.threads - spec.whites,
                                                         spec.white != TruthSpec::White::none, spec.colour_named, rng);
  if (spec.whites > 0) {
    // The whites come last, as the lightest; their own generator keeps the
    // other threads' choice as it is without them.
    Rng white_rng(spec.seed ^ 0x57484954u);
    const std::vector<const ThreadEntry*> whites = pick_whites(*palette, spec.whites, white_rng);
    threads.insert(threads.end(), whites.begin(), whites.end());
  }
  const std::uint32_t n = spec.threads;
  const std::uint32_t outline_colour = 1;  // the darkest

  Grid grid{spec.cols, spec.rows, std::vector<std::uint32_t>(std::size_t{spec.cols} * spec.rows, 0)};

  // A filled background in some designs, bare cloth in the others.
  std::uint32_t background = 0;
  // A background asked for by the spec spends no draw, as the test stops early; otherwise three
  // designs in ten with four or more threads get one.
  if (spec.white == TruthSpec::White::background || (n >= 4 && rng.below(10) < 3)) {
    background = n;  // the lightest
    std::fill(grid.cells.begin(), grid.cells.end(), background);
  }

  // Shapes in the region colours (every colour but the outline colour and,
  // with a background, the background colour), each colour at least once.
  const std::uint32_t first_region = n > 2 ? 2 : 1;
  const std::uint32_t last_region = background != 0 ? n - 1 : n;
  // With 6 threads these are colours 2 to 6, five in all, or 2 to 5 when colour 6 fills the
  // background. With 2 threads colour 1 is a region colour as well, or nothing would be left
  // beside a background.
  const std::uint32_t region_colours = last_region >= first_region ? last_region - first_region + 1 : 0;
  const std::uint64_t area = std::uint64_t{spec.cols} * spec.rows;
  // One shape per 300 cells, 90 at most, but no fewer than there are region colours: 100 x 80
  // cells give 26 shapes.
  const std::uint32_t blob_count = std::max<std::uint32_t>(region_colours, static_cast<std::uint32_t>(std::min<std::uint64_t>(area / 300, 90)));
  std::vector<std::vector<bool>> masks;
  for (std::uint32_t i = 0; i < blob_count; ++i) {
    // The first shapes go through the region colours in order; the rest draw one at random.
    const std::uint32_t colour = region_colours == 0 ? outline_colour
                                 : i < region_colours ? first_region + i
                                                      : first_region + rng.below(region_colours);
    const Blob blob = random_blob(grid, rng);
    std::vector<bool> mask = paint_blob(grid, blob, colour);
    // A one-cell outline in the darkest thread around some shapes.
    if (rng.below(3) == 0) {
      for (std::uint32_t y = 0; y < grid.rows; ++y) {
        for (std::uint32_t x = 0; x < grid.cols; ++x) {
          if (!in_mask(grid, mask, x, y)) continue;
          const std::int64_t ix = x, iy = y;
          // Tests the mask, not the grid, so cells already recoloured by this loop don't change
          // the answer for their neighbours.
          if (!in_mask(grid, mask, ix - 1, iy) || !in_mask(grid, mask, ix + 1, iy) ||
              !in_mask(grid, mask, ix, iy - 1) || !in_mask(grid, mask, ix, iy + 1)) {
            grid.at(x, y) = outline_colour;
          }
        }
      }
    }
    // Kept for the back stitches further down, which follow these shapes even where later ones
    // cover them.
    masks.push_back(std::move(mask));
  }

  // A border frame two cells in, in some designs.
  if (spec.cols >= 16 && spec.rows >= 16 && rng.below(2) == 0) {
    const std::uint32_t colour = 1 + rng.below(n);
    // The far side is at size - 3, so two cells stay free on both sides: with 16 columns the frame
    // runs from column 2 to column 13.
    for (std::uint32_t x = 2; x + 2 < spec.cols; ++x) grid.at(x, 2) = grid.at(x, spec.rows - 3) = colour;
    for (std::uint32_t y = 2; y + 2 < spec.rows; ++y) grid.at(2, y) = grid.at(spec.cols - 3, y) = colour;
  }

  // Scattered single stitches.
  const std::uint64_t singles = std::max<std::uint64_t>(3, area / 150);
  for (std::uint64_t i = 0; i < singles; ++i) {
    grid.at(rng.below(spec.cols), rng.below(spec.rows)) = 1 + rng.below(n);
  }

  // Every thread gets at least one stitch.
  std::vector<std::uint64_t> used(n + 1, 0);
  // Slot 0 counts bare cells, hence n + 1 counters.
  for (std::uint32_t c : grid.cells) ++used[c];
  for (std::uint32_t c = 1; c <= n; ++c) {
    if (used[c] != 0) continue;
    const std::uint32_t x = rng.below(spec.cols), y = rng.below(spec.rows);
    // The patch is up to 2 x 2 cells, clipped at the right and lower edges.
    for (std::uint32_t dy = 0; dy < 2 && y + dy < spec.rows; ++dy) {
      for (std::uint32_t dx = 0; dx < 2 && x + dx < spec.cols; ++dx) grid.at(x + dx, y + dy) = c;
    }
  }
  // A patch may have covered the last stitch of an earlier colour: fall back
  // to single cells on distinct positions in the first row(s).
  std::fill(used.begin(), used.end(), 0);
  for (std::uint32_t c : grid.cells) ++used[c];
  std::uint32_t slot = 0;
  for (std::uint32_t c = 1; c <= n; ++c) {
    while (used[c] == 0 && slot < grid.cells.size()) {
      const std::uint32_t old = grid.cells[slot];
      // A cell is taken only if it is bare or its colour has another stitch left, so helping one
      // colour can't rob another of its last. `slot` carries on from colour to colour in steps of
      // 7, so a cell just given away is not visited again.
      if (old == 0 || used[old] > 1) {
        if (old != 0) --used[old];
        grid.cells[slot] = c;
        ++used[c];
      }
      slot += 7;
    }
  }

  Chart chart;
  chart.properties.software = "velmorin-corpus";
  chart.properties.software_version = "1";
  chart.properties.chartwidth = spec.cols;
  chart.properties.chartheight = spec.rows;
  chart.properties.charttitle = "Corpus design " + std::to_string(spec.seed);
  chart.properties.author = "Velmorin corpus";
  chart.properties.stitchesperinch = 14.0f;
  // One more than the threads, because the cloth is an entry of the palette too.
  chart.properties.palettecount = n + 1;

  PaletteItem cloth;
  // Index 0 for the cloth agrees with 0 for bare cells in the grid, so grid values serve directly
  // as palette indices.
  cloth.index = 0;
  cloth.number = "cloth";
  cloth.name = "cloth";
  cloth.color = "FFFFFF";
  chart.palette.palette_item.push_back(cloth);
  const auto& symbols = chart_symbols();
  for (std::uint32_t i = 0; i < n; ++i) {
    PaletteItem item;
    item.index = i + 1;
    item.number = std::string(threads[i]->code);
    item.name = std::string(threads[i]->name);
    item.color = std::string(threads[i]->hex);
    item.strands = 2;
    item.symbol = symbols[i % symbols.size()];
    chart.palette.palette_item.push_back(item);
  }

  for (std::uint32_t y = 0; y < spec.rows; ++y) {
    for (std::uint32_t x = 0; x < spec.cols; ++x) {
      const std::uint32_t c = grid.at(x, y);
      // The full stitches are fixed here; later writes to the grid no longer reach the chart.
      if (c != 0) chart.fullstitches.stitch.push_back(FullStitch{x, y, c, false});
    }
  }

  // Back stitches: the edges of one to three shapes, and a few diagonal runs.
  Backstitches backstitches;
  // Grows with the area up to 600: 100 x 80 cells allow 40 + 80 = 120 edge stitches.
  const std::size_t edge_budget = std::min<std::size_t>(600, 40 + area / 100);
  const std::uint32_t outlined = std::min<std::uint32_t>(static_cast<std::uint32_t>(masks.size()), 1 + rng.below(3));
  for (std::uint32_t i = 0; i < outlined; ++i) {
    const std::size_t before = backstitches.backstitch.size();
    // What is left is shared among the shapes still to come. Of 120 stitches for three shapes the
    // first may use 40; if it needs only 10, the second may use 110 / 2 = 55.
    const std::size_t left = edge_budget > before ? edge_budget - before : 0;
    outline_with_backstitches(grid, masks[rng.below(static_cast<std::uint32_t>(masks.size()))], outline_colour,
                              left / (outlined - i), backstitches.backstitch);
  }
  const std::uint32_t runs = rng.below(4);
  for (std::uint32_t r = 0; r < runs; ++r) {
    const std::uint32_t length = 3 + rng.below(8);
    std::int64_t x = rng.below(spec.cols), y = rng.below(spec.rows);
    const std::int64_t dx = rng.below(2) ? 1 : -1;
    const std::uint32_t colour = 1 + rng.below(n);
    for (std::uint32_t s = 0; s < length; ++s) {
      // Back stitches join grid points, which run from 0 to cols and rows inclusive, so reaching
      // the far edge is allowed and only going beyond it ends the run.
      if (x + dx < 0 || x + dx > spec.cols || y + 1 > spec.rows) break;
      backstitches.backstitch.push_back(line(x, y, x + dx, y + 1, colour));
      x += dx;
      ++y;
    }
  }
  std::uint32_t sequence = 0;
  // Numbered once both kinds are in the list, so the sequence runs from 0 without gaps over
  // outlines and diagonal runs.
  for (Backstitch& stitch : backstitches.backstitch) stitch.sequence = sequence++;
  if (!backstitches.backstitch.empty()) chart.backstitches = std::move(backstitches);

  // French knots on grid points.
  Ornaments knots;
  // The bound is exclusive, so there are 23 knots at most; with 200 cells the bound is 3, giving 0
  // to 2 knots.
  const std::uint32_t knot_count = rng.below(std::min<std::uint32_t>(24, 2 + static_cast<std::uint32_t>(area / 200)));
  for (std::uint32_t k = 0; k < knot_count; ++k) {
    Ornament knot;
    knot.objecttype = "knot";
    // Draws an inner grid point, 1 to cols - 1. With a single column the bound falls back to 1, as
    // below() can't take 0, and the knot sits at 1.
    knot.x1 = static_cast<float>(1 + rng.below(spec.cols - 1 > 0 ? spec.cols - 1 : 1));
    knot.y1 = static_cast<float>(1 + rng.below(spec.rows - 1 > 0 ? spec.rows - 1 : 1));
    knot.palindex = 1 + rng.below(n);
    knots.object.push_back(knot);
  }
  if (!knots.object.empty()) chart.ornaments_inc_knots_and_beads = std::move(knots);

  // A few half stitches on bare cells.
  PartStitches parts;
  const std::uint32_t part_count = rng.below(7);
  // Tries are limited because a design with a filled background may have no bare cell; it then
  // ends up with fewer half stitches or none.
  for (std::uint32_t p = 0, tries = 0; p < part_count && tries < 200; ++tries) {
    const std::uint32_t x = rng.below(spec.cols), y = rng.below(spec.rows);
    if (grid.at(x, y) != 0) continue;
    // n + 1 is no palette index; it merely stops a second half stitch from landing on the same
    // cell.
    grid.at(x, y) = n + 1;  // taken
    PartStitch part;
    part.x = x;
    part.y = y;
    part.palindex1 = 1 + rng.below(n);
    part.direction = static_cast<std::uint8_t>(3 + rng.below(2));
    parts.partstitch.push_back(part);
    ++p;
  }
  if (!parts.partstitch.empty()) chart.partstitches = std::move(parts);
  return chart;
}

}  // namespace

Chart make_truth_chart(const TruthSpec& spec) {
  if (spec.cols == 0 || spec.rows == 0 || spec.cols > 1000 || spec.rows > 1000) {
    throw std::invalid_argument("chart size outside 1..1000");
  }
  if (spec.threads < 2 || spec.threads > 60) throw std::invalid_argument("thread count outside 2..60");
  const ThreadPalette* palette = find_thread_palette(spec.brand);
  if (palette == nullptr) throw std::invalid_argument("unknown brand " + spec.brand);
  // Added in 64 bits so that two large margins can't wrap round to a small sum and pass the check
  // below.
  const std::uint64_t across = std::uint64_t{spec.margin_left} + spec.margin_right;
  const std::uint64_t down = std::uint64_t{spec.margin_top} + spec.margin_bottom;
  if (across >= spec.cols || down >= spec.rows) throw std::invalid_argument("margins leave no room for the design");

  TruthSpec inner = spec;
  // The design is made at its own size: 100 columns with margins of 10 and 5 leave 85. At least
  // one column and one row remain, as the check above refuses margins that use up the chart.
  inner.cols = spec.cols - static_cast<std::uint32_t>(across);
  inner.rows = spec.rows - static_cast<std::uint32_t>(down);
  Chart chart = make_design(inner, palette);
  // make_design recorded the inner size, so the full size goes in here, and the shift moves the
  // stitches clear of the left and top margins.
  chart.properties.chartwidth = spec.cols;
  chart.properties.chartheight = spec.rows;
  shift_chart(chart, spec.margin_left, spec.margin_top);
  // Dropped after the design is complete, so the full stitches are the same as for this seed
  // without full_only. Half stitches lie on bare cells, which simply stay bare.
  if (spec.full_only) {
    chart.partstitches.reset();
    chart.backstitches.reset();
    chart.ornaments_inc_knots_and_beads.reset();
  }
  return chart;
}

}  // namespace velmorin::corpus
