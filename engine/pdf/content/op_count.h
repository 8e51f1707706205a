#pragma once
// Content streams as operations: a budgeted pre-count that decides whether a
// stream is fit to be interpreted, and an iterator that yields each operation
// with its operands, either built as objects or as light views into the
// content. All read the decoded bytes with one tokenizer, so they agree on
// every operation; none resolves references or resources.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/content/content_syntax.h"
#include "engine/pdf/content/content_value.h"

namespace velmorin::pdf {

// One operation: its operator ("BI" for an inline image) and its operands in
// the order they appear.
struct ContentOperation {
  std::string op;
  std::vector<PdfValue> operands;
};

// One operation as views: its operator and operands, valid until the next
// read from the same iterator. An inline image is "BI" without operands.
struct ContentOperationView {
  std::string_view op;
  std::span<const ContentOperand> operands;
  std::span<const ContentOperand> items;  // the items of array operands

  std::span<const ContentOperand> items_of(const ContentOperand& array) const {
    return items.subspan(array.first_item, array.item_count);
  }
};

// Operations read at once as views (next_operation_views): each one's
// operator and where its operands lie among the batch's operands, valid
// until the next read from the same iterator.
struct ContentOperationBatch {
  static constexpr std::size_t kCapacity = 32;
  struct Entry {
    std::string_view op;
    std::size_t first_operand = 0;
    std::size_t operand_count = 0;
  };
  std::array<Entry, kCapacity> entries;
  std::size_t size = 0;
  std::span<const ContentOperand> operands;  // the operands of all of them
  std::span<const ContentOperand> items;     // the items of their array operands

  // The operation at `index` (below size) as next_operation_view gives it.
  ContentOperationView view(std::size_t index) const {
    const Entry& entry = entries[index];
    return {entry.op, operands.subspan(entry.first_operand, entry.operand_count), items};
  }
};

// Bytes of content between deadline checks.
inline constexpr std::uint64_t kContentDeadlineStride = 65'536;

// How a counted stream ended.
enum class ContentEnd {
  Fit,                   // end of data, or a byte that is neither operand nor operator
  NotFit,                // too many open containers, or an inline image without ID or EI
  MalformedInlineImage,  // no colour space, or its length overflows
};

namespace detail {
// How reading one operation ended: Complete, or how the stream ends there.
enum class OperationEnd : std::uint8_t { Complete, Fit, NotFit, Malformed };
}  // namespace detail

// The cursor of one content stream. The bytes stay the caller's and must
// outlive the iterator. Whichever way its operations are read, it counts
// them and their elements as the pre-count does, so that one reading of a
// stream can also judge it against the budgets.
class ContentOperationIter {
 public:
  explicit ContentOperationIter(ContentSpan content);

  ContentSpan content() const { return m_content; }
  std::uint64_t position() const { return m_position; }
  bool done() const { return m_done; }

  // Operations read so far.
  std::uint64_t operations() const { return m_operations; }
  // Most elements in one operation read so far (the one that ended the
  // stream included).
  std::uint64_t largest_elements() const { return m_largest_elements; }
  // How the stream ended; meaningful once done().
  ContentEnd end() const { return m_end; }

  // Where the interpreter next checks its deadline; the iterator never reads
  // or moves it.
  std::uint64_t deadline_checkpoint = kContentDeadlineStride;

 private:
  friend bool next_content_operation(ContentOperationIter& iter, ContentOperation& op);
  friend bool next_operation_view(ContentOperationIter& iter, ContentOperationView& op);
  friend bool next_operation_views(ContentOperationIter& iter, ContentOperationBatch& batch);
  // Reads one operation through `mode` and keeps the counts.
  template <class Mode>
  bool read_next(Mode& mode);
  // Reads up to MaxOperations operations as views, handing each to `emit`;
  // false when none was left.
  template <std::size_t MaxOperations, class Emit>
  bool read_views(Emit& emit);
  // Keeps the counts of the operation just read, which ended as `end` with
  // `elements` at `pos`; false when the stream ended there.
  bool finish_operation(detail::OperationEnd end, std::size_t pos, std::uint64_t elements);
  // Marks the stream ended as `end`; false.
  bool end_stream(ContentEnd end);

  ContentSpan m_content;
  // Working space, reused from call to call.
  std::vector<detail::BuildFrame> m_stack;
  std::vector<std::uint8_t> m_kinds;
  std::vector<ContentOperand> m_operands;
  std::vector<ContentOperand> m_items;
  std::uint64_t m_position = 0;
  std::uint64_t m_operations = 0;
  std::uint64_t m_largest_elements = 0;
  ContentEnd m_end = ContentEnd::Fit;
  bool m_done = false;
};

// The next operation, or nothing once the stream has ended (and on every call
// after that). Never fails: wherever the scan would fail or refuse the
// content, the stream simply ends.
std::optional<ContentOperation> next_content_operation(ContentOperationIter& iter);

// The same into `op`, whose storage is reused from call to call (a loop over
// a whole stream allocates almost nothing); false once the stream has ended,
// `op` then being unspecified.
bool next_content_operation(ContentOperationIter& iter, ContentOperation& op);

// The next operation as views into the content (the same operations as
// next_content_operation yields); false once the stream has ended. After
// warming up, a loop over a stream allocates nothing.
bool next_operation_view(ContentOperationIter& iter, ContentOperationView& op);

// The next operations as views, up to the batch's capacity: the same
// operations next_operation_view yields one at a time, with the same counts
// kept by the iterator (its position and counts are those after the last
// operation of the batch); false once the stream has ended. A loop over a
// whole stream reads it this way in fewer, longer steps.
bool next_operation_views(ContentOperationIter& iter, ContentOperationBatch& batch);

// What the count found, before the budgets judge it.
struct ContentCount {
  std::uint64_t operations = 0;        // operations counted in this stream
  std::uint64_t largest_elements = 0;  // most elements in one operation
  ContentEnd end = ContentEnd::Fit;
  bool timed_out = false;              // a checkpoint found the deadline passed
};

// Counts the operations of a content stream and the elements of its largest
// operation, building no objects. The deadline is tested at most once every
// 65,536 bytes of content; the count stops when it has passed.
ContentCount count_content_operations(ContentSpan content, const ImportDeadline& deadline);

// The result of a budgeted count: the running operation count (the starting
// count plus this stream's) and the content, handed back when it is fit to
// be interpreted.
struct ContentScan {
  std::uint64_t operations = 0;
  std::optional<std::vector<std::uint8_t>> content;
};

// Counts a content stream against the budgets before it is interpreted,
// `counted` operations having gone before it (a page's forms run on the
// page's count). Fails with "malformed_inline_images", "page_operations" or
// "operand_elements" (TooComplex) or with Timeout; the content is released
// on failure and when it is not fit to be interpreted.
Result<ContentScan, PdfImportError> scan_content_operations(const PdfBudgets& budgets,
                                                            std::vector<std::uint8_t> content,
                                                            std::uint64_t counted);

}  // namespace velmorin::pdf
