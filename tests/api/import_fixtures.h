#pragma once
// Fixtures of the chart API tests that install the importer doubles
// (tests/support/importer_doubles.h) for one test and take them out
// afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api_test_support.h"
#include "engine/import/image_recogniser.h"
#include "engine/import/pdf_importer.h"
#include "tests/support/importer_doubles.h"

namespace velmorin::apitest {

// Installs the two doubles for one test, and takes them out afterwards (no
// PDF importer is left; the image recogniser's stand-in answers again).
class WithImportDoubles : public ::testing::Test {
 protected:
  void SetUp() override {
    pdf = std::make_shared<PdfImporterDouble>();
    image = std::make_shared<ImageRecogniserDouble>();
    set_pdf_importer(pdf);
    set_image_recogniser(image);
  }
  void TearDown() override {
    set_pdf_importer(nullptr);
    set_image_recogniser(nullptr);
  }

  // A source file with some bytes of its own.
  std::string source(const std::string& name, const std::string& bytes = "%PDF-1.7 test") {
    const std::string path = dir.file(name);
    write_bytes(path, bytes);
    return path;
  }

  std::shared_ptr<PdfImporterDouble> pdf;
  std::shared_ptr<ImageRecogniserDouble> image;
  ScratchDir dir;
};

// The doubles answering with plain charts of one stitch: 3 x 2 from a PDF,
// 4 x 4 from a picture.
class WithFakeImporters : public WithImportDoubles {
 protected:
  void SetUp() override {
    WithImportDoubles::SetUp();
    pdf->chart = one_stitch_chart(3, 2);
    image->chart = one_stitch_chart(4, 4);
  }

  static Chart one_stitch_chart(std::uint32_t cols, std::uint32_t rows) {
    Chart chart = blank_chart(cols, rows);
    chart.fullstitches.stitch = {full(0, 0, 1)};
    return chart;
  }
};

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace velmorin::apitest
