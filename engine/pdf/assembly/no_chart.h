#pragma once
// The result of a PDF in which no chart was found, and the document's title
// and author.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/chart.h"
#include "engine/pdf/document/page_scan.h"
#include "engine/pdf/objects/pdf_objects.h"

namespace velmorin::pdf {

// A 0 x 0 chart with an empty palette whose copyright says why no chart was
// found: lattices were found but no chart was built, or no page had one.
Chart no_chart_message(const std::vector<PageScan>& pages);

// A chart's source note with a leading no-chart message replaced by the
// plain "Auto-extracted from PDF": for a chart that was read after all (from
// picture tiles), the refusal must not become its saved note. The findings
// appended after the message (" · ...") stay. Other notes come back as given.
std::string without_no_chart_message(std::string note);

// The document information texts; empty where the document gives none.
struct DocumentInfo {
  std::string title;
  std::string author;
  std::string subject;
  std::string creator;
  std::string producer;
};

// The trailer's Info dictionary read as texts; any damage only leaves texts
// empty.
DocumentInfo read_pdf_info(const PdfDocument& document);

// One text string of an Info dictionary as UTF-8: UTF-16 (with its byte order
// mark, language escapes removed), UTF-8 with its mark, else PDFDocEncoding.
// Nothing for a missing key or a value that is not a direct string.
std::optional<std::string> read_info_text(const PdfObject& info, std::string_view key);

// The string bytes decoded as read_info_text does.
std::string decode_pdf_text_string(std::string_view bytes);

// Copies the info's title and author into the chart where they are not empty.
void apply_pdf_title_author(Chart& chart, const DocumentInfo& info);

}  // namespace velmorin::pdf
