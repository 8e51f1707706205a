/*
 * Follows each page's content operators with a running transformation matrix and lists the image
 * XObjects they paint, descending into a form at the point where Do paints it. One walk object per
 * page holds the running totals, the decoded forms and the placements already listed; when a limit
 * or the deadline is hit, its aborted flag ends every nested loop and what was recorded so far
 * stays in the list. Two separate scans read only resource dictionaries, never content: one asks
 * whether a page lists an image that is large for its size, the other warns about fax-compressed
 * images.
 */
#include "engine/pdf/raster/placed_images.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "engine/core/utf8.h"
#include "engine/pdf/document/document_loading.h"
#include "engine/pdf/interpreter/interpreter.h"
#include "engine/pdf/interpreter/page_content.h"
#include "engine/pdf/interpreter/resources.h"
#include "engine/pdf/interpreter/xobjects.h"
#include "engine/pdf/raster/raster_fallback.h"

namespace velmorin::pdf {

namespace {

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Comparing bit patterns keeps the set's ordering valid even for NaN, which has no place under the
// ordinary float comparison. It also makes 0.0 and -0.0 different placements.
std::uint32_t float_bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// (image, origin, u, v) with the floats compared bit for bit.
using PlacementKey = std::tuple<std::uint32_t, std::uint16_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                std::uint32_t, std::uint32_t, std::uint32_t>;

PlacementKey placement_key(const PlacedImage& image) {
  return {image.image_id.number, image.image_id.generation, float_bits(image.origin.x), float_bits(image.origin.y),
          float_bits(image.u.x),  float_bits(image.u.y),       float_bits(image.v.x),      float_bits(image.v.y)};
}

// One walk serves one page, so its totals, form cache and duplicate check start afresh on the
// next. The budgets are held by reference and must outlive it.
struct PlacedImageWalk {
  PlacedImageWalk(const PdfBudgets& b, PdfObjectId page) : budgets(b), page_id(page) {}

  const PdfBudgets& budgets;
  PdfObjectId page_id;
  // 612 by 792 points is US Letter, kept when no media box is found for the page.
  float page_width = 612.0f;
  float page_height = 792.0f;
  // The forms being painted right now, outermost to innermost. An id is taken out when its form
  // ends, so a form may be painted twice in a row but not inside itself.
  std::set<PdfObjectId> form_path;
  std::map<PdfObjectId, SharedBytes> form_contents;  // null: the form is unfit on this page
  std::set<PlacementKey> seen;
  // Page content plus each form's decoded size; a form served from the cache is not added again.
  std::uint64_t decoded_bytes = 0;
  // Counts operations as they are carried out, so a form painted three times counts three times,
  // while counted_operations grows only when content is scanned.
  std::uint64_t walked_operations = 0;
  std::uint64_t counted_operations = 0;
  std::uint64_t forms_entered = 0;
  bool aborted = false;
};

// A null result has two meanings. Failed decompression or a failed scan also sets aborted and ends
// the page, while a scan that succeeds without giving content only makes this form be skipped.
SharedBytes load_form_content(PlacedImageWalk& walk, PdfObjectId id, const PdfObject& stream) {
  if (const auto found = walk.form_contents.find(id); found != walk.form_contents.end()) return found->second;
  const PdfBudgets& budgets = walk.budgets;
  // The subtraction is guarded because the values are unsigned. With a page allowance of 100
  // bytes, 70 of them used, and a stream limit of 50, the form may inflate to 30.
  const std::uint64_t left =
      budgets.page_content_bytes > walk.decoded_bytes ? budgets.page_content_bytes - walk.decoded_bytes : 0;
  auto decoded = decompress_stream_limited(stream, std::min(budgets.stream_bytes, left));
  if (!decoded) {
    walk.aborted = true;
    return nullptr;
  }
  walk.decoded_bytes += decoded->size();
  auto scan = scan_content_operations(budgets, std::move(*decoded), walk.counted_operations);
  if (!scan) {
    walk.aborted = true;
    return nullptr;
  }
  walk.counted_operations = scan->operations;
  SharedBytes bytes;
  if (scan->content) bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*scan->content));
  // Null is stored too, so an unfit form is not decompressed again each time it is painted.
  walk.form_contents[id] = bytes;
  return bytes;
}

void collect_images_from_content(PlacedImageWalk& walk, ContentOperationIter& iter, const ResourceDict& resources,
                                 Matrix ctm, std::uint32_t depth, std::vector<PlacedImage>& out);

void enter_form(PlacedImageWalk& walk, PdfObjectId id, const PdfObject& stream, const ResourceDict& resources,
                const Matrix& ctm, std::uint32_t depth, std::vector<PlacedImage>& out) {
  // Page content has depth 0, so forms may nest twelve deep. A deeper form, or one already on the
  // path, is passed over and the walk goes on.
  if (depth > 11 || walk.form_path.count(id)) return;
  // Cached forms count here as well, which bounds content that paints one small form over and
  // over.
  if (++walk.forms_entered > walk.budgets.page_forms || deadline_passed(walk.budgets.deadline)) {
    walk.aborted = true;
    return;
  }
  const SharedBytes content = load_form_content(walk, id, stream);
  if (!content) return;
  const Matrix matrix = form_matrix(stream);
  // A form without Resources of its own looks names up in those of the content that paints it.
  const auto own = resolve_dictionary_entry(stream.stream_dictionary(), "Resources");
  const ResourceDict form_resources = own ? resolve_resources(resources, *own) : resources;
  walk.form_path.insert(id);
  ContentOperationIter form_iter(content_body(*content));
  // The form's own matrix applies first, then the painter's. The result is passed by value, so a
  // cm inside the form leaves the painter's matrix as it was.
  collect_images_from_content(walk, form_iter, form_resources, concat_matrix(matrix, ctm), depth + 1, out);
  walk.form_path.erase(id);
}

// An image fills the unit square, so the images of (0,0), (1,0) and (0,1) give its corner and two
// edge vectors. Under the matrix 200 0 0 100 50 60 the origin is (50,60), u is (200,0) and v is
// (0,100).
void record_image(PlacedImageWalk& walk, PdfObjectId id, const PdfObject& stream, const Matrix& ctm,
                  std::vector<PlacedImage>& out) {
  if (stream.get("ImageMask").as_bool() == true) return;
  PlacedImage image;
  image.width_px = positive_integer_entry(stream, "Width");
  image.height_px = positive_integer_entry(stream, "Height");
  if (image.width_px == 0 || image.height_px == 0) return;
  const Point o = apply(ctm, 0, 0);
  const Point x1 = apply(ctm, 1, 0);
  const Point y1 = apply(ctm, 0, 1);
  image.page_id = walk.page_id;
  image.image_id = id;
  image.origin = {o.x, o.y};
  image.u = {x1.x - o.x, x1.y - o.y};
  image.v = {y1.x - o.x, y1.y - o.y};
  image.page_width_pt = walk.page_width;
  image.page_height_pt = walk.page_height;
  // Only the same image at the same placement is dropped; the same image elsewhere on the page
  // gets its own entry.
  if (!walk.seen.insert(placement_key(image)).second) return;
  out.push_back(image);
  // The image that reaches the limit is kept. The list is shared by all pages, so the limit holds
  // for the document.
  if (out.size() >= kPlacedImageLimit) walk.aborted = true;
}

// Only q, Q, cm and Do have an effect; other operators are counted and passed over. The stack and
// matrix are local to one content stream, so a surplus Q in a form cannot pop a state its painter
// saved.
void collect_images_from_content(PlacedImageWalk& walk, ContentOperationIter& iter, const ResourceDict& resources,
                                 Matrix ctm, std::uint32_t depth, std::vector<PlacedImage>& out) {
  std::vector<Matrix> stack;
  while (!walk.aborted) {
    auto operation = next_content_operation(iter);
    if (!operation) return;
    if (++walk.walked_operations > walk.budgets.page_operations) {
      walk.aborted = true;
      return;
    }
    if (walk.budgets.deadline.has_value()) {
      // The clock is read every 4096 operations, and also after each stride of content, since a
      // few operations with very long operands could otherwise take long without a check.
      bool look = walk.walked_operations % 4096 == 0;
      if (iter.position() >= iter.deadline_checkpoint) {
        iter.deadline_checkpoint = iter.position() + kContentDeadlineStride;
        look = true;
      }
      if (look && deadline_passed(walk.budgets.deadline)) {
        walk.aborted = true;
        return;
      }
    }
    const std::string& op = operation->op;
    if (op == "q") {
      stack.push_back(ctm);
    } else if (op == "Q") {
      // A Q without a matching q leaves the matrix unchanged.
      if (!stack.empty()) {
        ctm = stack.back();
        stack.pop_back();
      }
    } else if (op == "cm") {
      // The new matrix applies before the current one. After a shift by (10,0), a cm that scales
      // by 2 takes (1,0) to (2,0) and then to (12,0).
      if (operation->operands.size() >= 6) ctm = concat_matrix(matrix_from_operands(operation->operands), ctm);
    } else if (op == "Do" && !operation->operands.empty()) {
      const PdfName* name = operation->operands.front().get<PdfName>();
      if (!name || !is_utf8(name->bytes)) continue;
      const PdfObject xobject = resources.sub_entry("XObject", name->bytes);
      const auto id = xobject.id();
      // The object id keys the form cache, the form path and the duplicate check, so an XObject
      // without one cannot be followed.
      if (!id || !xobject.is_stream()) continue;
      const PdfObject subtype_object = xobject.get("Subtype");
      const auto subtype = subtype_object.as_name();
      if (!subtype) continue;
      if (*subtype == "Form") {
        enter_form(walk, *id, xobject, resources, ctm, depth, out);
      } else if (*subtype == "Image") {
        record_image(walk, *id, xobject, ctm, out);
      }
    }
  }
}

}  // namespace

std::uint32_t positive_integer_entry(const PdfObject& dictionary, const char* key) {
  const PdfObject value = dictionary.get(key);
  // A value that carries an id was reached through a reference and counts as missing.
  if (value.id()) return 0;
  const auto n = value.as_integer();
  // The upper bound keeps the cast below lossless. Zero stands for every failure, which is
  // unambiguous because a valid entry is at least 1.
  if (!n || *n < 1 || *n > 4'294'967'295LL) return 0;
  return static_cast<std::uint32_t>(*n);
}

std::vector<PlacedImage> list_placed_images(const PdfDocument& document, const PdfBudgets& budgets) {
  std::vector<PlacedImage> out;
  const std::uint64_t content_limit = std::min(budgets.stream_bytes, budgets.page_content_bytes);
  for (const PdfObject& page : document.pages()) {
    if (out.size() >= kPlacedImageLimit || deadline_passed(budgets.deadline)) break;
    const auto page_id = page.id();
    if (!page_id || !page.is_dictionary()) continue;
    const auto resources = resolve_dictionary_entry(page, "Resources");
    if (!resources) continue;
    auto content = document.page_contents(page, content_limit);
    if (!content) continue;
    // Taken before the content is moved into the scan. It is charged to the walk below, so the
    // page and its forms share one byte allowance.
    const std::uint64_t content_size = content->size();
    auto scan = scan_content_operations(budgets, std::move(content).value(), 0);
    // A page whose content cannot be scanned is passed over, and the pages after it are still
    // listed.
    if (!scan || !scan->content) continue;
    PlacedImageWalk walk(budgets, *page_id);
    if (const auto box = page_media_box(document, *page_id)) {
      walk.page_width = box->first;
      walk.page_height = box->second;
    }
    walk.decoded_bytes = content_size;
    walk.counted_operations = scan->operations;
    const std::vector<std::uint8_t> bytes = std::move(*scan->content);
    ContentOperationIter iter(content_body(bytes));
    collect_images_from_content(walk, iter, ResourceDict::from_dictionary(*resources), Matrix{}, 0, out);
  }
  return out;
}

}  // namespace velmorin::pdf

namespace velmorin::pdf {

// The cross product of the two edges is the area of the parallelogram, also for turned images, and
// the absolute value covers mirrored ones. Edges (200,0) and (0,100) give 20000 square points.
float PlacedImage::placed_area() const { return std::abs(u.x * v.y - u.y * v.x); }

namespace {

// A direct Integer as a double, else 0.
double integer_entry_as_real(const PdfObject& dictionary, const char* key) {
  const PdfObject value = dictionary.get(key);
  if (value.id()) return 0.0;
  const auto n = value.as_integer();
  return n ? static_cast<double>(*n) : 0.0;
}

// Searches the listed XObjects and those of nested forms, so an image counts even if no operator
// paints it. The examined set is shared by the whole recursion: each object is looked at once, and
// forms that refer to each other cannot loop.
bool has_large_image_xobject(const PdfObject& dictionary, double threshold, std::uint32_t depth,
                             std::set<PdfObjectId>& examined) {
  const auto resources = resolve_dictionary_entry(dictionary, "Resources");
  if (!resources) return false;
  const auto xobjects = resolve_dictionary_entry(*resources, "XObject");
  if (!xobjects) return false;
  for (const std::string& key : xobjects->keys()) {
    const PdfObject entry = xobjects->get(key);
    const auto id = entry.id();
    if (!id || !examined.insert(*id).second || !entry.is_stream()) continue;
    const auto subtype = entry.get("Subtype").as_name();
    if (!subtype) continue;
    if (*subtype == "Form" && depth <= 11) {
      if (has_large_image_xobject(entry, threshold, depth + 1, examined)) return true;
    } else if (*subtype == "Image") {
      // Multiplying as doubles avoids integer overflow for huge entries; a missing size makes the
      // product 0.
      if (integer_entry_as_real(entry, "Width") * integer_entry_as_real(entry, "Height") >= threshold) return true;
    }
  }
  return false;
}

}  // namespace

bool has_dominating_image(const PdfDocument& document, const ImportDeadline& deadline) {
  for (const PdfObject& page : document.pages()) {
    // The pages are many dictionaries each; the import's deadline bounds the walk.
    if (deadline_passed(deadline)) return false;
    const auto id = page.id();
    if (!id || !page.is_dictionary()) continue;
    // 40 percent of a US Letter page at 96 dpi: 816 x 1056 x 0.4. It applies when the page has no
    // media box; otherwise the same share is taken of the real size.
    double threshold = 344678.4;
    if (const auto box = page_media_box(document, *id)) {
      const float w = box->first * 96.0f / 72.0f;
      const float h = box->second * 96.0f / 72.0f;
      threshold = static_cast<double>(w) * static_cast<double>(h) * 0.4;
    }
    // Started anew for each page, because an image too small for one page may be large enough for
    // a smaller one.
    std::set<PdfObjectId> examined;
    if (has_large_image_xobject(page, threshold, 0, examined)) return true;
  }
  return false;
}

// Adds at most one warning, since the first match ends the scan. Only the page's own XObject
// entries are read; forms are not entered.
void scan_page_image_xobjects(const PdfDocument& document, std::vector<std::string>& warnings,
                              const ImportDeadline& deadline) {
  static constexpr const char* kFaxFilter = "CCITTFaxDecode";
  for (const PdfObject& page : document.pages()) {
    if (deadline_passed(deadline)) return;
    const auto resources = resolve_dictionary_entry(page, "Resources");
    if (!resources) continue;
    const auto xobjects = resolve_dictionary_entry(*resources, "XObject");
    if (!xobjects) continue;
    for (const std::string& key : xobjects->keys()) {
      const PdfObject entry = xobjects->get(key);
      if (!entry.id() || !entry.is_stream() || entry.get("Subtype").as_name() != "Image") continue;
      const PdfObject filter = entry.get("Filter");
      bool fax = false;
      if (const auto name = filter.as_name()) {
        fax = *name == kFaxFilter;
      } else if (filter.is_array()) {
        // Filters may be chained in an array, so each direct name in it is tested until one
        // matches.
        for (std::size_t i = 0; i < filter.size() && !fax; ++i) {
          const PdfObject item = filter.at(i);
          fax = !item.id() && item.as_name() == kFaxFilter;
        }
      }
      if (fax) {
        warnings.emplace_back(kFaxFilter);
        return;
      }
    }
  }
}

}  // namespace velmorin::pdf
