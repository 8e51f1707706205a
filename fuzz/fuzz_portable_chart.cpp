// Fuzzes the application's XML document reader and the portable chart model
// on top of it. Whatever reads must write the same text whether the writer
// copies what was read or writes every node again, and must read back to the
// same text; a chart's identity must be its definition (written, read again,
// every `marked` attribute removed, written, hashed); edits chosen by the
// last input bytes must leave a chart that writes and reads again. Refusals
// must carry a finished sentence.

#include <QByteArray>
#include <QCryptographicHash>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/portable/portable_chart.h"
#include "app/portable/xml_document.h"

using velmorin::app::kNoXmlNode;
using velmorin::app::PortableChart;
using velmorin::app::PortableChartError;
using velmorin::app::PortableKind;
using velmorin::app::XmlDocument;
using velmorin::app::XmlNode;
using velmorin::app::XmlNodeKind;
using velmorin::app::XmlParseError;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void checkMessage(const char* message) {
  const QByteArray text(message);
  check(!text.isEmpty() && text.endsWith('.'));
}

// The text of the document, which must read back and write the same again.
QByteArray writtenStably(const XmlDocument& doc) {
  const QByteArray text = doc.write();
  check(doc.writeRewritten() == text);
  const XmlDocument again = XmlDocument::parse(text, {1u << 24, 256});
  check(again.write() == text);
  return text;
}

QString identityByDefinition(const QByteArray& text) {
  XmlDocument doc = XmlDocument::parse(text, {1u << 24, 256});
  const auto marked = doc.intern("marked");
  std::vector<XmlNode> pending{doc.documentNode()};
  while (!pending.empty()) {
    const XmlNode node = pending.back();
    pending.pop_back();
    if (doc.kind(node) == XmlNodeKind::element) doc.removeAttribute(node, marked);
    for (XmlNode child = doc.firstChild(node); child != kNoXmlNode; child = doc.nextSibling(child)) {
      pending.push_back(child);
    }
  }
  return QString::fromLatin1(QCryptographicHash::hash(doc.write(), QCryptographicHash::Sha256).toHex());
}

// Edits picked by `bytes`, each checked; stops at the first refusal.
void edit(PortableChart& chart, const std::uint8_t* bytes, std::size_t count) {
  const int w = chart.width();
  const int h = chart.height();
  for (std::size_t i = 0; i + 4 <= count; i += 4) {
    const int op = bytes[i] % 7;
    const int column = bytes[i + 1] % (w + 1);
    const int row = bytes[i + 2] % (h + 1);
    const int colour = bytes[i + 3] % 4;
    try {
      switch (op) {
        case 0: chart.paintCells({row * w + column}, colour, bytes[i] & 8); break;
        case 1: chart.floodFill(column, row, colour); break;
        case 2: chart.addDetail(PortableKind::part, column, row, column, row, colour, bytes[i + 3] % 6, {}); break;
        case 3: chart.addDetail(PortableKind::back, column, row, (column + 2) % w, row, colour, 1, {}); break;
        case 4: chart.addDetail(PortableKind::ornament, column, row, column, row, colour, bytes[i + 3] % 5,
                                bytes[i] & 8 ? QStringLiteral("quarter") : QStringLiteral("knot"));
          break;
        case 5: chart.markArea(column, row, bytes[i + 3] % (w + 1), 0, bytes[i] & 8, colour ? std::optional(colour) : std::nullopt); break;
        case 6: chart.addColor(QStringLiteral("DMC 1"), QStringLiteral("a\"b"), QStringLiteral("a1b2c3"), {}); break;
      }
    } catch (const PortableChartError& error) {
      checkMessage(error.what());
      return;
    }
    const QByteArray text = writtenStably(chart.document());
    check(PortableChart::fromOxsUtf8(text).oxsUtf8() == text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  XmlDocument doc;
  try {
    doc = XmlDocument::parse(bytes, {1u << 24, 256});
  } catch (const XmlParseError& error) {
    checkMessage(error.what());
    return 0;
  }
  check(writtenStably(doc) == doc.write());

  try {
    PortableChart chart = PortableChart::fromOxsUtf8(bytes);
    const QByteArray text = chart.oxsUtf8();
    check(text == doc.write());
    check(chart.identity() == identityByDefinition(text));
    const QByteArray backup = chart.progressBackup();
    PortableChart copy = PortableChart::fromOxsUtf8(text);
    try {
      copy.restoreProgress(backup);
    } catch (const PortableChartError&) {
      std::abort();  // a chart's own backup always fits its copy
    }
    check(copy.completed() == chart.completed());
    (void)chart.paletteEntries();
    (void)chart.suppliesEntries();
    (void)chart.nextUnfinished(std::nullopt, 0, chart.marks().empty() ? kNoXmlNode : chart.marks().back().element());
    // Edits on small charts only: a fill examines up to a million cells.
    if (static_cast<long>(chart.width()) * chart.height() <= 4096 && size >= 16) {
      edit(chart, data + size - 16, 16);
      check(chart.identity() == identityByDefinition(chart.oxsUtf8()));
    }
  } catch (const PortableChartError& error) {
    checkMessage(error.what());
  }
  return 0;
}
