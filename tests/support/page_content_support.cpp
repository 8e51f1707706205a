/*
 * Gives the content interpreter's tests their inputs: bare fonts, a run of raw content without a
 * document, and a one-page document around a content stream. The document route adds object bodies
 * to a RawPdf, which numbers them in order of adding, then opens the finished bytes with
 * PdfDocument.
 */
#include "tests/support/page_content_support.h"

#include <memory>
#include <stdexcept>

#include "tests/support/pdf_fixtures.h"

namespace velmorin::test_support {

pdf::SharedFont simple_font_without_widths() { return std::make_shared<const pdf::DecodedFont>(); }

pdf::SharedFont simple_font_with_widths(std::vector<float> widths) {
  auto font = std::make_shared<pdf::DecodedFont>();
  font->widths = std::move(widths);
  return font;
}

pdf::SharedFont composite_font_without_map() {
  auto font = std::make_shared<pdf::DecodedFont>();
  font->composite = true;
  font->code_bytes = 2;
  font->default_width = 0;  // no width: advance by half the size
  return font;
}

pdf::ContentState run_content(std::string_view content, const pdf::PageFontMap& fonts, const PdfBudgets& budgets) {
  pdf::ContentState state;
  state.budgets = budgets;
  state.fonts = fonts;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
  pdf::ContentOperationIter iter(pdf::content_body({bytes, content.size()}));
  pdf::interpret_content_stream(state, iter, pdf::ResourceDict{}, 0);
  return state;
}

std::string stream_object(std::string_view entries, std::string_view data) {
  // /Length counts the data alone, not the newline put between it and endstream.
  return "<< " + std::string(entries) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
         std::string(data) + "\nendstream";
}

PageDocument page_document(std::string_view content, std::string_view page_entries,
                           const std::vector<std::string>& objects) {
  RawPdf raw;
  // The bodies refer to each other by fixed numbers, so these four come first and in this order;
  // the caller's objects then start at 5.
  raw.add("<< /Type /Catalog /Pages 2 0 R >>");
  raw.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.add("<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + std::string(page_entries) + " >>");
  raw.add(stream_object("", content));
  for (const auto& object : objects) raw.add(object);
  auto opened = PdfDocument::open(raw.finish(), {});
  // Throwing here stops a test whose hand-written objects are malformed before it reads an empty
  // result.
  if (!opened) throw std::runtime_error("test document does not open");
  return {std::move(opened).value()};
}

}  // namespace velmorin::test_support
