#pragma once
// The application's own model of one OXS chart, for portable projects. The
// parsed XML document is the single source of truth: edits and progress
// change its elements and attributes in place, so everything the model does
// not know survives when the chart is written back. Beside it the model keeps
// three indices read from the document: the palette by index, the marks
// (stitch-like elements) and the marks by cell.
//
// A cell number is row × width + column, counted from 0 at the top left.
// Every refusal is a PortableChartError whose message is a finished sentence
// for the stitcher. The model never calls the engine and writes no files.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "app/bridge/bridge_records.h"
#include "app/portable/xml_document.h"

namespace velmorin::app {

// A chart that cannot be read, an edit or a backup that is refused.
class PortableChartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class PortableKind : std::uint8_t { full, part, back, ornament };

namespace detail {
struct PortableChartData;
}

// One stitch-like element of a chart's document.
class PortableMark {
 public:
  XmlNode element() const { return m_element; }
  PortableKind kind() const { return m_kind; }
  // The first point: a full or part stitch's top-left corner as written, a
  // point on the chart for back stitches and ornaments.
  double x() const { return m_x; }
  double y() const { return m_y; }
  // The second point of a back stitch; the first point for the other kinds.
  double x2() const { return m_x2; }
  double y2() const { return m_y2; }
  // The palette indices the mark uses: non-zero, without repeats, never empty.
  std::span<const int> indices() const { return {m_indices, m_indexCount}; }
  // The `direction` attribute; 1 when absent or unreadable.
  int direction() const;
  // Whether the `marked` attribute is "1" or "true", in any case.
  bool marked() const;
  // Whether the mark uses `colour` (always, without a colour).
  bool matches(std::optional<int> colour) const;

 private:
  friend struct detail::PortableChartData;
  friend class PortableChart;

  const detail::PortableChartData* m_data = nullptr;
  double m_x = 0, m_y = 0, m_x2 = 0, m_y2 = 0;
  XmlNode m_element = kNoXmlNode;
  int m_cell = 0;
  int m_indices[2] = {0, 0};
  std::uint8_t m_indexCount = 0;
  PortableKind m_kind = PortableKind::full;
};

class PortableChart {
 public:
  // The largest chart text read, in UTF-8 bytes.
  static constexpr qsizetype kMaxTextBytes = 52'428'800;
  static constexpr int kMaxSide = 8192;
  // The most cells one fill may examine.
  static constexpr int kMaxFillCells = 1'000'000;

  static PortableChart fromOxs(const QString& text);
  static PortableChart fromOxsUtf8(const QByteArray& utf8);
  // A new chart with the cloth and one black thread, no stitches.
  static PortableChart blank(int width, int height, const QString& title);

  PortableChart(PortableChart&&) noexcept;
  PortableChart& operator=(PortableChart&&) noexcept;
  ~PortableChart();

  // The document as OXS text: what was read, in order, with the changes.
  QString oxs() const;
  QByteArray oxsUtf8() const;

  XmlDocument& document();
  const XmlDocument& document() const;
  XmlNode properties() const;
  int width() const;
  int height() const;
  // `charttitle` trimmed, "Untitled chart" when empty; `author` and `copyright` as written.
  QString title() const;
  QString author() const;
  QString copyright() const;

  // Palette indices in document order, and the `palette_item` of one (kNoXmlNode when absent).
  QList<int> paletteIndices() const;
  XmlNode paletteItem(int index) const;

  // Full, part, back stitches and ornaments, each group in document order.
  // Marks (and the pointers at() and nextUnfinished() give) last until the
  // next edit reads the document again; progress changes keep them.
  const std::vector<PortableMark>& marks() const;
  // Positions in marks() of the marks filed under a cell, in marks() order.
  std::span<const std::uint32_t> marksInCell(int cell) const;
  int cellOf(const PortableMark& mark) const;
  // The marks of one cell that use `colour` (all without one); empty off the chart.
  QList<const PortableMark*> at(int column, int row, std::optional<int> colour = std::nullopt) const;

  // One row per palette colour but the cloth (index 0), with its stitch and marked counts.
  QList<PaletteEntry> paletteEntries() const;
  // The thread checklist: blended colours split into one row per thread, rows numbered from 1.
  QList<PaletteEntry> suppliesEntries() const;

  // Editing; each change ends by reading the document again. A refused edit
  // that had begun leaves the chart to be restored from its earlier text.

  // Appends a colour (`color` six hexadecimal digits) and returns its index.
  int addColor(const QString& number, const QString& name, const QString& color, const QString& symbol);
  // Paints the cells (in order, repeats ignored) with `colour`, or erases their full stitches.
  void paintCells(const QList<int>& cells, int colour, bool erase);
  // Fills the 4-connected area of like full stitches (or empty cells) around a cell.
  void floodFill(int column, int row, int colour);
  // Adds a part stitch, back stitch (to the end cell) or ornament ("knot",
  // "bead" or "quarter") unless an equal one is there.
  void addDetail(PortableKind kind, int column, int row, int endColumn, int endRow, int colour, int direction,
                 const QString& objectType);

  // Progress.

  int completed() const;
  // Sets or clears the flags of the marks inside the rectangle (corners in
  // any order), optionally only those using `colour`; returns how many changed.
  int markArea(int column1, int row1, int column2, int row2, bool mark, std::optional<int> colour = std::nullopt);
  // Writes "1" or "0" into the mark's `marked` attribute.
  void setMarked(const PortableMark& mark, bool marked);
  // The next mark not yet complete after `current` (by cell), or after the
  // cursor cell; nullptr when there is none.
  const PortableMark* nextUnfinished(std::optional<int> colour = std::nullopt, std::optional<int> cursor = std::nullopt,
                                     std::optional<XmlNode> current = std::nullopt) const;
  // SHA-256 of the text without any `marked` attribute, in lower-case hexadecimal.
  QString identity() const;
  // The progress flags as compact JSON (format "velmorin-progress").
  QByteArray progressBackup() const;
  // Applies a progress backup of this chart; checks everything before the first flag is written.
  void restoreProgress(const QByteArray& text);

 private:
  explicit PortableChart(std::unique_ptr<detail::PortableChartData> data);

  std::unique_ptr<detail::PortableChartData> d;
};

}  // namespace velmorin::app
