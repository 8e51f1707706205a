// The chart viewer's pure rules: geometry, cell sizes, zoom, cursor, labels,
// clusters, edit messages, the undo history's bounds, the quick wheel's
// layout and the colour text reader.

#include <QtTest>

#include <cmath>

#include "app/controllers/chart_view_model.h"
#include "app/controllers/counts.h"
#include "app/controllers/error_messages.h"
#include "app/controllers/known_stitches.h"
#include "app/documents/undo_history.h"
#include "app/widgets/cell_inspector.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/quick_wheel.h"
#include "support/app_suites.h"

using namespace velmorin::app;

namespace {

// An edit for the history's bounds: a label and the size of its copy.
class SizedEdit : public UndoableEdit {
 public:
  SizedEdit(const QString& label, qint64 bytes) : UndoableEdit(label), m_bytes(bytes) {}
  // The size is only claimed, never allocated, so a test can pass a limit of many MiB at no cost.
  qint64 snapshotBytes() const override { return m_bytes; }
  // Label and size are all the state there is, so rebuilding from them gives a full copy.
  std::unique_ptr<UndoableEdit> clone() const override { return std::make_unique<SizedEdit>(text(), m_bytes); }
  void undo() override {}

 protected:
  void remake() override {}

 private:
  qint64 m_bytes;
};

// Index 0 is the oldest edit, so the labels come out oldest first.
QStringList labelsOf(const UndoHistory& history) {
  QStringList labels;
  for (int i = 0; i < history.size(); ++i) labels << history.edit(i)->text();
  return labels;
}

// Fills just the part of a PNG that holds its size: width at offset 16 and height at offset 20,
// each four bytes, most significant first. The signature and chunk name stay zero. A width of 640
// (0x280) gives the bytes 00 00 02 80.
QByteArray pngHeader(quint32 width, quint32 height) {
  QByteArray bytes(24, '\0');
  for (int i = 0; i < 4; ++i) {
    bytes[16 + i] = char((width >> (24 - 8 * i)) & 0xff);
    bytes[20 + i] = char((height >> (24 - 8 * i)) & 0xff);
  }
  return bytes;
}

}  // namespace

class ChartViewModelTest : public QObject {
  Q_OBJECT

 private slots:
  void titlesFallBackToTheFileName() {
    const struct {
      const char* title;
      const char* shown;
    } cases[] = {
        {"Rose Garden", "Rose Garden"},
        {"  Rose  ", "Rose"},
        {"", "rose-garden"},
        {"document", "rose-garden"},
        {"Untitled-1", "rose-garden"},
        {"untitled document", "rose-garden"},
        {"Microsoft Word - roses.docx", "rose-garden"},
        {"roses_final.pdf", "rose-garden"},
        {"Documents of the Rose", "Documents of the Rose"},
        {"Untitled Garden", "Untitled Garden"},
    };
    // The fallback is the file name without folder and extension. Placeholder titles, a word
    // processor's prefix and titles that are file names trigger it; merely starting with
    // "Document" or "Untitled" does not, as the last two cases show.
    for (const auto& c : cases) {
      QCOMPARE(chartDisplayTitle(QString::fromUtf8(c.title), QStringLiteral("/charts/rose-garden.pdf")),
               QString::fromUtf8(c.shown));
    }
    // Without a path the title stays as it is.
    QCOMPARE(chartDisplayTitle(QStringLiteral("document"), std::nullopt), QStringLiteral("document"));
  }

  void inspectorCountsFromOneAndListsTheOwnThreadFirst() {
    QCOMPARE(cellInspectorTitle(0, 0), QStringLiteral("Column 1 · Row 1"));
    QCOMPARE(cellInspectorTitle(4, 11), QStringLiteral("Column 5 · Row 12"));
    const BrandCodeInfo blanc(QStringLiteral("Blanc"), QStringLiteral("White"), QStringLiteral("FCFCFF"));
    const BrandCodeInfo white(QStringLiteral("White"), QStringLiteral("White"), QStringLiteral("FCFCFF"));
    const BrandCodeInfo b5200(QStringLiteral("B5200"), QStringLiteral("Snow White"), QStringLiteral("FFFFFF"));
    // The thread name is "White" whatever the number. That is also the code of one entry, so a
    // match by name instead of number would bring the wrong entry to the front.
    auto inspection = [&](QString number) {
      return CellInspection(0u, 0u, true, 1u, number, QStringLiteral("White"), QStringLiteral("FFFFFF"),
                            SharedList<BrandCodeInfo>(QList<BrandCodeInfo>{blanc, white, b5200}));
    };
    auto codes = [](const QList<BrandCodeInfo>& list) {
      QStringList out;
      for (const BrandCodeInfo& each : list) out << each.code();
      return out;
    };
    // The brand prefix is ignored when matching, so "DMC B5200" finds "B5200". Only that entry
    // moves; the other two keep their order.
    QCOMPARE(codes(nearestOwnThreadFirst(inspection(QStringLiteral("DMC B5200")), QStringLiteral("DMC"))),
             (QStringList{"B5200", "Blanc", "White"}));
    // The number also matches without a brand and in another letter case.
    QCOMPARE(codes(nearestOwnThreadFirst(inspection(QStringLiteral("b5200")), QStringLiteral("DMC"))),
             (QStringList{"B5200", "Blanc", "White"}));
    // A thread not among the nearest leaves the list as the engine gave it.
    QCOMPARE(codes(nearestOwnThreadFirst(inspection(QStringLiteral("DMC 310")), QStringLiteral("DMC"))),
             (QStringList{"Blanc", "White", "B5200"}));
  }

  void quickWheelLabelsReadOnTheirFill() {
    // WCAG contrast of two opaque colours.
    auto luminance = [](const QColor& c) {
      // Undoes the sRGB transfer curve, since luminance is a weighted sum of linear light and not
      // of the stored channel values.
      auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
      return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    auto contrast = [&](const QColor& a, const QColor& b) {
      const double la = luminance(a), lb = luminance(b);
      // The ratio runs from 1 for equal colours to 1.05 / 0.05 = 21 for black and white; the 0.05
      // also keeps the divisor above zero.
      return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    const QColor surfaces[] = {QColor(0xE6, 0xE0, 0xE9), QColor(0x36, 0x34, 0x3B)};
    const QColor threads[] = {QColor(0, 0, 0), QColor(0xC7, 0x2B, 0x3B), QColor(0x05, 0x65, 0x2E),
                              QColor(0xFF, 0xFF, 0xFF), QColor(0xFF, 0xE0, 0x40), QColor(0x13, 0x47, 0x7D)};
    for (const QColor& surface : surfaces) {
      // Taken by value because the loop body changes the alpha.
      for (QColor thread : threads) {
        thread.setAlphaF(0.35f);
        // Contrast is defined for opaque colours, so the 35% thread is first blended onto the
        // surface. Black on the light surface turns its red from 230 into about 150, a mid tone
        // that is hard for either ink.
        const QColor fill = composedOver(thread, surface);
        // The better of the two inks; even a mid grey fill keeps 4:1.
        const QColor ink = readableInkOn(fill);
        // Picks the ink that was not chosen. This relies on readableInkOn returning either white
        // or this near-black; a new ink colour there must be changed here too.
        const QColor other = ink == QColor(Qt::white) ? QColor(0x1C, 0x1B, 0x1F) : QColor(Qt::white);
        QVERIFY2(contrast(ink, fill) >= contrast(other, fill) && contrast(ink, fill) >= 4.0, qPrintable(fill.name()));
      }
    }
  }

  void cellSizesFollowTheBudget() {
    struct Case {
      qint64 columns, rows;
      int initial, ceiling;
    } cases[] = {
        {100, 100, 20, 54},     // 4,000,000 pixels at 20; 54 is the largest within 30,000,000
        {1000, 1000, 4, 5},     // the floor of 4 applies although 16,000,000 exceed the budget
        {0, 10, 20, 60},        // no cells: the largest size
        {10, 0, 20, 60},
        {200, 200, 17, 27},     // 27 x 27 x 40,000 = 29,160,000 fits; 28 does not
        {5000, 5000, 4, 4},
        {1, 1, 20, 60},
    };
    // Pixels are columns x rows x size squared. For 100 x 100 cells, 54 gives 29,160,000 and 55
    // gives 30,250,000, which is over the ceiling's budget. The first size has a smaller budget:
    // for 200 x 200 cells, 17 gives 11,560,000 and is taken, while 18 would give 12,960,000. Tiny
    // charts stop at 20 and 60, and 5000 x 5000 stays at 4 although that is far over both budgets.
    for (const Case& c : cases) {
      QCOMPARE(initialCellSize(c.columns, c.rows), c.initial);
      QCOMPARE(maxCellSizeFor(c.columns, c.rows), c.ceiling);
    }
    // A size of 3 would need 900 pixels and 4 needs 1,600, yet the answer is 4: the lower bound
    // wins over the limit of 1,000.
    QCOMPARE(largestCellWithin(10, 10, 3, 1000), 4);
  }

  void aLargeChartShowsFirstAtTheSizeOfTheView() {
    struct Case {
      qint64 columns, rows;
      int cellSize;
      std::optional<QSize> view;
      int first;
    } cases[] = {
        {200, 250, 15, QSize(900, 700), 4},     // shown at 2.8 pixels a cell: the floor of 4
        {200, 250, 15, QSize(2400, 3000), 15},  // 12 a cell would fill the view: not worth a second drawing
        {200, 250, 15, QSize(1400, 1500), 6},   // 6 a cell, then 15
        {100, 100, 20, QSize(900, 700), 7},
        {50, 50, 20, QSize(900, 700), 20},      // the view shows the preview nearly whole
        {200, 250, 15, std::nullopt, 15},       // no view known yet
        {200, 250, 15, QSize(0, 700), 15},
        {0, 250, 20, QSize(900, 700), 20},
    };
    // The size that fits the view is the smaller of width / columns and height / rows. For 200 x
    // 250 cells in 900 x 700 that is min(4.5, 2.8) = 2.8, raised to 4. A fit of 6 against a cell
    // size of 15 is used, but 14 against 20 is not, because the saving is too small. With no view,
    // an empty view or no columns there is no fit to work out, and the given size is returned.
    for (const Case& c : cases) QCOMPARE(firstPreviewCellSize(c.columns, c.rows, c.cellSize, c.view), c.first);
  }

  void fittedRectAndHitTest() {
    // A 200 x 100 image in a 400 x 400 viewport: full width, centred vertically.
    const auto fitted = fittedImageRect(QSizeF(400, 400), 200, 100);
    QVERIFY(fitted);
    QCOMPARE(*fitted, QRectF(0, 100, 400, 200));
    // A missing image size, an empty viewport or a zero-sized image gives no rectangle, so callers
    // must handle the empty result.
    QVERIFY(!fittedImageRect(QSizeF(400, 400), std::nullopt, 100));
    QVERIFY(!fittedImageRect(QSizeF(0, 400), 200, 100));
    QVERIFY(!fittedImageRect(QSizeF(400, 400), 0, 100));

    struct Case {
      QPointF point;
      std::optional<Cell> cell;
    } cases[] = {
        {{0, 100}, Cell{0, 0}},        // left and top edges are inside
        {{399.9, 299.9}, Cell{9, 4}},  // last cell
        {{400, 150}, std::nullopt},    // right edge is outside
        {{10, 300}, std::nullopt},     // bottom edge is outside
        {{10, 50}, std::nullopt},      // the border above the image
        {{200, 200}, Cell{5, 2}},
    };
    for (const Case& c : cases) {
      // The fitted image is 400 x 200 starting at y = 100, so each of the 10 x 5 cells is 40 x 40.
      // The point (200, 200) gives column 200 / 40 = 5 and row (200 - 100) / 40 = 2.5, cut down to
      // 2.
      QCOMPARE(hitTestCell(QSizeF(400, 400), 10, 5, c.point, 200, 100), c.cell);
    }
    // The point lies on the image, but with no columns there is no cell to name.
    QVERIFY((hitTestCell(QSizeF(400, 400), 0, 5, QPointF(10, 150), 200, 100)) == (std::nullopt));
  }

  void pngSizeFromTheHeader() {
    QVERIFY((decodePngSize(pngHeader(640, 480))) == (QSize(640, 480)));
    // The height's last byte is at offset 23, so 24 bytes are the least that hold the size, and 23
    // must give nothing.
    QVERIFY((decodePngSize(pngHeader(640, 480).left(23))) == (std::nullopt));
  }

  void zoomCeiling() {
    // With 500 columns across 1000 a cell is 2 wide at scale 1, and scale 18 makes it 36. The same
    // 36 would take 1.8 for 50 columns and 360 for 10,000, so those two cases land on the bounds
    // of 8 and 40.
    QCOMPARE(maxViewerScale(QSizeF(1000, 1000), 500, 1000, 1000), 18.0);
    QCOMPARE(maxViewerScale(QSizeF(1000, 1000), 50, 1000, 1000), 8.0);
    QCOMPARE(maxViewerScale(QSizeF(1000, 1000), 10000, 1000, 1000), 40.0);
    // Without a viewport or without columns no cell width can be worked out, and the lower bound
    // of 8 is the answer.
    QCOMPARE(maxViewerScale(std::nullopt, 50, 1000, 1000), 8.0);
    QCOMPARE(maxViewerScale(QSizeF(1000, 1000), 0, 1000, 1000), 8.0);
  }

  void focusOnCells() {
    // The whole chart: scale 1, no offset.
    const auto whole = viewerFocusOnCells(QSizeF(1000, 1000), 100, 100, 1000, 1000, {0, 0, 99, 99}, 18);
    QVERIFY(whole);
    QCOMPARE(whole->scale, 1.0);
    QCOMPARE(whole->offset, QPointF(0, 0));
    // One cell of a large chart: the ceiling.
    const auto one = viewerFocusOnCells(QSizeF(1000, 1000), 500, 500, 1000, 1000, {250, 250, 250, 250}, 18);
    QVERIFY(one);
    QCOMPARE(one->scale, 18.0);
    // At scale 18 the image is 18,000 wide in a view of 1000. An offset from -17,000 to 0 keeps it
    // covering the view, with no empty strip at either side.
    QVERIFY(one->offset.x() <= 0 && one->offset.x() >= 1000 * (1 - 18.0));
    QVERIFY(!viewerFocusOnCells(QSizeF(1000, 1000), 500, 500, std::nullopt, 1000, {0, 0, 1, 1}, 18));
  }

  void gridCursorMoves() {
    // Without a cursor the first move places it on the first cell and ignores the direction;
    // otherwise the key press would skip a cell.
    QVERIFY((moveGridCursor(std::nullopt, 1, 0, 10, 10)) == (Cell{0, 0}));
    QVERIFY((moveGridCursor(Cell{0, 0}, -1, 0, 10, 10)) == (Cell{0, 0}));
    // Each axis is limited on its own: the column is already at 9 and stays, while the row still
    // moves from 3 to 4.
    QVERIFY((moveGridCursor(Cell{9, 3}, 1, 1, 10, 10)) == (Cell{9, 4}));
    QVERIFY((moveGridCursor(Cell{2, 9}, 0, 1, 10, 10)) == (Cell{2, 9}));
    // A grid without columns has no cell to stand on, so even an existing cursor is given up.
    QVERIFY((moveGridCursor(Cell{2, 2}, 0, 1, 0, 10)) == (std::nullopt));
  }

  void labels() {
    QCOMPARE(progressLabel(1, 3), QStringLiteral("1 / 3 stitches  ·  33%"));
    // A total of zero must read as 0% and not divide by it.
    QCOMPARE(progressLabel(0, 0), QStringLiteral("0 / 0 stitches  ·  0%"));
    QCOMPARE(progressLabel(1, 8), QStringLiteral("1 / 8 stitches  ·  13%"));  // 12.5 rounds up
    // The change is added and the sum kept between 0 and the total: 5 - 10 becomes 0, and 18 + 5 =
    // 23 becomes 20.
    QCOMPARE(clampMarked(5, -10, 20), 0);
    QCOMPARE(clampMarked(18, 5, 20), 20);
    QCOMPARE(colorCountText(1), QStringLiteral("1 color"));
    QCOMPARE(colorCountText(0), QStringLiteral("0 colors"));
    QCOMPARE(stitchCountText(1), QStringLiteral("1 stitch"));
    QCOMPARE(stitchCountText(2), QStringLiteral("2 stitches"));
    // Two differing values are reason enough to reload, and a missing one differs from a present
    // one. When they are equal the last argument decides, and its absence counts as no.
    QVERIFY(shouldReloadAfterReparse(1, 1, true));
    QVERIFY(!shouldReloadAfterReparse(1, 1, false));
    QVERIFY(shouldReloadAfterReparse(1, 2, std::nullopt));
    QVERIFY(shouldReloadAfterReparse(std::nullopt, 2, std::nullopt));
    QVERIFY(!shouldReloadAfterReparse(std::nullopt, std::nullopt, std::nullopt));
  }

  void optimisticToggleAndSpans() {
    QSet<Cell> marked, unmarked;
    const Cell cell{3, 4};
    int delta = applyOptimisticToggle(cell, marked, true, unmarked);
    // The second toggle takes the cell out of one set and puts it in the other, so a cell is never
    // in both. The steps of +1 and -1 cancel out in the count, but the unmarking itself stays
    // recorded.
    delta += applyOptimisticToggle(cell, marked, false, unmarked);
    QCOMPARE(delta, 0);
    QVERIFY(!marked.contains(cell));
    QVERIFY(unmarked.contains(cell));

    // Both corners belong to the span, so this is (3 + 1) x (4 + 1) = 20 cells, which needs a
    // question; the 19 cells below do not.
    QVERIFY(spanNeedsConfirm({0, 0, 3, 4}));    // 4 x 5
    QVERIFY(!spanNeedsConfirm({0, 0, 0, 18}));  // 1 x 19
    // The rectangle orders its corners, so dragging up and to the left selects the same cells as
    // dragging down and to the right.
    const SpanDrag backwards = SpanDrag::begin({5, 6}, {}).extend({1, 2}, {});
    const SpanDrag forwards = SpanDrag::begin({1, 2}, {}).extend({5, 6}, {});
    QCOMPARE(backwards.rect(), forwards.rect());
    QCOMPARE(*forwards.rect(), (CellRect{1, 2, 5, 6}));
    // A drag that never began has no rectangle, rather than one at cell (0, 0).
    QVERIFY(!SpanDrag().rect());
  }

  void knownStitchesTellTapsAndDropStaleReads() {
    KnownStitches known;
    const QList<Cell> asked{{0, 0}, {1, 0}, {2, 0}};
    // The serial is taken when the read is asked for and handed back with the answer, which lets
    // store() tell whether an edit came in between.
    const quint64 serial = known.serial();
    // Cell (2, 0) is asked for but has no entry in the answer, and that is how it becomes known to
    // be empty.
    QVERIFY(known.store(serial, asked, {{Cell{0, 0}, KnownStitch{1, false}}, {Cell{1, 0}, KnownStitch{2, true}}}));
    struct Case {
      Cell cell;
      std::optional<qint64> filter;
      std::optional<bool> outcome;
    };
    const Case cases[] = {
        {{0, 0}, std::nullopt, true},   // unmarked: a tap marks it
        {{1, 0}, std::nullopt, false},  // marked: a tap unmarks it
        {{2, 0}, std::nullopt, std::nullopt},  // known empty
        {{3, 0}, std::nullopt, std::nullopt},  // never read
        {{0, 0}, 1, true},
        {{0, 0}, 2, std::nullopt},  // another colour under a filter
    };
    for (const Case& c : cases) QCOMPARE(known.tapOutcome(c.cell, c.filter), c.outcome);
    // tapOutcome gives nothing for an empty cell and for an unread one alike; only knows() tells
    // them apart.
    QVERIFY(known.knows({2, 0}) && !known.knows({3, 0}));
    known.setMarked({0, 0}, true);
    QCOMPARE(known.tapOutcome({0, 0}, std::nullopt), false);
    known.setMarked({3, 0}, true);  // unknown stays unknown
    QVERIFY(!known.knows({3, 0}));
    // A read asked before an edit is dropped whole.
    const quint64 before = known.serial();
    // The edit moves the serial on, so an answer requested earlier might describe the chart as it
    // was before and is refused. What was already known is kept, as the unknownIn check below
    // shows.
    known.noteEdit();
    QVERIFY(!known.store(before, {{3, 0}}, {{Cell{3, 0}, KnownStitch{1, false}}}));
    QVERIFY(!known.knows({3, 0}));
    // The last argument limits the result. The span has 10 cells; the walk goes row by row, skips
    // the known (0, 0) to (2, 0) and stops after three, so (1, 1) and later cells are left out.
    QCOMPARE(known.unknownIn(CellRect{0, 0, 4, 1}, 3), (QList<Cell>{{3, 0}, {4, 0}, {0, 1}}));
    known.clear();
    QCOMPARE(known.size(), 0);
  }

  void clustersAreEightConnected() {
    // Two diagonal neighbours form one group; a knight's move apart, two.
    QCOMPARE(computeClusters({{0, 0}, {1, 1}}), (QList<CellRect>{{0, 0, 1, 1}}));
    QCOMPARE(computeClusters({{0, 0}, {1, 2}}), (QList<CellRect>{{0, 0, 0, 0}, {1, 2, 1, 2}}));
    // Sorted by top row, then left column, whatever the input order.
    QCOMPARE(computeClusters({{9, 5}, {4, 0}, {0, 5}, {1, 5}}),
             (QList<CellRect>{{4, 0, 4, 0}, {0, 5, 1, 5}, {9, 5, 9, 5}}));
    QVERIFY(computeClusters({}).isEmpty());
  }

  void editMessagesByText() {
    struct Case {
      const char* error;
      Operation operation;
      const char* message;
    } cases[] = {
        {"mark_stitch: only .oxs is editable in place; got '.pdf'.", Operation::mark,
         "Only .oxs charts can be edited. Save an editable copy first."},
        {"no FullStitch at (3, 4) in /x.oxs", Operation::mark, "There's no stitch in that cell."},
        {"[io_error] reading /x.oxs: No such file or directory", Operation::mark,
         "This chart is no longer where it was. It may have been moved or deleted."},
        {"[io_error] writing /x.oxs: Permission denied", Operation::rectangleMark,
         "This chart can't be written to. It may be read-only or open in another app."},
        {"something else", Operation::undo, "Undo failed. The file may have been moved, or is read-only."},
        {"permission denied", Operation::edit, "Edit failed. The file may have been moved, or is read-only."},  // case matters
        // Opening is told by the kind.
        {"[io_error] reading /x.oxs: gone", Operation::open, "Could not open the file. Check that it is still available."},
        {"parsing /x.pdf: [no_chart_found] no grid", Operation::open, "We couldn't find a chart grid in this file."},
        {"[not_an_oxs] /x.oxs", Operation::open, "Could not read this file automatically."},
        {"no token", Operation::open, "Could not read this file automatically."},
    };
    for (const Case& c : cases) {
      // The text is first turned into an error and then worded for the operation. Unrecognised
      // text falls back to a general sentence that names the operation, such as "Undo failed".
      // When opening, a kind in brackets counts even behind a prefix like "parsing /x.pdf:".
      QCOMPARE(errorMessage(EngineError::fromText(QString::fromUtf8(c.error)), c.operation), QString::fromUtf8(c.message));
    }
  }

  void undoHistoryBounds() {
    UndoHistory stack;
    // Edits of size 0 leave the byte budget untouched, so only the limit on the number of edits
    // can act here.
    for (int i = 0; i < 200; ++i) stack.pushMade(std::make_unique<SizedEdit>(QString::number(i), 0));
    stack.pushMade(std::make_unique<SizedEdit>(QStringLiteral("Mark all"), 10));
    QCOMPARE(stack.size(), 200);  // the 201st evicted the oldest
    QCOMPARE(stack.edit(0)->text(), QStringLiteral("1"));
    QCOMPARE(stack.undoText(), QStringLiteral("Mark all"));

    constexpr qint64 kMiB = 1024 * 1024;
    UndoHistory bytes;
    bytes.pushMade(std::make_unique<SizedEdit>(QStringLiteral("a"), 30 * kMiB));
    bytes.pushMade(std::make_unique<SizedEdit>(QStringLiteral("b"), 30 * kMiB));
    bytes.pushMade(std::make_unique<SizedEdit>(QStringLiteral("c"), 30 * kMiB));
    QCOMPARE(labelsOf(bytes), (QStringList{"b", "c"}));  // 90 MiB > 64 MiB: the first goes
    // The running total must drop by the size of an evicted edit, or later pushes would evict too
    // early.
    QCOMPARE(bytes.snapshotBytes(), 60 * kMiB);

    UndoHistory big;
    big.pushMade(std::make_unique<SizedEdit>(QStringLiteral("big"), 70 * kMiB));
    QCOMPARE(big.size(), 1);  // the newest always stays
    // The new edit adds nothing, but the total is still 70 MiB against 64. "big" is no longer the
    // newest, so it loses its protection and goes.
    big.pushMade(std::make_unique<SizedEdit>(QStringLiteral("Mark"), 0));
    QCOMPARE(labelsOf(big), QStringList{"Mark"});
    QCOMPARE(big.snapshotBytes(), 0);
    // Undoing the only edit leaves the history empty, and newest() then has nothing to return.
    big.undo();
    QVERIFY(big.isEmpty());
    QVERIFY(!big.newest());
  }

  void quickWheelLayout() {
    const auto roomy = layoutQuickWheel(QPointF(0, 0), QRectF(0, 0, 300, 300), 6, 16);
    // The wheel reaches 110 + 36 = 146 from its centre. An anchor in the corner is therefore moved
    // inwards, to between 146 and 300 - 146 = 154 on both axes.
    QCOMPARE(roomy.wedgeRadius, 36.0);
    QVERIFY(std::abs(roomy.ringRadius - 110) < 1e-9);
    QVERIFY(roomy.center.x() >= 146 && roomy.center.x() <= 154);
    QVERIFY(roomy.center.y() >= 146 && roomy.center.y() <= 154);

    const auto small = layoutQuickWheel(QPointF(5, 5), QRectF(0, 0, 200, 200), 6, 16);
    // Half of the 200 wide area is 100, less than the 146 needed, so both radii shrink by 100 /
    // 146, to about 75.3 and 24.7. The wheel then fits only at the middle, wherever the anchor
    // was.
    QVERIFY(std::abs(small.ringRadius - 110 * 100.0 / 146) < 1e-9);
    QVERIFY(std::abs(small.wedgeRadius - 36 * 100.0 / 146) < 1e-9);
    QCOMPARE(small.center, QPointF(100, 100));

    // Straight up is the first button, straight down the fourth of six, the hub none.
    QVERIFY((quickWheelHoverIndex(roomy, roomy.center + QPointF(0.01, -60), 6)) == (0));
    // Six sectors of 60 degrees run clockwise from the top, so straight down, at 180 degrees, is
    // where index 3 begins.
    QVERIFY((quickWheelHoverIndex(roomy, roomy.center + QPointF(0, 60), 6)) == (3));
    QVERIFY((quickWheelHoverIndex(roomy, roomy.center + QPointF(3, 3), 6)) == (std::nullopt));
    // Button 0 sits half a sector clockwise of straight up.
    const QPointF first = roomy.wedgeCenter(0, 6) - roomy.center;
    QVERIFY(first.x() > 0 && first.y() < 0);
  }

  void hexColours() {
    const QColor orange(0xff, 0x88, 0x00);
    // The leading #, the letter case and surrounding spaces make no difference.
    for (const char* text : {"#ff8800", "FF8800", "  ff8800  "}) QVERIFY((tryParseHexColor(QString::fromUtf8(text))) == (orange));
    // Anything but exactly six hex digits is refused: one too few, one too many, a wrong letter,
    // or no text at all.
    for (const char* text : {"ff880", "ff88001", "gg8800", ""}) QVERIFY(!tryParseHexColor(QString::fromUtf8(text)));
    // Unlike tryParseHexColor, this one always yields a colour, with black standing in for
    // unreadable text.
    QCOMPARE(hexColor(QStringLiteral("nope")), QColor(Qt::black));
    // The symbol takes black on a light swatch and white on a dark one, so that it stays visible
    // on its thread.
    QCOMPARE(PaletteSwatch::symbolColorOn(QColor(Qt::white)), QColor(Qt::black));
    QCOMPARE(PaletteSwatch::symbolColorOn(QColor(0x1F, 0x2C, 0x49)), QColor(Qt::white));
  }
};

VELMORIN_APP_SUITE_GUILESS_MAIN("chart_view_model", ChartViewModelTest)
#include "chart_view_model_test.moc"
