#pragma once
// Opening a PDF under the import's limits: the file size, the raw pre-scan,
// a cap on every decoded stream (the cross-reference and object streams the
// reader inflates by itself included), every object stream checked once
// under that cap, and the page count; then the analysis of every page.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/document/page_analysis.h"
#include "engine/pdf/document/page_scan.h"
#include "engine/pdf/objects/pdf_objects.h"

namespace velmorin {

// The decoded-stream cap a document is opened with: `stream_bytes`, or for
// an encrypted document (when `document_elements` is set) twice
// `document_elements`, lowered to `stream_bytes` when that is smaller.
std::optional<std::uint64_t> stream_cap_for(const PdfImportOptions& options, bool encrypted);

// Opens the document in `bytes` under the options' limits; the first failure
// ends it: TooComplex naming file_bytes, a pre-scan limit, stream_bytes,
// object_stream_bytes or pages; Timeout once `deadline` passed (the pre-scan
// and the object-stream check look at it); Reader for what the reader cannot
// open.
// With `borrow_bytes` the document reads `bytes` in place (see PdfOpenOptions).
Result<PdfDocument, PdfImportError> load_pdf_with_limits(std::string_view bytes, const PdfImportOptions& options,
                                                         const ImportDeadline& deadline = std::nullopt,
                                                         bool borrow_bytes = false);

// An opened document with the analyses of its pages, in page order.
struct LoadedPdf {
  PdfDocument document;
  std::vector<PageScan> pages;
};

// Loads under the options, checks the budgets' deadline, then analyses every
// page with `analysis` under the budgets (its warnings are dropped). The
// deadline is the caller's, carried by the budgets.
Result<LoadedPdf, PdfImportError> load_and_analyze_pages(std::string_view bytes, const PdfImportOptions& options,
                                                         const PdfBudgets& budgets, PageAnalysis& analysis);

// load_and_analyze_pages with budgets made from the options here, so the
// time budget starts now.
Result<LoadedPdf, PdfImportError> analyze_pdf_bytes(std::string_view bytes, const PdfImportOptions& options,
                                                    PageAnalysis& analysis);

// The dictionary under `key` of `dictionary` (directly or through a
// reference), or nothing for any other value, a missing key or a reference
// that leads nowhere. No Parent chain is walked.
std::optional<PdfObject> resolve_dictionary_entry(const PdfObject& dictionary, std::string_view key);

// A stream's decoded bytes under `cap`; nothing when the cap is passed. When
// the filters cannot be applied, the stored bytes if they fit the cap, else
// nothing.
std::optional<PdfBytes> decompress_stream_limited(const PdfObject& stream, std::optional<std::uint64_t> cap);

}  // namespace velmorin
