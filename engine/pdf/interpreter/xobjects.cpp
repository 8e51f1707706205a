/*
 * Runs the XObjects a content stream names: run_xobject finds the object and its subtype, then a
 * form is interpreted as nested content and an image becomes at most one filled rectangle. A form
 * runs with its own fonts, resources, matrix and clip, and the caller's fonts and graphics state
 * are put back afterwards. Decoded forms and image styles are cached in the state by object id.
 * Failures are recorded in the state, not returned.
 */
#include "engine/pdf/interpreter/xobjects.h"

#include <cmath>

#include "engine/core/hash.h"
#include "engine/pdf/document/document_loading.h"

namespace velmorin::pdf {

namespace {

// A direct array of the reader as operands (numbers kept, anything else null).
std::vector<PdfValue> numbers_of(const PdfObject& array) {
  std::vector<PdfValue> out;
  out.reserve(array.size());
  for (std::size_t i = 0; i < array.size(); ++i) {
    const PdfObject item = array.at(i);
    // Tried before as_number so that an integer is not turned into a float.
    if (const auto n = item.as_integer()) {
      out.emplace_back(*n);
    } else if (const auto x = item.as_number()) {
      out.emplace_back(static_cast<float>(*x));
    } else {
      // The null holds the place, so the numbers after it keep their index.
      out.emplace_back(PdfNull{});
    }
  }
  return out;
}

bool is_direct_array(const PdfObject& object) { return object.is_array() && !object.id(); }

// TooComplex for a decode that would pass `limit`: the limit plus one, or
// the limit itself when it is the largest value.
PdfImportError over_limit(const char* name, std::uint64_t limit) {
  return PdfImportError::too_complex(name, limit == UINT64_MAX ? limit : limit + 1, limit);
}

void run_form(ContentState& state, PdfObjectId id, const PdfObject& stream, const ResourceDict& resources,
              std::uint32_t depth) {
  // The page's own content is read at depth 0 and each form one deeper. A form at the limit is
  // left out with no error and no count.
  if (depth >= kFormDepthLimit) return;
  // Counts runs, not distinct forms: with page_forms at 100, the hundredth run goes ahead and the
  // next records the error.
  const std::uint64_t runs = ++state.form_invocations;
  if (runs > state.budgets.page_forms) {
    record_error(state, PdfImportError::too_complex("page_forms", runs, state.budgets.page_forms));
    return;
  }
  if (!check_deadline(state.budgets)) {
    record_error(state, PdfImportError::timeout());
    return;
  }
  // Must be asked before the fetch, which adds the id to form_contents.
  const bool first_run = !state.form_contents.contains(id);
  const std::vector<std::uint8_t>* content = fetch_form_content(state, id, stream);
  // Null for a recorded failure or for unfit content. Fonts and graphics are still untouched here,
  // so there is nothing to restore.
  if (!content) return;

  const Matrix matrix = form_matrix(stream);

  const auto own_resources = resolve_dictionary_entry(stream.stream_dictionary(), "Resources");
  const ResourceDict form_resources = own_resources ? resolve_resources(resources, *own_resources) : resources;

  // Starts from the fonts in force, so names the form does not define still resolve; its own fonts
  // replace those of the same name.
  PageFontMap fonts = state.fonts;
  if (const auto font_entries = form_resources.sub_dictionary("Font")) {
    for (auto& [name, font] : decode_font_entries(*font_entries, state.font_cache)) fonts[name] = std::move(font);
  }
  if (state.font_cache.over_entry_limit()) {
    record_error(state, PdfImportError::too_complex("page_font_entries", state.font_cache.entries,
                                                    kPageFontEntriesLimit));
  }
  PageFontMap page_fonts = std::move(state.fonts);
  state.fonts = std::move(fonts);
  state.shown_font.forget();

  state.saved.push_back(state.graphics);
  GraphicsState& gs = state.graphics;
  gs.ctm = concat_matrix(matrix, gs.ctm);

  const PdfObject bbox = stream.get("BBox");
  if (is_direct_array(bbox) && bbox.size() >= 4) {
    const std::vector<PdfValue> v = numbers_of(bbox);
    float c[4] = {};
    for (int i = 0; i < 4; ++i) v[i].number(c[i]);
    // All four corners are needed because the matrix may rotate or skew. Under {0, -1, 1, 0, 0,
    // 612} a BBox of 0 0 10 20 becomes x 0 to 20, y 602 to 612. A box without area leaves the clip
    // as it was.
    const Point corners[4] = {apply(gs.ctm, c[0], c[1]), apply(gs.ctm, c[2], c[1]), apply(gs.ctm, c[2], c[3]),
                              apply(gs.ctm, c[0], c[3])};
    const Box box = bounding_box(corners);
    if (box.finite() && box.has_area()) gs.clip.narrow(box);
  }

  // run_xobject skips ids in this set, so the id must be there before the content runs and gone
  // afterwards, or later uses of the form would be dropped.
  state.running_forms.insert(id);
  // The bytes stay in state.form_contents, to which nested forms add while this runs, so that
  // container must not move its elements on insertion.
  ContentOperationIter iter(content_body(*content));
  interpret_content_stream(state, iter, form_resources, depth + 1);
  state.running_forms.erase(id);
  // Only the first run adds to the count, however often the form is invoked.
  if (first_run && state.count_forms_as_run && !state.error) {
    // The whole form was read: judge it as its count would have.
    if (__builtin_add_overflow(state.precounted_operations, iter.operations(), &state.precounted_operations)) {
      // Held at the maximum, since a wrapped sum could pass for a small count.
      state.precounted_operations = UINT64_MAX;
    }
    if (iter.end() != ContentEnd::Fit || iter.largest_elements() > state.budgets.operand_elements) {
      // Makes read_in_one_pass give up, and the page is read again counting first.
      state.needs_counted_reading = true;
    }
  }

  if (!state.saved.empty()) {
    state.graphics = state.saved.back();
    state.saved.pop_back();
  }
  state.fonts = std::move(page_fonts);
  state.shown_font.forget();
}

}  // namespace

// A Matrix that is missing or given by reference yields the default matrix, as for an unrotated
// page.
Matrix form_matrix(const PdfObject& form) {
  const PdfObject matrix_array = form.get("Matrix");
  return is_direct_array(matrix_array) ? matrix_from_operands(numbers_of(matrix_array)) : Matrix{};
}

void run_xobject(ContentState& state, std::string_view name, const ResourceDict& resources, std::uint32_t depth) {
  const PdfObject xobject = resources.sub_entry("XObject", name);
  const auto id = xobject.id();
  if (!id) return;  // only references name an XObject
  // Ends cycles such as A invoking B invoking A: the inner A is skipped without an error.
  if (state.running_forms.count(*id)) return;
  if (!xobject.is_stream()) return;
  const PdfObject subtype_object = xobject.get("Subtype");
  const auto subtype = subtype_object.id() ? std::nullopt : subtype_object.as_name();
  if (!subtype) return;
  if (*subtype == "Form") {
    run_form(state, *id, xobject, resources, depth);
  } else if (*subtype == "Image") {
    // A missing or non-boolean ImageMask does not equal true, so the image is treated as an
    // ordinary one.
    if (xobject.get("ImageMask").as_bool() == true) {
      paint_image_mask(state, id->number);
    } else {
      paint_image_rect(state, *id, xobject);
    }
  }
}

const std::vector<std::uint8_t>* fetch_form_content(ContentState& state, PdfObjectId id, const PdfObject& stream) {
  if (const auto cached = state.form_contents.find(id); cached != state.form_contents.end()) {
    return cached->second ? &*cached->second : nullptr;
  }
  const PdfBudgets& budgets = state.budgets;
  // What the page's own content and the forms decoded so far leave of the page budget. With
  // page_content_bytes 1000, 900 used and stream_bytes 500, the limit is 100 and a failure reports
  // 1001 against 1000 for page_content_bytes.
  const std::uint64_t left =
      budgets.page_content_bytes > state.content_bytes ? budgets.page_content_bytes - state.content_bytes : 0;
  const std::uint64_t limit = std::min(budgets.stream_bytes, left);
  auto decoded = decompress_stream_limited(stream, limit);
  if (!decoded) {
    record_error(state, left < budgets.stream_bytes ? over_limit("page_content_bytes", budgets.page_content_bytes)
                                                    : over_limit("stream_bytes", budgets.stream_bytes));
    return nullptr;
  }
  // Added once per form, as later runs take the cached content.
  state.content_bytes += decoded->size();
  if (state.count_forms_as_run) {
    // Counted as it first runs, on the same reading (run_form).
    auto& slot = state.form_contents[id];
    slot = std::move(*decoded);
    return &*slot;
  }
  // The scan starts from the running count and hands back the new total, so the page and its forms
  // share one operation budget.
  auto scan = scan_content_operations(budgets, std::move(*decoded), state.precounted_operations);
  if (!scan) {
    record_error(state, std::move(scan).error());
    return nullptr;
  }
  state.precounted_operations = scan->operations;
  auto& slot = state.form_contents[id];
  // Unfit content is stored as an empty slot, so later runs skip the form without decoding it
  // again.
  slot = std::move(scan->content);
  return slot ? &*slot : nullptr;
}

void paint_image_mask(ContentState& state, std::uint32_t object_number) {
  const GraphicsState& gs = state.graphics;
  const Box placed = unit_square_box(gs.ctm);
  const auto box = gs.clip.cut(placed);
  if (!box || !box->finite()) return;
  // Painted in the current fill colour. The source repeats every 65,536 object numbers: 4 and
  // 65,540 share one.
  state.out.rects.push_back({kImageSourceBase + object_number % 65'536, box->x0, box->y0, box->x1 - box->x0,
                             box->y1 - box->y0, gs.fill.r, gs.fill.g, gs.fill.b});
}

void paint_image_rect(ContentState& state, PdfObjectId id, const PdfObject& stream) {
  const GraphicsState& gs = state.graphics;
  const Box placed = unit_square_box(gs.ctm);
  const float w = placed.x1 - placed.x0;
  const float h = placed.y1 - placed.y0;
  // Tested on the unclipped size and before the cache, so an image that fails the gate is never
  // decoded here.
  if (!std::isfinite(w) || !std::isfinite(h) || !passes_small_box_gate(w, h)) return;
  auto cached = state.image_styles.find(id);
  if (cached == state.image_styles.end()) {
    if (!check_deadline(state.budgets)) {
      record_error(state, PdfImportError::timeout());
      return;
    }
    std::optional<ImageRectStyle> style;
    if (state.image_colours) {
      if (const auto colour = state.image_colours->image_xobject_colours(stream, state.budgets.stream_bytes)) {
        style = image_rect_source(stream, *colour);
      }
    }
    // An absent style is stored too, so an image that gave no colour is not tried again, even when
    // the page is read a second time.
    cached = state.image_styles.emplace(id, style).first;
  }
  if (!cached->second) return;
  const auto box = gs.clip.cut(placed);
  if (!box || !box->finite()) return;
  const ImageRectStyle& style = *cached->second;
  state.out.rects.push_back({style.source, box->x0, box->y0, box->x1 - box->x0, box->y1 - box->y0, style.colour.r,
                             style.colour.g, style.colour.b});
}

ImageRectStyle image_rect_source(const PdfObject& stream, const Rgb8& colour) {
  // The stored bytes, then Width and Height as eight bytes each.
  std::uint64_t hash = kFnv1aBasis;
  if (const auto raw = stream.raw_bytes()) hash = fnv1a_bytes(hash, raw->data(), raw->size());
  hash = fnv1a_integer(hash, static_cast<std::int64_t>(stream.get("Width").as_integer().value_or(0)));
  hash = fnv1a_integer(hash, static_cast<std::int64_t>(stream.get("Height").as_integer().value_or(0)));
  // The mask's bytes join the hash, so images alike but for their SMask normally get different
  // sources.
  const PdfObject mask = stream.get("SMask");
  if (mask.id() && mask.is_stream()) {
    if (const auto raw = mask.raw_bytes()) hash = fnv1a_bytes(hash, raw->data(), raw->size());
  }
  // Keeps the low 16 bits, so 0x12345 gives 0x2345 and different images can share a source. Colour
  // bytes scale to 0 to 1: 51 becomes 0.2.
  return {kImageSourceBase + static_cast<std::uint32_t>(hash & 0xFFFF),
          {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f}};
}

}  // namespace velmorin::pdf
