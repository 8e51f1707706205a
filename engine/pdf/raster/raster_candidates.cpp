/*
 * Turns the list of painted images into candidates for a page's main picture and rates them.
 * Strips whose edges meet are chained from top to bottom into stacks, and stacks of matching
 * height and scale can then be joined from left to right. Candidates refer to their images by
 * index, so the join must get the same placed list that the stacks were built from. The remaining
 * functions compare a candidate with its page, in pixel count and in resolution, and write the
 * verdict into the page report.
 */
#include "engine/pdf/raster/raster_candidates.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/pdf/fonts/page_fonts.h"
#include "engine/pdf/raster/image_samples.h"

namespace velmorin::pdf {

namespace {

// Marks a missing neighbour; no real index reaches the largest size_t.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The tolerance is one point on each axis separately, so small rounding gaps or overlaps between
// strips still count as touching.
bool within_a_point(PagePoint a, PagePoint b) {
  return std::abs(a.x - b.x) <= 1.0f && std::abs(a.y - b.y) <= 1.0f;
}

// Whether j's top edge lies on i's bottom edge.
bool stacks_under(const PlacedImage& i, const PlacedImage& j) {
  // Pixel widths must be equal because the strips' rows are stacked into one picture. The corners
  // come from the edge vectors, so turned images can match too. With i at (0,400), u (600,0), and
  // j at (0,0), u (600,0), v (0,400), j's top corners (0,400) and (600,400) meet i's bottom ones.
  if (i.page_id != j.page_id || i.width_px != j.width_px) return false;
  const PagePoint j_top_left{j.origin.x + j.v.x, j.origin.y + j.v.y};
  const PagePoint j_top_right{j.origin.x + j.u.x + j.v.x, j.origin.y + j.u.y + j.v.y};
  const PagePoint i_bottom_right{i.origin.x + i.u.x, i.origin.y + i.u.y};
  return within_a_point(j_top_left, i.origin) && within_a_point(j_top_right, i_bottom_right);
}

bool has_accepted_filter(const PdfObject& stream) {
  return filter_contains(stream, "DCTDecode") || filter_contains(stream, "FlateDecode") ||
         filter_contains(stream, "JPXDecode");
}

// Heights and areas add up over the chain, while the width is the largest one. One slice that is
// not a stream, or has none of the accepted filters, rejects the whole chain.
std::optional<RasterCandidate> build_candidate(const PdfDocument& document, const std::vector<PlacedImage>& placed,
                                               std::vector<std::size_t> chain) {
  RasterCandidate candidate;
  std::uint64_t height = 0;
  float area = 0.0f;
  for (std::size_t k = 0; k < chain.size(); ++k) {
    const PlacedImage& image = placed[chain[k]];
    const PdfObject stream = document.object(image.image_id);
    if (!stream.is_stream() || !has_accepted_filter(stream)) return std::nullopt;
    // The top slice alone decides the depth, colour space and page size of the candidate.
    if (k == 0) {
      const PdfObject bpc = stream.get("BitsPerComponent");
      const auto bits = bpc.as_integer();
      candidate.bits_per_component =
          bpc.kind() == PdfObjectKind::Integer && bits ? static_cast<std::uint32_t>(*bits) : 8;
      const PdfObject space = stream.get("ColorSpace");
      candidate.color_space = space.is_null() ? std::string() : color_space_name(space);
      candidate.page_width_pt = image.page_width_pt;
      candidate.page_height_pt = image.page_height_pt;
    }
    candidate.width_px = std::max(candidate.width_px, image.width_px);
    height += image.height_px;
    area += image.placed_area();
  }
  // The sum is kept in 64 bits so that a total too large for height_px is refused here and not
  // wrapped by the cast.
  if (height > UINT32_MAX || height == 0 || candidate.width_px == 0) return std::nullopt;
  candidate.height_px = static_cast<std::uint32_t>(height);
  // The lower bound of 1 prevents division by zero on a page without area. Two 612 x 396 strips on
  // a 612 x 792 page give 1.0.
  candidate.coverage = area / std::max(candidate.page_width_pt * candidate.page_height_pt, 1.0f);
  candidate.slices = std::move(chain);
  return candidate;
}

}  // namespace

std::vector<RasterCandidate> list_raster_candidates(const PdfDocument& document,
                                                    const std::vector<PlacedImage>& placed) {
  const std::size_t n = placed.size();
  std::vector<std::size_t> successor(n, kNone), predecessor(n, kNone);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      // An image gets at most one neighbour below and one above, the first match in list order, so
      // chains never branch.
      if (i == j || successor[i] != kNone || predecessor[j] != kNone) continue;
      if (stacks_under(placed[i], placed[j])) {
        successor[i] = j;
        predecessor[j] = i;
        break;
      }
    }
  }
  std::vector<RasterCandidate> out;
  std::vector<bool> in_chain(n, false);
  for (std::size_t start = 0; start < n; ++start) {
    // Chains start only at images with nothing above them; otherwise a strip from the middle would
    // be listed again as a shorter stack.
    if (predecessor[start] != kNone) continue;
    std::vector<std::size_t> chain;
    std::fill(in_chain.begin(), in_chain.end(), false);
    for (std::size_t at = start; at != kNone && !in_chain[at]; at = successor[at]) {
      chain.push_back(at);
      in_chain[at] = true;
    }
    if (auto candidate = build_candidate(document, placed, std::move(chain))) out.push_back(std::move(*candidate));
  }
  if (out.size() > kRasterCandidateLimit) {
    std::vector<std::size_t> order(out.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      // Highest coverage first under the total order of floats.
      return std::strong_order(out[b].coverage, out[a].coverage) < 0;
    });
    order.resize(kRasterCandidateLimit);
    // Coverage only decides which candidates stay; sorting the indices restores their list order.
    std::sort(order.begin(), order.end());
    std::vector<RasterCandidate> kept;
    kept.reserve(order.size());
    for (std::size_t i : order) kept.push_back(std::move(out[i]));
    out = std::move(kept);
  }
  return out;
}

namespace {

// The upright box of a candidate's slices in page points, or nothing when a
// placement is turned or flipped.
struct PageBox {
  float left = 0, right = 0, bottom = 0, top = 0;
};

std::optional<PageBox> upright_box(const RasterCandidate& c, const std::vector<PlacedImage>& placed) {
  std::optional<PageBox> box;
  for (const std::size_t index : c.slices) {
    if (index >= placed.size()) return std::nullopt;
    const PlacedImage& p = placed[index];
    // The negated comparisons also refuse NaN, which a test for zero or less would let through.
    if (std::abs(p.u.y) > 0.01f || std::abs(p.v.x) > 0.01f || !(p.u.x > 0.0f) || !(p.v.y > 0.0f)) {
      return std::nullopt;
    }
    const PageBox slice{p.origin.x, p.origin.x + p.u.x, p.origin.y, p.origin.y + p.v.y};
    if (!box) {
      box = slice;
    } else {
      box->left = std::min(box->left, slice.left);
      box->right = std::max(box->right, slice.right);
      box->bottom = std::min(box->bottom, slice.bottom);
      box->top = std::max(box->top, slice.top);
    }
  }
  return box;
}

bool side_by_side(const RasterCandidate& a, const PageBox& box_a, const RasterCandidate& b, const PageBox& box_b,
                  const std::vector<PlacedImage>& placed) {
  // The boxes hold no page, so stacks on different pages would otherwise match by position alone.
  // Both stacks need at least one slice here, which having a box guarantees.
  if (placed[a.slices.front()].page_id != placed[b.slices.front()].page_id) return false;
  if (std::abs(box_a.right - box_b.left) > 1.0f || std::abs(box_a.top - box_b.top) > 1.0f ||
      std::abs(box_a.bottom - box_b.bottom) > 1.0f) {
    return false;
  }
  const float scale_a = static_cast<float>(a.height_px) / (box_a.top - box_a.bottom);
  const float scale_b = static_cast<float>(b.height_px) / (box_b.top - box_b.bottom);
  return std::abs(scale_a - scale_b) <= 0.02f * std::max(scale_a, scale_b);
}

}  // namespace

std::vector<RasterCandidate> join_side_by_side(std::vector<RasterCandidate> candidates,
                                               const std::vector<PlacedImage>& placed) {
  const std::size_t n = candidates.size();
  std::vector<std::optional<PageBox>> boxes(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Turned stacks and candidates that already have tile offsets get no box, so they take no
    // neighbour and pass through unchanged.
    if (!candidates[i].slices.empty() && candidates[i].tile_x.empty()) boxes[i] = upright_box(candidates[i], placed);
  }
  // Each stack's right neighbour, the first in list order.
  std::vector<std::size_t> right(n, kNone), left(n, kNone);
  for (std::size_t i = 0; i < n; ++i) {
    if (!boxes[i]) continue;
    for (std::size_t j = 0; j < n; ++j) {
      if (i == j || !boxes[j] || left[j] != kNone) continue;
      if (side_by_side(candidates[i], *boxes[i], candidates[j], *boxes[j], placed)) {
        right[i] = j;
        left[j] = i;
        break;
      }
    }
  }
  std::vector<RasterCandidate> out;
  std::vector<bool> joined(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (joined[i]) continue;
    if (left[i] != kNone || right[i] == kNone) {
      // A stack on its own, or one a run further left takes in.
      if (left[i] == kNone) out.push_back(std::move(candidates[i]));
      continue;
    }
    // A copy, because the loop below reads this candidate again as the first column. Depth, colour
    // space and page size stay those of the leftmost stack, while the sums start from zero.
    RasterCandidate tiles = candidates[i];
    tiles.slices.clear();
    tiles.width_px = 0;
    tiles.height_px = 0;
    tiles.coverage = 0.0f;
    for (std::size_t at = i; at != kNone && !joined[at]; at = right[at]) {
      joined[at] = true;
      const RasterCandidate& column = candidates[at];
      for (const std::size_t slice : column.slices) {
        tiles.slices.push_back(slice);
        // Offsets run parallel to the slices, and all slices of a column share the width gathered
        // before it. Columns 800 and 600 pixels wide start at 0 and 800 and make a picture 1400
        // wide.
        tiles.tile_x.push_back(tiles.width_px);
      }
      tiles.width_px += column.width_px;
      tiles.height_px = std::max(tiles.height_px, column.height_px);
      tiles.coverage += column.coverage;
    }
    out.push_back(std::move(tiles));
  }
  // Stacks whose left neighbour was never reached from a run's start (a
  // cycle of neighbours) stay as they are.
  for (std::size_t i = 0; i < n; ++i) {
    if (!joined[i] && left[i] != kNone && !candidates[i].slices.empty()) out.push_back(std::move(candidates[i]));
  }
  return out;
}

// Compares pixel counts, not the area covered. A US Letter page at 96 dpi is 816 x 1056, so the
// bar is 344678.4: a 600 x 800 picture passes, a 500 x 600 one does not.
bool dominates_its_page(const RasterCandidate& candidate) {
  const double w = static_cast<double>(candidate.page_width_pt) * 96.0 / 72.0;
  const double h = static_cast<double>(candidate.page_height_pt) * 96.0 / 72.0;
  return static_cast<double>(candidate.width_px) * static_cast<double>(candidate.height_px) >= 0.4 * w * h;
}

std::string color_space_name(const PdfObject& colour_space) {
  // The reader follows references on access, so a reference reads as what it
  // leads to (null when it leads nowhere).
  PdfObject name = colour_space;
  // An array names its family in the first element, so an ICCBased array gives ICCBased. An empty
  // array, or a first element that is not a name, gives an empty string.
  if (colour_space.is_array()) {
    if (colour_space.size() == 0) return {};
    name = colour_space.at(0);
  }
  const auto bytes = name.as_name();
  if (!bytes) return {};
  return lossy_utf8(*bytes);
}

// The resolution is that of the picture stretched over the whole page, taking the weaker axis. On
// US Letter, 1275 x 1650 pixels give 150 dpi and ok, 1100 x 1650 about 129 and warn, 800 x 1650
// about 94 and fail.
ImportPageRaster raster_sufficiency(std::string color_space, std::uint32_t bit_depth, std::uint32_t width,
                                    std::uint32_t height, float page_width, float page_height) {
  ImportPageRaster raster;
  raster.color_space = std::move(color_space);
  raster.bit_depth = bit_depth;
  if (width > 0 && height > 0 && page_width > 0.0f && page_height > 0.0f) {
    raster.dpi = std::min(static_cast<float>(width) / (page_width / 72.0f),
                          static_cast<float>(height) / (page_height / 72.0f));
    raster.verdict = raster.dpi < 96.0f ? RasterVerdict::fail
                     : raster.dpi < 150.0f ? RasterVerdict::warn
                                           : RasterVerdict::ok;
  } else {
    // A zero size, or a page size that is not above zero, would make the division meaningless, so
    // no resolution is judged.
    raster.dpi = 0.0f;
    raster.verdict = RasterVerdict::not_raster;
  }
  return raster;
}

void fill_raster_sufficiency(ImportPageReport& page, const RasterCandidate& candidate) {
  page.raster = raster_sufficiency(candidate.color_space, candidate.bits_per_component, candidate.width_px,
                                   candidate.height_px, candidate.page_width_pt, candidate.page_height_pt);
}

// The index counts from zero in document order; an id that belongs to no page gives nothing.
std::optional<std::uint32_t> page_index_of(const PdfDocument& document, PdfObjectId page) {
  const auto& pages = document.pages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].id() == page) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

}  // namespace velmorin::pdf
