// Whole pages through the content count and the iterator: content streams in
// the shapes that pattern PDFs are written in (a print driver, a design
// program, an office exporter, a chart generator), written into documents by
// qpdf's writer and decoded by the PDF object reader, tokenize to their end
// without a budget hit under the default budgets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/pdf/content/op_count.h"
#include "engine/pdf/objects/pdf_objects.h"
#include "tests/support/pdf_fixtures.h"

namespace velmorin::pdf {
namespace {

// `times` items of a page, each appended by `add`.
std::string repeated(std::size_t times, void (*add)(std::size_t, std::string&)) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) add(i, out);
  return out;
}

void print_driver(std::size_t i, std::string& out) {
  out += "q 0.12 0 0 -0.12 0 792 cm\nBT\n/F1 1 Tf\n66.67 0 0 -66.67 " + std::to_string(300 + i % 40 * 7) + " " +
         std::to_string(400 + i / 40 * 7) + " Tm\n<00" + std::to_string(41 + i % 9) + "> Tj\nET\nQ\n";
  out += "0 g\n" + std::to_string(i % 50) + ".5 10 5 5 re\nf*\n";
}

void design_program(std::size_t i, std::string& out) {
  out += "/Artifact <</Attached [/Top] /Type /Pagination>> BDC\n1 0 0 1 72 700 cm\n"
         "BT /T1_0 1 Tf 9 0 0 9 0 0 Tm [(C)-20(hart)10.5(s)]TJ ET\nEMC\n";
  out += "0.5 0.5 0.5 RG 0.25 w 0 0 m 100 " + std::to_string(i % 100) + " l S /GS0 gs /Fm0 Do\n";
}

void office_exporter(std::size_t i, std::string& out) {
  out += "%Page item " + std::to_string(i) + "\r\n";
  out += "BI /W 2 /H 2 /BPC 8 /CS /RGB ID abcdefghijkl EI\n";
  out += "q 100 0 0 50 0 0 cm /Im1 Do Q\n/TT0 1 Tf 12 0 0 12 72 720 Tm [(Hello)]TJ T* (World \\(2\\)) '\n";
}

void chart_generator(std::size_t i, std::string& out) {
  const std::string x = std::to_string(36 + i % 60 * 8), y = std::to_string(700 - i / 60 * 8);
  out += "0." + std::to_string(i % 10) + " 0.2 0.7 rg " + x + " " + y + " 8 8 re f\n";
  out += "BT /F2 6 Tf " + x + " " + y + " Td (" + static_cast<char>('A' + i % 26) + ") Tj ET\n";
}

struct ProducerCase {
  const char* producer;
  std::string content;
  bool object_streams;
};

TEST(ContentPagesTest, WrittenPagesTokenizeToTheirEndWithinTheDefaultBudgets) {
  const ProducerCase cases[] = {
      {"print driver", repeated(2000, print_driver), false},
      {"design program", repeated(2000, design_program), true},
      {"office exporter", repeated(2000, office_exporter), false},
      {"chart generator", repeated(4000, chart_generator), true},
  };
  const PdfImportOptions options = default_pdf_import_options();
  const PdfBudgets budgets = pdf_budgets_from_options(options);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.producer);
    test_support::PdfFixture fixture;
    fixture.page_contents = {c.content, c.content};
    fixture.object_streams = c.object_streams;
    auto document = PdfDocument::open(test_support::write_pdf(fixture), {.stream_cap = budgets.stream_bytes, .deadline = std::nullopt});
    ASSERT_TRUE(document.ok()) << document.error().message;
    std::uint64_t counted = 0;
    for (const PdfObject& page : document->pages()) {
      auto bytes = document->page_contents(page, budgets.page_content_bytes);
      ASSERT_TRUE(bytes.ok());
      auto scan = scan_content_operations(budgets, std::move(*bytes), 0);
      ASSERT_TRUE(scan.ok()) << scan.error().to_string();
      ASSERT_TRUE(scan->content.has_value());
      EXPECT_GT(scan->operations, 1000u);
      ContentOperationIter iter(*scan->content);
      std::uint64_t operations = 0;
      while (next_content_operation(iter)) ++operations;
      EXPECT_EQ(operations, scan->operations);
      EXPECT_EQ(iter.position(), scan->content->size());  // read to the end
      counted += operations;
    }
    EXPECT_EQ(document->page_count(), 2u);
    EXPECT_GT(counted, 2000u);
  }
}

}  // namespace
}  // namespace velmorin::pdf
