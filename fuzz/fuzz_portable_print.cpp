// Fuzzes the printable copies of a portable chart. Whatever chart the model
// reads, both copy styles must give an SVG that reads back as XML with one
// root element, no script and no character that XML 1.0 cannot hold, and an
// HTML document whose every page is such an SVG window; the chart's text can
// never become markup.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/portable/portable_chart.h"
#include "app/portable/portable_chart_print.h"
#include "app/portable/xml_document.h"

using velmorin::app::ChartCopyStyle;
using velmorin::app::kNoXmlNode;
using velmorin::app::PortableChart;
using velmorin::app::PortableChartError;
using velmorin::app::PortableChartPrint;
using velmorin::app::XmlDocument;
using velmorin::app::XmlNode;
using velmorin::app::XmlNodeKind;
using velmorin::app::XmlParseError;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// No control character but none at all (line breaks are references too), no U+FFFE or U+FFFF.
void checkCharacters(const QByteArray& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    check(c >= 0x20);
    if (c == 0xEF && i + 2 < text.size()) {
      check(!(static_cast<unsigned char>(text[i + 1]) == 0xBF && (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE));
    }
  }
}

// Reads an SVG fragment: one `svg` root, and no element named `script` anywhere.
void checkSvg(const QByteArray& text) {
  XmlDocument doc;
  try {
    doc = XmlDocument::parse(text, {1u << 28, 16});
  } catch (const XmlParseError&) {
    std::abort();
  }
  const XmlNode root = doc.rootElement();
  check(root != kNoXmlNode && doc.localName(root) == "svg");
  for (XmlNode n = doc.firstChild(root); n != kNoXmlNode;) {
    if (doc.kind(n) == XmlNodeKind::element) check(doc.localName(n) != "script");
    if (doc.firstChild(n) != kNoXmlNode) {
      n = doc.firstChild(n);
      continue;
    }
    while (n != root && doc.nextSibling(n) == kNoXmlNode) n = doc.parent(n);
    n = n == root ? kNoXmlNode : doc.nextSibling(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    const PortableChart chart = PortableChart::fromOxsUtf8(bytes);
    // Every page repeats the grid lines that cross it: keep the copies small.
    if (static_cast<long>(chart.width()) * chart.height() > 20'000) return 0;
    for (const ChartCopyStyle style : {ChartCopyStyle::color, ChartCopyStyle::blackAndWhite}) {
      const PortableChartPrint print(chart, style);
      const QByteArray svg = print.svgUtf8();
      checkCharacters(svg);
      checkSvg(svg);
      const QByteArray html = print.htmlUtf8();
      checkCharacters(html);
      check(!html.contains("<script"));
      const int pages = ((chart.width() + 49) / 50) * ((chart.height() + 69) / 70);
      qsizetype at = 0;
      for (int page = 0; page < pages; ++page) {
        at = html.indexOf("<svg class=\"chart\"", at);
        check(at >= 0);
        const qsizetype end = html.indexOf("</svg>", at);
        check(end > at);
        checkSvg(html.mid(at, end + 6 - at));
        at = end;
      }
      check(html.indexOf("<svg", at) < 0);
    }
  } catch (const PortableChartError&) {
    // Refusals are the model's; its own fuzz target checks them.
  }
  return 0;
}
