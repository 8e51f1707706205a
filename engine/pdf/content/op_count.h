#pragma once
// Content streams as operations: a budgeted pre-count that decides whether a
// stream is fit to be interpreted, and an iterator that yields each operation
// with its operands. Both read the decoded bytes with one tokenizer, so they
// agree on every operation; neither resolves references or resources.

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

// Bytes of content between deadline checks.
inline constexpr std::uint64_t kContentDeadlineStride = 65'536;

// The cursor of one content stream. The bytes stay the caller's and must
// outlive the iterator.
class ContentOperationIter {
 public:
  explicit ContentOperationIter(ContentSpan content);

  ContentSpan content() const { return m_content; }
  std::uint64_t position() const { return m_position; }
  bool done() const { return m_done; }

  // Where the interpreter next checks its deadline; the iterator never reads
  // or moves it.
  std::uint64_t deadline_checkpoint = kContentDeadlineStride;

 private:
  friend bool next_content_operation(ContentOperationIter& iter, ContentOperation& op);

  ContentSpan m_content;
  std::vector<detail::BuildFrame> m_stack;  // reused from call to call
  std::uint64_t m_position = 0;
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

// How a counted stream ended.
enum class ContentEnd {
  Fit,                   // end of data, or a byte that is neither operand nor operator
  NotFit,                // too many open containers, or an inline image without ID or EI
  MalformedInlineImage,  // no colour space, or its length overflows
};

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
