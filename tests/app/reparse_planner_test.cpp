// The re-read planner: which reading each marking gives, its log line and its
// refusals; region corners turned into the engine's units.

#include <QtTest>

#include <functional>

#include "app/controllers/reparse_planner.h"
#include "support/app_suites.h"

using namespace velmorin::app;

namespace {

using Role = ReparseRegionRole;

// Four corners make a region count as drawn. The coordinates play no part in the planner rows,
// which look at roles, pages and grid sizes.
const QList<QPointF> kFourCorners{{0, 0}, {10, 0}, {10, 10}, {0, 10}};

// With `drawn` false the region gets two corners, which stands for one still pending. The rows
// below expect the planner to pass over such a region whatever its role.
PlannerRegion region(Role role, int cols = 10, int rows = 10, bool drawn = true) {
  return PlannerRegion{drawn ? kFourCorners : QList<QPointF>{{0, 0}, {10, 0}}, role, cols, rows};
}

// Leaves `multiFile` and the session list at their defaults, so these inputs follow the
// single-file rules. Both maps are QMaps, so pages come out in ascending order however a row lists
// them.
ReparseInputs pdfInputs(RegionsByPage regions, QMap<int, Role> tags = {}) {
  ReparseInputs in;
  in.kind = ReparseSourceKind::pdf;
  in.regionsByPage = std::move(regions);
  in.pageRoles = std::move(tags);
  return in;
}

ReparseInputs imageInputs(QList<PlannerRegion> regions) {
  ReparseInputs in;
  in.kind = ReparseSourceKind::image;
  in.imageRegions = std::move(regions);
  return in;
}

// The first file in the list is the one on screen, and its regions are copied in as the shown
// file's. `files` must not be empty, and `shown` must match the first file's kind, or the copied
// regions would come from the container that kind leaves empty.
ReparseInputs sessionInputs(QList<ReparseSessionFile> files, ReparseSourceKind shown = ReparseSourceKind::pdf) {
  ReparseInputs in = shown == ReparseSourceKind::pdf ? pdfInputs(files.front().regionsByPage)
                                                     : imageInputs(files.front().imageRegions);
  in.multiFile = true;
  // Moved last, because the lines above still read files.front().
  in.sessionFiles = std::move(files);
  return in;
}

// The trailing empty braces are the image regions, which a PDF file does not have. imageFile()
// leaves the page map empty in the same way.
ReparseSessionFile pdfFile(const QString& path, RegionsByPage regions) {
  return ReparseSessionFile{path, ReparseSourceKind::pdf, std::move(regions), {}};
}
ReparseSessionFile imageFile(const QString& path, QList<PlannerRegion> regions) {
  return ReparseSessionFile{path, ReparseSourceKind::image, {}, std::move(regions)};
}

// The refusals are compared in full, so a change of wording in the planner has to be made here as
// well.
const QString kNoPatternOnImage = QStringLiteral("Draw a pattern region (and tag it Pattern) before reparsing.");
const QString kNoPatternOnPdf = QStringLiteral(
    "Mark at least one Pattern region or tag a page as Pattern before reparsing. Use the role chip below the page "
    "navigator, or \"Add region\" on the canvas.");

// The plan's kind (its index in ReparsePlan) and its log or refusal text.
QString planText(const ReparsePlan& plan) {
  return std::visit(
      [](const auto& p) -> QString {
        using P = std::decay_t<decltype(p)>;
        // `if constexpr` drops the branches that do not match, so an alternative needs just the
        // member its own branch reads.
        if constexpr (std::is_same_v<P, ReparseError>) {
          return p.message;
        } else if constexpr (std::is_same_v<P, ImageGridPlan>) {
          // For an image plan the text is made up here from the number of patterns, so the image
          // rows check how many regions were kept and not a log line.
          return QStringLiteral("%1 image pattern(s)").arg(p.patterns.size());
        } else {
          return p.log;
        }
      },
      plan);
}

// The order must match the alternatives of ReparsePlan, since plans() compares these values with
// the variant's index(): kMulti is 0 and kError is 4.
enum PlanKind { kMulti, kImage, kHints, kRegions, kError };

}  // namespace

// Lets the factory type travel through a QTest data column. The macro specialises a Qt template,
// so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(std::function<ReparseInputs()>)

class ReparsePlannerTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row holds a function that builds the inputs, not the inputs themselves, so they are made
  // in plans() when that row runs.
  void plans_data() {
    QTest::addColumn<std::function<ReparseInputs()>>("inputs");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    using Make = std::function<ReparseInputs()>;
    // Taking `make` as a std::function turns each row's lambda into the exact type of the "inputs"
    // column. QTest checks the streamed type against the column, so a bare lambda would not do.
    // The values must be streamed in the order the columns were added.
    const auto row = [](const char* name, Make make, int kind, const QString& text) {
      QTest::newRow(name) << make << kind << text;
    };

    // Of three pattern regions one has two corners and is left out, and the legend is not counted,
    // which gives 2.
    row("image reads its drawn pattern regions", [] {
      return imageInputs({region(Role::pattern), region(Role::pattern, 5, 5, false), region(Role::legend),
                          region(Role::pattern)});
    }, kImage, "2 image pattern(s)");
    row("image with only legend regions is refused", [] { return imageInputs({region(Role::legend)}); }, kError,
        kNoPatternOnImage);
    row("image with nothing drawn is refused", [] { return imageInputs({region(Role::pattern, 5, 5, false)}); },
        kError, kNoPatternOnImage);
    row("empty pdf is refused", [] { return pdfInputs({}); }, kError, kNoPatternOnPdf);
    // Page 3 is tagged Pattern but holds a pattern region with two corners. The pending region
    // cancels the tag and is itself not drawn, so no pattern is left and the plan is refused.
    row("tagged page holding a pending pattern region is not a tagged page", [] {
      return pdfInputs({{3, {region(Role::pattern, 10, 10, false)}}}, {{3, Role::pattern}});
    }, kError, kNoPatternOnPdf);
    row("legend only is refused", [] {
      return pdfInputs({{2, {region(Role::legend)}}}, {{4, Role::legend}});
    }, kError, kNoPatternOnPdf);
    // The tags 4 and 2 are listed as "2, 4". The legend drawn on page 5 takes precedence over the
    // legend tag on page 7, which the log does not mention.
    row("tagged pages with a drawn legend region", [] {
      return pdfInputs({{5, {region(Role::legend)}}}, {{4, Role::pattern}, {2, Role::pattern}, {7, Role::legend}});
    }, kHints, "Reparse (hints): pages 2, 4 as pattern, 1 legend region(s) across pages 5");
    // With no legend region drawn the tags decide, and the lowest of pages 9 and 2 is named.
    row("tagged legend pages without regions name the first", [] {
      return pdfInputs({}, {{9, Role::legend}, {3, Role::pattern}, {2, Role::legend}});
    }, kHints, "Reparse (hints): pages 3 as pattern, legend page 2");
    // A drawn region without a role does not cancel the page's Pattern tag, unlike the pending
    // pattern region on page 3 above.
    row("tagged pattern page without a legend", [] {
      return pdfInputs({{1, {region(Role::none)}}}, {{1, Role::pattern}});
    }, kHints, "Reparse (hints): pages 1 as pattern, no legend");
    // Page 3 is written first, yet page 1 with its 100 by 80 grid is chosen because pages are
    // taken in ascending order.
    row("several drawn pattern regions read the first page's", [] {
      // The expected text ends in a space: the list of legend pages after it is empty.
      return pdfInputs({{3, {region(Role::pattern, 20, 30)}}, {1, {region(Role::pattern, 100, 80)}}});
    }, kRegions,
        QStringLiteral("Reparse: 2 pattern regions across pages 1, 3 \u2014 parsing the first (page 1, 100\u00D780); "
                       "stitching several drawn regions into one chart is not supported yet, 0 legend region(s) "
                       "tagged across pages "));
    // A drawn pattern region moves the plan from hints to regions, and the tags on pages 6 and 7
    // drop out of the log. The legend count is 2, from pages 3 and 4, since the second legend on
    // page 3 has two corners.
    row("one drawn pattern region wins over page tags", [] {
      return pdfInputs({{4, {region(Role::legend)}}, {2, {region(Role::pattern, 40, 50), region(Role::none)}},
                        {3, {region(Role::legend), region(Role::legend, 1, 1, false)}}},
                       {{6, Role::pattern}, {7, Role::legend}});
    }, kRegions,
        QStringLiteral("Reparse: 1 pattern region (page 2, 40\u00D750), 2 legend region(s) tagged across pages 3, 4"));
    // The session becomes a multi-source plan because its regions lie in different files. The
    // backslash path is cut down to "a.png".
    row("pattern and legend in two files", [] {
      return sessionInputs({pdfFile("/p/b.pdf", {{2, {region(Role::pattern, 30, 40)}}}),
                            imageFile("C:\\scans\\a.png", {region(Role::legend)})});
    }, kMulti, "Multi-source reparse: 1 pattern from \"b.pdf\" (page 2, 30\u00D740), 1 legend region(s) from \"a.png\"");
    // "/a.pdf" sorts before "/z.pdf", so its page 3 is read although z.pdf is listed first and has
    // a pattern on page 1. The counts are 3 patterns in a.pdf and z.pdf, and 2 legends in a.pdf
    // and c.pdf.
    row("several patterns across files read the first by path and page", [] {
      return sessionInputs({pdfFile("/z.pdf", {{5, {region(Role::pattern, 5, 5)}}, {1, {region(Role::pattern, 6, 6)}}}),
                            pdfFile("/a.pdf", {{3, {region(Role::pattern, 7, 8), region(Role::legend)}}}),
                            pdfFile("/c.pdf", {{1, {region(Role::legend)}}})});
    }, kMulti,
        QStringLiteral("Multi-source reparse: 3 pattern regions across 2 file(s) \u2014 parsing the first, \"a.pdf\" "
                       "(page 3, 7\u00D78); stitching several drawn regions into one chart is not supported yet, 2 "
                       "legend region(s) from \"a.pdf\", \"c.pdf\""));
    // `multiFile` is set, but b.pdf has no regions, so there is nothing to combine and the
    // single-file log is expected.
    row("session where one file holds every region is planned as the shown file", [] {
      return sessionInputs({pdfFile("/a.pdf", {{2, {region(Role::pattern, 9, 9)}}}), pdfFile("/b.pdf", {})});
    }, kRegions, QStringLiteral("Reparse: 1 pattern region (page 2, 9\u00D79), 0 legend region(s) tagged across pages "));
    // Two files hold legends but neither has a pattern. The refusal is the PDF one because the
    // shown file is a PDF.
    row("session of files without a pattern region falls back to the shown file", [] {
      return sessionInputs({pdfFile("/a.pdf", {{1, {region(Role::legend)}}}), imageFile("/b.png", {region(Role::legend)})});
    }, kError, kNoPatternOnPdf);
    // The legend in b.pdf is not brought in: an image on screen gives an image plan even though
    // the regions span two files.
    row("session shown on an image is planned from the image alone", [] {
      return sessionInputs({imageFile("/a.png", {region(Role::pattern)}),
                            pdfFile("/b.pdf", {{1, {region(Role::legend)}}})},
                           ReparseSourceKind::image);
    }, kImage, "1 image pattern(s)");
    // Chained QString::arg calls would replace a "%2" that came in with a file name by the next
    // argument. Both names must reach the log unchanged.
    row("a file name holding a placeholder stays as it is", [] {
      return sessionInputs({pdfFile("/%2 chart.pdf", {{1, {region(Role::pattern, 3, 4)}}}),
                            pdfFile("/%1.pdf", {{1, {region(Role::legend)}}})});
    }, kMulti, "Multi-source reparse: 1 pattern from \"%2 chart.pdf\" (page 1, 3\u00D74), 1 legend region(s) from \"%1.pdf\"");
  }

  void plans() {
    QFETCH(std::function<ReparseInputs()>, inputs);
    QFETCH(int, kind);
    QFETCH(QString, text);
    const ReparsePlan plan = ReparsePlanner::plan(inputs());
    // Compared before the text, so a wrong kind of plan is reported as such.
    QCOMPARE(int(plan.index()), kind);
    QCOMPARE(planText(plan), text);
  }

  void hintsPlanFields() {
    const auto plan = ReparsePlanner::plan(pdfInputs(
        {{5, {region(Role::legend)}}, {7, {region(Role::legend)}}},
        {{4, Role::pattern}, {2, Role::pattern}, {7, Role::legend}, {8, Role::none}}));
    // std::get throws if the planner chose another kind of plan, which fails the test here.
    const auto& hints = std::get<PdfHintsPlan>(plan);
    // Page 8 is tagged with no role and adds nothing.
    QCOMPARE(hints.patternPages, (QList<int>{2, 4}));
    // Page 7 is tagged Legend and also holds a drawn legend, yet it is listed once.
    QCOMPARE(hints.legendPages, (QList<int>{5, 7}));
    QCOMPARE(hints.legendRegionPage, std::optional<int>(5));
    QCOMPARE(hints.legendRegions.size(), 2);
    QCOMPARE(hints.legendRegions[1].page, 7);
  }

  void regionsPlanReadsTheFirstPage() {
    const auto plan = ReparsePlanner::plan(
        pdfInputs({{3, {region(Role::pattern, 20, 30)}}, {1, {region(Role::pattern, 100, 80)}}}));
    const auto& regions = std::get<PdfRegionsPlan>(plan);
    // The accessors must pick the same region the log names: page 1 at 100 by 80, not page 3 at 20
    // by 30.
    QCOMPARE(regions.patternPage(), 1);
    QCOMPARE(regions.pattern().cols, 100);
    QCOMPARE(regions.pattern().rows, 80);
  }

  void multiSourceOrder() {
    const auto plan = ReparsePlanner::planMultiSource(
        {pdfFile("/z.pdf", {{5, {region(Role::pattern)}}, {1, {region(Role::pattern)}}}),
         imageFile("/a.png", {region(Role::pattern), region(Role::legend)})});
    // Checked before the result is dereferenced below, as it may hold no plan.
    QVERIFY(plan);
    QStringList order;
    for (const auto& e : plan->patterns) order << QStringLiteral("%1:%2").arg(ReparsePlanner::basename(e.path)).arg(e.page);
    // Files sort by path and then by page, so z.pdf gives 1 before 5. A region on an image is
    // reported as page 1.
    QCOMPARE(order, (QStringList{"a.png:1", "z.pdf:1", "z.pdf:5"}));
    QCOMPARE(plan->pattern().path, QStringLiteral("/a.png"));
    QCOMPARE(plan->legends.size(), 1);
    QCOMPARE(plan->legends[0].page, 1);
  }

  void basenames() {
    QCOMPARE(ReparsePlanner::basename("/home/me/chart.pdf"), QStringLiteral("chart.pdf"));
    QCOMPARE(ReparsePlanner::basename("C:\\Users\\me\\scan.png"), QStringLiteral("scan.png"));
    // Both separators can occur in one path; the last of either kind marks where the name starts.
    QCOMPARE(ReparsePlanner::basename("a/b\\c.pdf"), QStringLiteral("c.pdf"));
    QCOMPARE(ReparsePlanner::basename("plain.pdf"), QStringLiteral("plain.pdf"));
    QCOMPARE(toString(ReparseSourceKind::pdf), QStringLiteral("ReparseSourceKind.pdf"));
    QCOMPARE(toString(ReparseRegionRole::legend), QStringLiteral("ReparseRegionRole.legend"));
  }

  void cornersToEngine_data() {
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QRectF>("media");  // x, y of the lower-left corner, width, height
    QTest::addColumn<QRectF>("crop");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QPointF>("pixel");
    QTest::addColumn<QPointF>("point");
    const QRectF letter(0, 0, 600, 800);
    // Hand-worked: a pixel becomes a point of the page as shown (its size over
    // the raster's), then the page's user space, then the engine's page space.
    QTest::newRow("six times the point size") << 0 << letter << letter << QSize(3600, 4800) << QPointF(360, 480)
                                              << QPointF(60, 720);
    // The raster's y runs down and the engine's runs up, so pixel row 0 becomes y 800.
    QTest::newRow("top-left pixel is the page's top") << 0 << letter << letter << QSize(3600, 4800) << QPointF(0, 0)
                                                      << QPointF(0, 800);
    // The raster has 2.5 points to a pixel: x is 400 * 2.5 = 1000 and y is 3000 - 600 * 2.5 =
    // 1500.
    QTest::newRow("render capped below its nominal scale")
        << 0 << QRectF(0, 0, 2000, 3000) << QRectF(0, 0, 2000, 3000) << QSize(800, 1200) << QPointF(400, 600)
        << QPointF(1000, 1500);
    // Each axis has its own scale: x is 60 * 100 / 120 = 50 and y is 100 - 50 * 100 / 200 = 75.
    QTest::newRow("uneven scale of a clamped thumbnail")
        << 0 << QRectF(0, 0, 100, 100) << QRectF(0, 0, 100, 100) << QSize(120, 200) << QPointF(60, 50)
        << QPointF(50, 75);
    // Shown 800 wide, 600 high: user (x 50, y 100) is shown at (100, 50).
    QTest::newRow("rotated 90") << 90 << letter << letter << QSize(1600, 1200) << QPointF(200, 100)
                                << QPointF(100, 550);
    QTest::newRow("rotated 180") << 180 << letter << letter << QSize(600, 800) << QPointF(100, 200)
                                 << QPointF(100, 600);
    QTest::newRow("rotated 270, top-left") << 270 << letter << letter << QSize(800, 600) << QPointF(0, 0)
                                           << QPointF(0, 600);
    // Same result as the 90 degree row. Without a crop the engine point depends on the shown size
    // alone: (100, 50) on a page 600 high gives (100, 600 - 50).
    QTest::newRow("rotated 270") << 270 << letter << letter << QSize(1600, 1200) << QPointF(200, 100)
                                 << QPointF(100, 550);
    // The crop box (50, 100)-(550, 700) of a 612 by 792 page: its top-left
    // pixel is user point (50, 700), its bottom-right (550, 100).
    QTest::newRow("cropped, top-left") << 0 << QRectF(0, 0, 612, 792) << QRectF(50, 100, 500, 600)
                                       << QSize(1000, 1200) << QPointF(0, 0) << QPointF(50, 700);
    // At half a point per pixel, x is 50 + 500 = 550 and y is 700 - 600 = 100.
    QTest::newRow("cropped, bottom-right") << 0 << QRectF(0, 0, 612, 792) << QRectF(50, 100, 500, 600)
                                           << QSize(1000, 1200) << QPointF(1000, 1200) << QPointF(550, 100);
    // Crop (100, 200)-(500, 700) turned 90: shown 500 by 400; its top-left is
    // user (100, 200), engine (200, 600 - 100).
    QTest::newRow("rotated 90 and cropped") << 90 << letter << QRectF(100, 200, 400, 500) << QSize(500, 400)
                                            << QPointF(0, 0) << QPointF(200, 500);
    // Half a point per pixel puts the pixel at (50, 100) as shown. Turned back, that is user x 100
    // + 100 = 200 and y 200 + 50 = 250, and the engine sees (250, 600 - 200).
    QTest::newRow("rotated 90 and cropped, inside") << 90 << letter << QRectF(100, 200, 400, 500) << QSize(1000, 800)
                                                    << QPointF(100, 200) << QPointF(250, 400);
  }

  void cornersToEngine() {
    QFETCH(int, rotation);
    QFETCH(QRectF, media);
    QFETCH(QRectF, crop);
    QFETCH(QSize, image);
    QFETCH(QPointF, pixel);
    QFETCH(QPointF, point);
    // PdfBox takes two corners, not a corner and a size. The rectangle's top() is the lower edge
    // here, since its y runs up: (50, 100, 500, 600) becomes 50, 100, 550, 700.
    const PdfPageFrame frame = pdfPageFrame(rotation, media.width(), media.height(),
                                            PdfBox{crop.left(), crop.top(), crop.left() + crop.width(),
                                                   crop.top() + crop.height()});
    // The full name is needed because this slot has the same name and would hide the free
    // function.
    const QList<QPointF> out =
        velmorin::app::cornersToEngine({pixel}, image.width(), image.height(), ReparseSourceKind::pdf, frame);
    QCOMPARE(out.size(), 1);
    // The tolerance is absolute because some expected coordinates are 0, where a relative
    // comparison does not help.
    QVERIFY2(qAbs(out[0].x() - point.x()) < 1e-9 && qAbs(out[0].y() - point.y()) < 1e-9,
             qPrintable(QStringLiteral("got (%1, %2)").arg(out[0].x()).arg(out[0].y())));
  }

  void cornersKeepTheirOrderAndImagesTheirPixels() {
    const QList<QPointF> drawn{{10, 20}, {110, 20}, {110, 220}, {10, 220}};
    // The page size of 10 by 10 would change the result if it were used, so equality shows that
    // image corners stay in pixels.
    QCOMPARE(velmorin::app::cornersToEngine(drawn, 300, 400, ReparseSourceKind::image, 10, 10), drawn);
    const QList<QPointF> points = velmorin::app::cornersToEngine(drawn, 1200, 1600, ReparseSourceKind::pdf, 600, 800);
    // Half a point per pixel: (10, 20) becomes (5, 800 - 10) and (110, 220) becomes (55, 800 -
    // 110). The corners stay in the order they were drawn.
    QCOMPARE(points, (QList<QPointF>{{5, 790}, {55, 790}, {55, 690}, {5, 690}}));
    // No raster size: nothing that could be divided by zero reaches the engine.
    QVERIFY(velmorin::app::cornersToEngine(drawn, 0, 1600, ReparseSourceKind::pdf, 600, 800).isEmpty());
  }
};

VELMORIN_APP_SUITE_GUILESS_MAIN("reparse_planner", ReparsePlannerTest)
#include "reparse_planner_test.moc"
