#pragma once

#include "app/util/text_units.h"
// Printable copies of a portable chart: a standalone SVG document of the whole
// chart (title block, stitches, grid, thread key, notes) and a printable HTML
// document that cuts that SVG into pages of 50 columns by 70 rows, each page
// an inline SVG window at the same scale, followed by the thread key.
//
// Every colour but the cloth gets a printed symbol that is unique within the
// copy; the chart itself is never changed. Every text taken from the chart is
// escaped, so a chart's text never becomes markup or script in the copy.
// Real numbers are written in the shortest decimal form that reads back to
// the same value, always with a fractional part ("40.0"); whole-number
// quantities as plain integers. QtCore only.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <string_view>

#include "app/portable/portable_chart.h"

namespace velmorin::app {

enum class ChartCopyStyle : std::uint8_t { color, blackAndWhite };

class PortableChartPrint {
 public:
  // One chart cell in SVG user units.
  static constexpr int kCellUnits = 20;
  // One page of the HTML document, in cells.
  static constexpr int kPageColumns = 50;
  static constexpr int kPageRows = 70;

  // Reads `chart` (which must outlive the copy) when a document is asked
  // for; make a new copy for every print so that it shows the chart as it is.
  PortableChartPrint(const PortableChart& chart, ChartCopyStyle style);
  ~PortableChartPrint();
  PortableChartPrint(const PortableChartPrint&) = delete;
  PortableChartPrint& operator=(const PortableChartPrint&) = delete;

  // "Color" or "Black and white".
  QString styleLabel() const;

  // The standalone SVG document, without line breaks or XML declaration.
  QString svg() const;
  QByteArray svgUtf8() const;
  // The printable HTML document (without the print button's script).
  QString html() const;
  QByteArray htmlUtf8() const;

  // The printed symbol of a palette index: the stored one when it is set and
  // no other colour has it, else a free letter or digit, else "P<index>".
  // An index outside the palette gives its decimal text, the cloth nothing.
  QString symbol(int index) const;
  // Whether some colour prints another symbol than the one it stores.
  bool hasSymbolAliases() const;
  // The thread key text of one palette row.
  QString keyLabel(const PaletteEntry& entry) const;
  // The lines printed under the key.
  QStringList notes() const;

  // "#000000" or "#FFFFFF", whichever contrasts more with a six-digit colour
  // (WCAG 2.0 relative luminance); throws std::invalid_argument otherwise.
  static QString contrast(const QString& hex);
  // The text with "&", "<", ">" and the double quote as entities; tab, line
  // feed and carriage return as character references; other characters that
  // XML 1.0 cannot hold as U+FFFD.
  static QString escape(const QString& text);

 private:
  struct Symbols;
  struct Builder;
  const Symbols& symbols() const;

  const PortableChart& m_chart;
  ChartCopyStyle m_style;
  mutable std::unique_ptr<Symbols> m_symbols;
};

}  // namespace velmorin::app
