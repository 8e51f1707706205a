/*
 * Opens a PDF in steps that put the cheap refusals first: the byte count, the raw pre-scan, then
 * the reader, the object streams and the page count. The first failing step ends the load. One
 * stream cap, worked out before opening, serves the reader, the object-stream check and the
 * closing overrun test. analyze_pdf_bytes makes the budgets, and load_and_analyze_pages loads
 * under their deadline before handing the open document to the page analysis.
 */
#include "engine/pdf/document/document_loading.h"

#include <limits>
#include <set>
#include <utility>

#include "engine/pdf/document/doc_scan.h"

namespace velmorin {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The smallest count that passes the limit, reported where only the fact of passing is known: a
// cap of 1000 gives 1001. The largest value stays as it is, since adding one would wrap to 0.
std::uint64_t one_past(std::uint64_t limit) { return limit == kMax ? kMax : limit + 1; }

PdfImportError stream_cap_error(std::uint64_t cap) {
  return PdfImportError::too_complex("stream_bytes", one_past(cap), cap);
}

// Decodes every object stream once under the document's cap before anything
// resolves an object inside one, so that an oversized one is reported at
// opening rather than found later.
Result<void, PdfImportError> check_object_streams(const PdfDocument& document, std::uint64_t cap,
                                                  const ImportDeadline& deadline) {
  // Many entries can name the same container; the set keeps a stream holding 200 objects from
  // being decoded 200 times.
  std::set<std::uint32_t> handled;
  for (const auto& entry : document.xref_entries()) {
    if (entry.kind != PdfXrefEntry::Kind::InObjectStream) continue;
    if (!handled.insert(entry.container).second) continue;
    if (auto passed = check_deadline(deadline); !passed.ok()) return passed;
    // The PDF standard gives object streams generation 0, so the container's number is enough to
    // find it.
    const auto container = document.object({entry.container, 0});
    if (!container.is_stream()) continue;
    auto decoded = container.decoded_size(cap);
    // Only passing the cap ends the import here; a stream that fails to decode for another reason
    // is passed over.
    if (!decoded.ok() && decoded.error() == StreamDecodeFailure::CapExceeded) {
      return fail(PdfImportError::too_complex("object_stream_bytes", one_past(cap), cap));
    }
  }
  return {};
}

}  // namespace

// With 1000 elements allowed, an encrypted document gets a cap of 2000; stream_bytes of 1500
// lowers it to 1500, while 5000 leaves it at 2000. An empty result means no cap at all.
std::optional<std::uint64_t> stream_cap_for(const PdfImportOptions& options, bool encrypted) {
  if (!encrypted || !options.document_elements) return options.stream_bytes;
  const std::uint64_t elements = *options.document_elements;
  // Compared with half the maximum before multiplying, because an unsigned product that wrapped
  // would give a tiny cap.
  const std::uint64_t doubled = elements > kMax / 2 ? kMax : elements * 2;
  return options.stream_bytes && *options.stream_bytes < doubled ? *options.stream_bytes : doubled;
}

Result<PdfDocument, PdfImportError> load_pdf_with_limits(std::string_view bytes, const PdfImportOptions& options,
                                                         const ImportDeadline& deadline, bool borrow_bytes) {
  if (options.file_bytes && bytes.size() > *options.file_bytes) {
    return fail(PdfImportError::too_complex("file_bytes", bytes.size(), *options.file_bytes));
  }
  if (auto scanned = prescan_document(bytes, prescan_limits_from_options(options), deadline); !scanned.ok()) {
    return fail(std::move(scanned).error());
  }

  // Encryption has to be read from the raw bytes, since the cap it decides is needed before the
  // reader opens anything.
  const auto cap = stream_cap_for(options, trailer_has_encrypt(bytes));
  auto opened = PdfDocument::open(bytes, {.stream_cap = cap, .deadline = deadline.instant(), .borrow_bytes = borrow_bytes});
  if (!opened.ok()) {
    if (opened.error().kind == PdfReaderError::Kind::DeadlinePassed) return fail(PdfImportError::timeout());
    // The cap is tested first because the error message dereferences it.
    if (cap && opened.error().kind == PdfReaderError::Kind::CapExceeded) return fail(stream_cap_error(*cap));
    return fail(PdfImportError::reader(std::move(opened).error().message));
  }
  PdfDocument document = std::move(opened).value();

  if (cap) {
    if (auto checked = check_object_streams(document, *cap, deadline); !checked.ok()) {
      return fail(std::move(checked).error());
    }
  }
  if (options.pages) {
    const auto count = document.page_count();
    // Must come before the comparison: a count taken while the reader was stopping at the deadline
    // may be wrong, and Timeout is then the honest answer.
    if (document.deadline_passed()) return fail(PdfImportError::timeout());
    if (count > *options.pages) return fail(PdfImportError::too_complex("pages", count, *options.pages));
  }
  // The reader stops reading at the deadline, so what it read since may be
  // cut short.
  if (document.deadline_passed()) return fail(PdfImportError::timeout());
  // Walking the page tree may have read objects the checks above never saw.
  if (cap && document.cap_overrun()) return fail(stream_cap_error(*cap));
  return document;
}

Result<LoadedPdf, PdfImportError> load_and_analyze_pages(std::string_view bytes, const PdfImportOptions& options,
                                                         const PdfBudgets& budgets, PageAnalysis& analysis) {
  auto document = load_pdf_with_limits(bytes, options, budgets.deadline);
  if (!document.ok()) return fail(std::move(document).error());
  if (auto passed = check_deadline(budgets); !passed.ok()) return fail(std::move(passed).error());
  std::vector<std::string> warnings;
  auto pages = analysis.analyze_pdf_pages(*document, budgets, warnings);
  if (!pages.ok()) return fail(std::move(pages).error());
  // The document is moved out only now, after the analysis has finished reading it through a
  // reference.
  return LoadedPdf{std::move(document).value(), std::move(pages).value()};
}

Result<LoadedPdf, PdfImportError> analyze_pdf_bytes(std::string_view bytes, const PdfImportOptions& options,
                                                    PageAnalysis& analysis) {
  const PdfBudgets budgets = pdf_budgets_from_options(options);
  return load_and_analyze_pages(bytes, options, budgets, analysis);
}

std::optional<PdfObject> resolve_dictionary_entry(const PdfObject& dictionary, std::string_view key) {
  if (!dictionary.is_dictionary()) return std::nullopt;
  auto value = dictionary.get(key);
  // One test covers a missing key as well as a value of another type.
  if (!value.is_dictionary()) return std::nullopt;
  return value;
}

std::optional<PdfBytes> decompress_stream_limited(const PdfObject& stream, std::optional<std::uint64_t> cap) {
  auto decoded = stream.decoded_bytes(cap);
  if (decoded.ok()) return std::move(decoded).value();
  // No fallback to the stored bytes here: 100 stored bytes that inflate past a cap of 1000 give
  // nothing, although the 100 would fit.
  if (decoded.error() == StreamDecodeFailure::CapExceeded) return std::nullopt;
  auto raw = stream.raw_bytes();
  if (!raw || (cap && raw->size() > *cap)) return std::nullopt;
  return raw;
}

}  // namespace velmorin
