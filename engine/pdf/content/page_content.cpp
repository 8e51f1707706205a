/*
 * Turns one page of a document into interpreted content. read_page_content fetches the page's
 * content bytes under a cap, has them counted against the budgets, and only then fills a
 * ContentState with fonts and a starting matrix and runs the interpreter over those same bytes.
 * Rotate, MediaBox and Resources may sit on an ancestor, so one bounded walk through Parent looks
 * them up. A passed budget or deadline is an error, while content unfit to be interpreted gives an
 * empty optional.
 */
#include "engine/pdf/content/page_content.h"

#include <cmath>
#include <limits>

#include "engine/pdf/content/op_count.h"
#include "engine/pdf/content/xobjects.h"

namespace velmorin::pdf {

namespace {

// Walks the page and its ancestors (at most kPageTreeWalkLimit dictionaries)
// to the first that has `key`; null when none has.
PdfObject inherited_entry(const PdfDocument& document, PdfObjectId page, std::string_view key,
                          bool (*usable)(const PdfObject&)) {
  PdfObject node = document.object(page);
  for (int i = 0; i < kPageTreeWalkLimit; ++i) {
    if (!node.is_dictionary()) return {};
    if (node.has(key)) {
      PdfObject value = node.get(key);
      // A value the predicate refuses does not end the walk; the search goes on in the parent.
      if (!usable || usable(value)) return value;
    }
    PdfObject parent = node.get("Parent");
    // A Parent without an object id ends the walk; the fixed number of rounds ends it when Parent
    // links form a loop.
    if (!parent.id()) return {};
    node = std::move(parent);
  }
  return {};
}

float f32_of(const PdfObject& object) {
  const auto n = object.as_number();
  return n ? static_cast<float>(*n) : 0.0f;
}

std::int64_t rotate_value(const PdfObject& value) {
  if (value.kind() == PdfObjectKind::Integer) {
    // Keeps the low 32 bits as a signed number: 4294967386 (2^32 + 90) becomes 90.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value.as_integer()));
  }
  if (value.kind() == PdfObjectKind::Real && !value.id()) {
    const double x = *value.as_number();
    if (std::isnan(x)) return 0;
    // Casting a double outside the target's range is undefined, so such values are clamped first;
    // the others lose their fraction, 90.7 becoming 90.
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
  }
  return 0;
}

PdfImportError content_over_limit(const PdfBudgets& budgets) {
  // The smaller budget is the one that was hit and names the error; when both are equal it is
  // stream_bytes.
  const bool page_limit = budgets.page_content_bytes < budgets.stream_bytes;
  const std::uint64_t limit = page_limit ? budgets.page_content_bytes : budgets.stream_bytes;
  return PdfImportError::too_complex(page_limit ? "page_content_bytes" : "stream_bytes",
                                     limit == UINT64_MAX ? limit : limit + 1, limit);
}

}  // namespace

std::uint32_t page_rotation(const PdfDocument& document, PdfObjectId page) {
  const PdfObject value = inherited_entry(document, page, "Rotate", nullptr);
  const std::int64_t v = rotate_value(value);
  std::int64_t r = v % 360;
  // The remainder keeps the sign of v: -90 stays -90 and becomes 270 here. 450 gives 90, and 45,
  // not a quarter turn, ends as 0.
  if (r < 0) r += 360;
  return r % 90 == 0 ? static_cast<std::uint32_t>(r) : 0;
}

std::optional<std::pair<float, float>> page_media_box(const PdfDocument& document, PdfObjectId page) {
  const PdfObject box = inherited_entry(document, page, "MediaBox", nullptr);
  if (!box.is_array() || box.id() || box.size() < 4) return std::nullopt;
  const float x0 = f32_of(box.at(0)), y0 = f32_of(box.at(1)), x1 = f32_of(box.at(2)), y1 = f32_of(box.at(3));
  // Absolute differences let the two corners come in either order: [612 792 0 0] still gives 612
  // by 792.
  return std::pair{std::fabs(x1 - x0), std::fabs(y1 - y0)};
}

Matrix initial_page_matrix(std::uint32_t rotation, std::optional<std::pair<float, float>> media_box) {
  const float w = media_box ? media_box->first : 612.0f;
  const float h = media_box ? media_box->second : 792.0f;
  // Read as a b c d e f, the matrix for 90 sends (x, y) to (y, w - x), the one for 180 to (w - x,
  // h - y) and the one for 270 to (h - y, x).
  switch (rotation) {
    case 90: return {0, -1, 1, 0, 0, w};
    case 180: return {-1, 0, 0, -1, w, h};
    case 270: return {0, 1, -1, 0, h, 0};
    default: return {};
  }
}

Result<std::optional<PageContent>, PdfImportError> read_page_content(const PdfDocument& document, PdfObjectId page,
                                                                     const PdfBudgets& budgets,
                                                                     ImageColourSource* image_colours) {
  const PdfObject page_object = document.object(page);
  const std::uint64_t cap = std::min(budgets.stream_bytes, budgets.page_content_bytes);
  PdfBytes bytes;
  if (page_object.is_dictionary()) {
    auto fetched = document.page_contents(page_object, cap);
    if (fetched) {
      bytes = std::move(fetched).value();
    } else if (fetched.error() == StreamDecodeFailure::CapExceeded) {
      // Only an exceeded cap fails the page; after another fetch failure bytes stays empty and the
      // page goes on without content.
      return fail(content_over_limit(budgets));
    }
  }
  if (auto late = check_deadline(budgets); !late) return fail(std::move(late).error());

  ContentState state;
  state.content_bytes = bytes.size();
  auto scan = scan_content_operations(budgets, std::move(bytes), 0);
  if (!scan) return fail(std::move(scan).error());
  if (!scan->content) return std::optional<PageContent>{};
  // The iterator below only views these bytes, so the vector has to live until interpretation is
  // over.
  const std::vector<std::uint8_t> content = std::move(*scan->content);
  state.precounted_operations = scan->operations;

  const PdfObject resources_object = inherited_entry(
      document, page, "Resources", [](const PdfObject& value) { return value.is_dictionary(); });
  const ResourceDict resources = ResourceDict::from_dictionary(resources_object);

  state.budgets = budgets;
  state.image_colours = image_colours;
  // Has to be set before decode_font_entries, which works through this cache.
  state.font_cache.stream_limit = budgets.stream_bytes;
  if (const auto fonts = resources.sub_dictionary("Font")) state.fonts = decode_font_entries(*fonts, state.font_cache);
  if (state.font_cache.over_entry_limit()) {
    return fail(PdfImportError::too_complex("page_font_entries", state.font_cache.entries, kPageFontEntriesLimit));
  }

  const std::uint32_t rotation = page_rotation(document, page);
  state.graphics.ctm =
      initial_page_matrix(rotation, rotation != 0 ? page_media_box(document, page) : std::nullopt);

  ContentOperationIter iter(content_body(content));
  interpret_content_stream(state, iter, resources, 0);
  if (state.error) return fail(std::move(*state.error));
  return std::optional<PageContent>{std::move(state.out)};
}

}  // namespace velmorin::pdf
