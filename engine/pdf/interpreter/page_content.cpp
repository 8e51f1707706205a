#include "engine/pdf/interpreter/page_content.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <utility>

#include "engine/pdf/content/op_count.h"
#include "engine/pdf/interpreter/xobjects.h"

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
      if (!usable || usable(value)) return value;
    }
    PdfObject parent = node.get("Parent");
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
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value.as_integer()));
  }
  if (value.kind() == PdfObjectKind::Real && !value.id()) {
    const double x = *value.as_number();
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
  }
  return 0;
}

PdfImportError content_over_limit(const PdfBudgets& budgets) {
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
  if (r < 0) r += 360;
  return r % 90 == 0 ? static_cast<std::uint32_t>(r) : 0;
}

std::optional<std::pair<float, float>> page_media_box(const PdfDocument& document, PdfObjectId page) {
  const PdfObject box = inherited_entry(document, page, "MediaBox", nullptr);
  if (!box.is_array() || box.id() || box.size() < 4) return std::nullopt;
  const float x0 = f32_of(box.at(0)), y0 = f32_of(box.at(1)), x1 = f32_of(box.at(2)), y1 = f32_of(box.at(3));
  return std::pair{std::fabs(x1 - x0), std::fabs(y1 - y0)};
}

Matrix initial_page_matrix(std::uint32_t rotation, std::optional<std::pair<float, float>> media_box) {
  const float w = media_box ? media_box->first : 612.0f;
  const float h = media_box ? media_box->second : 792.0f;
  switch (rotation) {
    case 90: return {0, -1, 1, 0, 0, w};
    case 180: return {-1, 0, 0, -1, w, h};
    case 270: return {0, 1, -1, 0, h, 0};
    default: return {};
  }
}

namespace {

// Content bytes per shown glyph that the glyph list is first sized for:
// chart pages place each symbol with a few operations (colour, position,
// show), some 40 to 60 bytes. A page that draws fewer glyphs gives the
// slack back at its end.
constexpr std::size_t kContentBytesPerGlyph = 48;

// Readies the state for the page's own content: resources' fonts, the page
// matrix and the first size of the glyph list. Fails with "page_font_entries".
Result<void, PdfImportError> prepare_page_state(ContentState& state, const PdfDocument& document, PdfObjectId page,
                                                const PdfBudgets& budgets, ImageColourSource* image_colours,
                                                const ResourceDict& resources, std::size_t content_size,
                                                DocumentFonts* fonts) {
  state.budgets = budgets;
  state.image_colours = image_colours;
  state.font_cache.stream_limit = budgets.stream_bytes;
  state.font_cache.document = fonts;
  if (const auto fonts = resources.sub_dictionary("Font")) state.fonts = decode_font_entries(*fonts, state.font_cache);
  if (state.font_cache.over_entry_limit()) {
    return fail(PdfImportError::too_complex("page_font_entries", state.font_cache.entries, kPageFontEntriesLimit));
  }
  const std::uint32_t rotation = page_rotation(document, page);
  state.graphics.ctm =
      initial_page_matrix(rotation, rotation != 0 ? page_media_box(document, page) : std::nullopt);
  const std::uint64_t glyph_guess = std::min<std::uint64_t>(budgets.page_glyphs, content_size / kContentBytesPerGlyph);
  state.out.glyphs.reserve(static_cast<std::size_t>(glyph_guess));
  return {};
}

// A page's lists are kept until the whole document is assembled, so each is
// held at its length rather than at the room its growth (or the glyph
// guess) left.
PageContent finished_content(ContentState& state) {
  PageContent& out = state.out;
  out.glyphs.shrink_to_fit();
  out.segments.shrink_to_fit();
  out.rects.shrink_to_fit();
  out.shapes.shrink_to_fit();
  return std::move(out);
}

// The same when the state recorded into the caller's lists: the page gets
// copies at their length, and the lists go back to the caller with their
// room, so the next page grows none of them again.
PageContent finished_content(ContentState& state, PageContent& records) {
  PageContent out;
  // Moved, not copied: a glyph's font name then changes no count.
  out.glyphs.assign(std::make_move_iterator(state.out.glyphs.begin()), std::make_move_iterator(state.out.glyphs.end()));
  out.segments.assign(state.out.segments.begin(), state.out.segments.end());
  out.rects.assign(state.out.rects.begin(), state.out.rects.end());
  out.shapes.reserve(state.out.shapes.size());
  for (FilledShape& shape : state.out.shapes) out.shapes.push_back(std::move(shape));
  records = std::move(state.out);
  return out;
}

// The caller's lists, emptied with their room kept, to record a page into;
// they go back to the caller when the guard ends, whatever the reading did.
class BorrowedRecords {
 public:
  BorrowedRecords(ContentState& state, PageContent* records) : m_state(state), m_records(records) {
    if (m_records == nullptr) return;
    m_records->glyphs.clear();
    m_records->segments.clear();
    m_records->rects.clear();
    m_records->shapes.clear();
    m_state.out = std::move(*m_records);
  }
  ~BorrowedRecords() {
    if (m_records != nullptr && !m_returned) *m_records = std::move(m_state.out);
  }
  BorrowedRecords(const BorrowedRecords&) = delete;
  BorrowedRecords& operator=(const BorrowedRecords&) = delete;

  PageContent finish() {
    if (m_records == nullptr) return finished_content(m_state);
    m_returned = true;
    return finished_content(m_state, *m_records);
  }

 private:
  ContentState& m_state;
  PageContent* m_records;
  bool m_returned = false;
};

// What the images of a page were found to look like, by image object.
using ImageStyles = std::map<PdfObjectId, std::optional<ImageRectStyle>>;

// The page read in one pass: its content interpreted while its operations
// are counted. This gives what counting first would give whenever no
// failure, budget or unfit content turns up; nothing when one does (the
// page must then be read counting first, which decides what the reader
// sees and in which order the checks fail). The images it decoded are left
// in `styles` either way, so that no image is decoded twice for a page.
std::optional<PageContent> read_in_one_pass(const PdfDocument& document, PdfObjectId page,
                                            const PdfBudgets& budgets, ImageColourSource* image_colours,
                                            ContentSpan content, const ResourceDict& resources,
                                            ImageStyles& styles, PageContent* records, DocumentFonts* fonts) {
  ContentState state;
  struct KeepStyles {
    ContentState& state;
    ImageStyles& styles;
    ~KeepStyles() { styles = std::move(state.image_styles); }
  } keep{state, styles};
  BorrowedRecords borrowed(state, records);
  state.content_bytes = content.size();
  state.count_forms_as_run = true;
  if (!prepare_page_state(state, document, page, budgets, image_colours, resources, content.size(), fonts)) {
    return std::nullopt;
  }
  ContentOperationIter iter(content_body(content));
  interpret_content_stream(state, iter, resources, 0);
  if (state.error || state.needs_counted_reading || iter.end() != ContentEnd::Fit) return std::nullopt;
  // The forms were counted as they were first run; the page's own
  // operations join them now, as the count made first would have.
  std::uint64_t total = 0;
  if (__builtin_add_overflow(iter.operations(), state.precounted_operations, &total)) return std::nullopt;
  if (total > budgets.page_operations || iter.largest_elements() > budgets.operand_elements) return std::nullopt;
  return borrowed.finish();
}

// The page read with its content counted against the budgets before
// anything is interpreted, with the images a first pass decoded already.
Result<std::optional<PageContent>, PdfImportError> read_counted_first(const PdfDocument& document, PdfObjectId page,
                                                                      const PdfBudgets& budgets,
                                                                      ImageColourSource* image_colours,
                                                                      PdfBytes bytes, const ResourceDict& resources,
                                                                      ImageStyles styles, DocumentFonts* fonts) {
  ContentState state;
  state.image_styles = std::move(styles);
  state.content_bytes = bytes.size();
  auto scan = scan_content_operations(budgets, std::move(bytes), 0);
  if (!scan) return fail(std::move(scan).error());
  if (!scan->content) return std::optional<PageContent>{};
  const std::vector<std::uint8_t> content = std::move(*scan->content);
  state.precounted_operations = scan->operations;

  if (auto prepared =
          prepare_page_state(state, document, page, budgets, image_colours, resources, content.size(), fonts);
      !prepared) {
    return fail(std::move(prepared).error());
  }
  ContentOperationIter iter(content_body(content));
  interpret_content_stream(state, iter, resources, 0);
  if (state.error) return fail(std::move(*state.error));
  return std::optional<PageContent>{finished_content(state)};
}

}  // namespace

Result<std::optional<PageContent>, PdfImportError> read_page_content(const PdfDocument& document, PdfObjectId page,
                                                                     const PdfBudgets& budgets,
                                                                     ImageColourSource* image_colours) {
  PdfBytes buffer;
  return read_page_content(document, page, budgets, image_colours, buffer);
}

Result<std::optional<PageContent>, PdfImportError> read_page_content(const PdfDocument& document, PdfObjectId page,
                                                                     const PdfBudgets& budgets,
                                                                     ImageColourSource* image_colours,
                                                                     PdfBytes& bytes) {
  return read_page_content(document, page, budgets, image_colours, bytes, nullptr);
}

Result<std::optional<PageContent>, PdfImportError> read_page_content(const PdfDocument& document, PdfObjectId page,
                                                                     const PdfBudgets& budgets,
                                                                     ImageColourSource* image_colours,
                                                                     PdfBytes& bytes, PageContent* records,
                                                                     DocumentFonts* fonts) {
  const PdfObject page_object = document.object(page);
  const std::uint64_t cap = std::min(budgets.stream_bytes, budgets.page_content_bytes);
  if (page_object.is_dictionary()) {
    auto fetched = document.page_contents_into(page_object, cap, bytes);
    if (!fetched) {
      bytes.clear();
      if (fetched.error() == StreamDecodeFailure::CapExceeded) return fail(content_over_limit(budgets));
    }
  } else {
    bytes.clear();
  }
  if (auto late = check_deadline(budgets); !late) return fail(std::move(late).error());

  const PdfObject resources_object = inherited_entry(
      document, page, "Resources", [](const PdfObject& value) { return value.is_dictionary(); });
  const ResourceDict resources = ResourceDict::from_dictionary(resources_object);

  // Nearly every page reads in one pass; the rest (a budget reached, a
  // failure, content unfit to interpret) are read again counting first.
  ImageStyles styles;
  if (auto once =
          read_in_one_pass(document, page, budgets, image_colours, bytes, resources, styles, records, fonts)) {
    return std::optional<PageContent>{std::move(*once)};
  }
  // The caller's buffer stays with the caller: this reading takes a copy.
  return read_counted_first(document, page, budgets, image_colours, PdfBytes(bytes), resources, std::move(styles),
                            fonts);
}

}  // namespace velmorin::pdf
