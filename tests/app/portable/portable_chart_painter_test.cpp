// The portable chart painter: what lands on which pixel, drawn at 24 units a
// cell into an image without any transform.

#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QtTest>

#include "app/widgets/portable_chart_painter.h"
#include "portable_test_support.h"

using namespace velmorin::app;
using velmorin::apptest::chartText;

namespace {

constexpr double kD = 24;

QImage draw(const PortableChartPainter& frame) {
  const QSize size(int(frame.chart->width() * frame.cellSize), int(frame.chart->height() * frame.cellSize));
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::magenta);
  QPainter painter(&image);
  frame.paint(painter, QSizeF(size));
  painter.end();
  return image;
}

PortableChartPainter plain(const PortableChart& chart) {
  PortableChartPainter frame;
  frame.chart = &chart;
  frame.cellSize = kD;
  frame.showGrid = false;
  frame.showSymbols = false;
  return frame;
}

// The colour at a point given in cells (0.5, 0.5 is the first cell's centre).
QColor at(const QImage& image, double column, double row) {
  return image.pixelColor(int(column * kD), int(row * kD));
}

bool near(const QColor& a, const QColor& b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Dark pixels inside one cell (its symbol, when it has one).
int darkPixels(const QImage& image, int column, int row) {
  int dark = 0;
  for (int y = row * int(kD) + 3; y < (row + 1) * int(kD) - 3; ++y) {
    for (int x = column * int(kD) + 3; x < (column + 1) * int(kD) - 3; ++x) {
      if (qGray(image.pixel(x, y)) < 80) ++dark;
    }
  }
  return dark;
}

const QByteArray kRedPalette = R"(<palette_item index="0" number="cloth" name="Cloth" color="FFFFFF"/>)"
                               R"(<palette_item index="1" number="DMC 310" name="Black" color="000000" symbol="X"/>)"
                               R"(<palette_item index="2" number="DMC 666" name="Red" color="E31D42" symbol="O"/>)"
                               R"(<palette_item index="5" number="DMC 3843" name="Blue" color="0000FF" symbol="B"/>)";

}  // namespace

class PortableChartPainterTest : public QObject {
  Q_OBJECT
 private slots:
  void clothWithoutIndexZeroIsWhite() {
    const PortableChart chart = PortableChart::fromOxsUtf8(chartText(
        3, 2, "", R"(<palette_item index="1" number="DMC 310" name="Black" color="000000"/>)"));
    const QImage image = draw(plain(chart));
    QCOMPARE(at(image, 1.5, 1.5), QColor(Qt::white));
  }

  void partStitchesDrawTheirTrianglesAndLines() {
    const PortableChart chart = PortableChart::fromOxsUtf8(chartText(
        4, 1,
        R"(<partstitches><partstitch x="0" y="0" palindex1="0" palindex2="2" direction="1"/>)"
        R"(<partstitch x="1" y="0" palindex1="1" palindex2="2" direction="2"/>)"
        R"(<partstitch x="2" y="0" palindex1="1" direction="3"/>)"
        R"(<partstitch x="3" y="0" palindex1="1" direction="4"/></partstitches>)",
        kRedPalette));
    const QImage image = draw(plain(chart));
    const QColor red(0xE3, 0x1D, 0x42);
    // Direction 1, only the second colour: the top-right triangle, the first left as cloth.
    QVERIFY(near(at(image, 0.8, 0.2), red));
    QCOMPARE(at(image, 0.2, 0.8), QColor(Qt::white));
    // Direction 2: black over the top-left half, red over the bottom-right.
    QVERIFY(near(at(image, 1.2, 0.2), Qt::black));
    QVERIFY(near(at(image, 1.8, 0.8), red));
    // Direction 3 rises from bottom left to top right; direction 4 falls.
    QVERIFY(near(at(image, 2.2, 0.8), Qt::black));
    QCOMPARE(at(image, 2.2, 0.2), QColor(Qt::white));
    QVERIFY(near(at(image, 3.2, 0.2), Qt::black));
    QCOMPARE(at(image, 3.2, 0.8), QColor(Qt::white));
  }

  void completedStylesAndTheFilter() {
    const PortableChart chart = PortableChart::fromOxsUtf8(chartText(
        4, 1,
        R"(<fullstitches><stitch x="0" y="0" palindex="5" marked="1"/><stitch x="1" y="0" palindex="5"/>)"
        R"(<stitch x="2" y="0" palindex="1" marked="1"/><stitch x="3" y="0" palindex="1"/></fullstitches>)",
        kRedPalette));
    PortableChartPainter frame = plain(chart);
    frame.colorFilter = 5;
    frame.completedStyle = QStringLiteral("fade");
    QImage image = draw(frame);
    // Blue over white at 0.25 and at full opacity; black over white at 0.13 whatever its state.
    QVERIFY(near(at(image, 0.5, 0.5), QColor(191, 191, 255)));
    QVERIFY(near(at(image, 1.5, 0.5), QColor(0, 0, 255)));
    QVERIFY(near(at(image, 2.5, 0.5), QColor(222, 222, 222)));
    QVERIFY(near(at(image, 3.5, 0.5), QColor(222, 222, 222)));

    frame.completedStyle = QStringLiteral("hide");
    image = draw(frame);
    QCOMPARE(at(image, 0.5, 0.5), QColor(Qt::white));
    QCOMPARE(at(image, 2.5, 0.5), QColor(Qt::white));
    QVERIFY(near(at(image, 1.5, 0.5), QColor(0, 0, 255)));

    frame.colorFilter.reset();
    frame.completedStyle = QStringLiteral("gray");
    image = draw(frame);
    QVERIFY(near(at(image, 0.1, 0.1), QColor(0xBD, 0xBD, 0xBD)));
    QVERIFY(near(at(image, 3.1, 0.1), Qt::black));
  }

  void symbolsFollowTheFilledColour() {
    const PortableChart chart = PortableChart::fromOxsUtf8(chartText(
        3, 1,
        R"(<fullstitches><stitch x="0" y="0" palindex="1" marked="1"/><stitch x="1" y="0" palindex="1"/>)"
        R"(<stitch x="2" y="0" palindex="2"/></fullstitches>)",
        kRedPalette));
    PortableChartPainter frame = plain(chart);
    frame.showSymbols = true;
    // Grey cell: a black symbol; a black cell: a white symbol, so no dark pixels but the fill.
    QImage image = draw(frame);
    QVERIFY(darkPixels(image, 0, 0) > 5);
    const int cellArea = (int(kD) - 6) * (int(kD) - 6);
    QVERIFY(darkPixels(image, 1, 0) < cellArea);
    frame.showSymbols = false;
    QCOMPARE(darkPixels(draw(frame), 0, 0), 0);
  }

  void heavyGridLinesEveryTenCells() {
    const PortableChart chart = PortableChart::fromOxsUtf8(chartText(12, 2, ""));
    PortableChartPainter frame = plain(chart);
    frame.showGrid = true;
    const QImage image = draw(frame);
    const int heavy = qGray(image.pixel(10 * int(kD), 30));
    const int light = qGray(image.pixel(3 * int(kD), 30));
    QVERIFY2(heavy < light, qPrintable(QStringLiteral("%1 %2").arg(heavy).arg(light)));
    QVERIFY(light < 255);
    QCOMPARE(qGray(image.pixel(3 * int(kD) + 12, 30)), 255);
  }

  void quarterStitchFollowsItsCorner() {
    const PortableChart chart = PortableChart::fromOxsUtf8(chartText(
        2, 2,
        R"(<ornaments_inc_knots_and_beads><object objecttype="quarter" x1="0.5" y1="0.5" palindex="1" direction="1" )"
        R"(velmorin_corner="bottom-left"/></ornaments_inc_knots_and_beads>)"));
    const QImage image = draw(plain(chart));
    QVERIFY(near(at(image, 0.2, 0.8), Qt::black));
    QCOMPARE(at(image, 0.2, 0.2), QColor(Qt::white));
  }

  void previewFitsTheChartIntoItsBox() {
    const PortableChart chart = PortableChart::fromOxsUtf8(chartText(
        4, 2, R"(<fullstitches><stitch x="0" y="0" palindex="2"/><stitch x="3" y="1" palindex="2"/></fullstitches>)", kRedPalette));
    PortableChartPreview preview(chart);
    QCOMPARE(preview.sizeHint(), QSize(500, 250));
    preview.resize(700, 250);
    const QImage image = preview.grab().toImage();
    // 500 by 250 in the middle of 700: the first and the last cell are red, the cloth white.
    const QColor red(0xE3, 0x1D, 0x42);
    QVERIFY(near(image.pixelColor(100 + 60, 60), red));
    QVERIFY(near(image.pixelColor(100 + 440, 190), red));
    QVERIFY(near(image.pixelColor(100 + 190, 60), Qt::white, 40));
  }

  void remindersCursorAndDragPreview() {
    const PortableChart chart = PortableChart::fromOxsUtf8(chartText(4, 2, ""));
    PortableChartPainter frame = plain(chart);
    frame.settings.insert(QStringLiteral("parked"), QJsonArray{QJsonObject{{"cell", 1}, {"color", 1}}});
    frame.settings.insert(QStringLiteral("highlights"),
                          QJsonArray{QJsonObject{{"cell", 2.5}}, QJsonObject{{"cell", 3}}, QStringLiteral("x")});
    frame.cursor = 4;
    frame.dragStart = 5;
    frame.dragEnd = 6;
    frame.tool = PortableTool::mark;
    const QImage image = draw(frame);
    // Parked cell 1: the orange outline 2 units inside its edge.
    QVERIFY(near(image.pixelColor(int(kD) + 2, 12), QColor(0xFF, 0x57, 0x22), 10));
    // A highlight whose cell is not a whole number is not drawn; cell 3 is.
    QCOMPARE(image.pixelColor(2 * int(kD) + 2, 12), QColor(Qt::white));
    QVERIFY(near(image.pixelColor(3 * int(kD) + 2, 12), QColor(0xFF, 0xC1, 0x07), 10));
    // The cursor's blue outline, and the drag rectangle tinted blue.
    QVERIFY(near(image.pixelColor(1, int(kD) + 12), QColor(0x21, 0x96, 0xF3), 30));
    const QColor tinted = at(image, 2.5, 1.5);
    QVERIFY(tinted.blue() > tinted.red() + 20);
  }
};

VELMORIN_PORTABLE_SUITE(PortableChartPainterTest)
#include "portable_chart_painter_test.moc"
