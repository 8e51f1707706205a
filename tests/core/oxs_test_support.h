#pragma once
// Helpers shared by the OXS tests: small charts around a fragment, the written
// body of a chart, and the error text of a failed read.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/core/oxs.h"

namespace velmorin::test_support {

inline constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

inline constexpr std::string_view kMinimalBody =
    "<chart><format/><properties oxs_version=\"1.0\" software=\"\" software_version=\"\" chartwidth=\"0\" "
    "chartheight=\"0\" charttitle=\"\" author=\"\" copyright=\"\" stitchesperinch=\"0\" palettecount=\"0\"/>"
    "<palette/><fullstitches/></chart>";

// A readable chart with `children` after its properties and palette.
inline std::string chart_with(std::string_view children) {
  return "<chart><properties/><palette/>" + std::string(children) + "</chart>";
}

// The text after "OXS XML error: " of a read that must fail.
inline std::string read_error(std::string_view text) {
  auto chart = parse_oxs(text);
  if (chart) return "<read without error>";
  EXPECT_EQ(chart.error().kind, OxsError::Kind::Xml);
  const std::string shown = chart.error().to_string();
  const std::string_view prefix = "OXS XML error: ";
  EXPECT_EQ(shown.substr(0, prefix.size()), prefix);
  return chart.error().message;
}

// The chart read from `text`; fails the test when the read fails.
inline Chart read(std::string_view text) {
  auto chart = parse_oxs(text);
  if (!chart) {
    ADD_FAILURE() << "read failed: " << chart.error().to_string() << "\n in: " << text;
    return Chart{};
  }
  return std::move(chart).value();
}

// The written document without its declaration line.
inline std::string written_body(const Chart& chart) {
  auto text = write_oxs_string(chart);
  if (!text) {
    ADD_FAILURE() << "write failed: " << text.error().to_string();
    return {};
  }
  EXPECT_EQ(text->substr(0, kDeclaration.size()), kDeclaration);
  return text->substr(kDeclaration.size());
}

// Reads `text` and writes the chart back; the body of the written document.
inline std::string rewritten(std::string_view text) { return written_body(read(text)); }

}  // namespace velmorin::test_support
