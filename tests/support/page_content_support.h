#pragma once
// Support for the content interpreter's tests, benchmark and fuzz target:
// content run on an interpreter state without a document, and one-page
// documents laid by hand around a content stream.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pdf/interpreter/interpreter.h"
#include "engine/pdf/objects/pdf_objects.h"

namespace velmorin::test_support {

// Fonts for content run without a document.
pdf::SharedFont simple_font_without_widths();
pdf::SharedFont simple_font_with_widths(std::vector<float> widths);
pdf::SharedFont composite_font_without_map();

// The images' dominant colour, the same for every image; counts its calls.
class FixedImageColours : public pdf::ImageColourSource {
 public:
  explicit FixedImageColours(std::optional<pdf::Rgb8> colour) : m_colour(colour) {}
  std::optional<pdf::Rgb8> image_xobject_colours(const PdfObject&, std::uint64_t byte_limit) override {
    ++calls;
    last_limit = byte_limit;
    return m_colour;
  }
  int calls = 0;
  std::uint64_t last_limit = 0;

 private:
  std::optional<pdf::Rgb8> m_colour;
};

// Runs `content` at depth 0 with an empty resources dictionary, the given
// fonts and budgets, under the identity matrix.
pdf::ContentState run_content(std::string_view content, const pdf::PageFontMap& fonts = {},
                              const PdfBudgets& budgets = {});

// "<< entries /Length n >>\nstream\n<data>\nendstream".
std::string stream_object(std::string_view entries, std::string_view data);

// A one-page document: catalog 1, pages 2, page 3 ("/Type /Page /Parent 2 0
// R /Contents 4 0 R" and `page_entries`), the content stream 4, then
// `objects` from 5.
struct PageDocument {
  PdfDocument document;
  PdfObjectId page{3, 0};
};
PageDocument page_document(std::string_view content, std::string_view page_entries,
                           const std::vector<std::string>& objects = {});

}  // namespace velmorin::test_support
