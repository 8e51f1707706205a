#pragma once
// The seam between document loading and page analysis: the loader opens a
// document and hands it to a PageAnalysis, which reads every page into a
// PageScan. Tests use a double of their own.

#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/document/page_scan.h"
#include "engine/pdf/objects/pdf_objects.h"

namespace velmorin {

class PageAnalysis {
 public:
  virtual ~PageAnalysis() = default;

  // One PageScan per page, in page order, under the budgets; appends a
  // warning for each page whose content could not be read. Fails with the
  // page limits (TooComplex) and the deadline (Timeout).
  virtual Result<std::vector<PageScan>, PdfImportError> analyze_pdf_pages(const PdfDocument& document,
                                                                          const PdfBudgets& budgets,
                                                                          std::vector<std::string>& warnings) = 0;
};

}  // namespace velmorin
