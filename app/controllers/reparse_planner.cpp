/*
 * Drawn regions and page tags are turned into one plan for the next parse, or into an error text
 * for the user. ReparsePlanner::plan tries the ways in a fixed order and takes the first that
 * fits: several files, a single image, drawn PDF pattern regions, then whole pages tagged as
 * pattern. The log helpers read a finished plan, so its log is filled in last. pdfPageFrame and
 * cornersToEngine are a separate step that carries points from a rendered page image into the
 * engine's page space. Nothing here keeps state between calls.
 */
#include "app/controllers/reparse_planner.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

namespace velmorin::app {
namespace {

const QString kDash = QStringLiteral("\u2014");

QString sizeText(int page, const PlannerRegion& region) {
  return QStringLiteral("(page %1, %2\u00D7%3)").arg(page).arg(region.cols).arg(region.rows);
}

QString joined(const QList<int>& numbers) {
  QStringList parts;
  for (int n : numbers) parts << QString::number(n);
  return parts.join(QStringLiteral(", "));
}

// Each value once, in order of first appearance.
template <class T>
QList<T> firstAppearances(const QList<T>& values) {
  // A linear search needs only operator== of T and keeps the order, which a set would lose.
  QList<T> out;
  for (const T& v : values) {
    if (!out.contains(v)) out << v;
  }
  return out;
}

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

QList<int> pagesOf(const QList<PlannedPageRegion>& entries) {
  QList<int> pages;
  for (const auto& e : entries) pages << e.page;
  return firstAppearances(pages);
}

bool hasPatternRegion(const RegionsByPage& regionsByPage, int page) {
  for (const auto& entry : regionsByPage) {
    if (entry.page != page) continue;
    for (const auto& region : entry.regions) {
      if (region.role == ReparseRegionRole::pattern) return true;
    }
  }
  return false;
}

QString hintsLog(const PdfHintsPlan& plan) {
  QString legend;
  // Drawn legend regions are named before tagged pages, as they say more exactly where the legend
  // is.
  if (!plan.legendRegions.isEmpty()) {
    legend = QStringLiteral("%1 legend region(s) across pages %2")
                 .arg(plan.legendRegions.size())
                 .arg(joined(pagesOf(plan.legendRegions)));
  } else if (!plan.legendPages.isEmpty()) {
    legend = QStringLiteral("legend page %1").arg(plan.legendPages.front());
  } else {
    legend = QStringLiteral("no legend");
  }
  return QStringLiteral("Reparse (hints): pages %1 as pattern, %2").arg(joined(plan.patternPages), legend);
}

QString regionsLog(const PdfRegionsPlan& plan) {
  // front() needs at least one pattern; plan() builds this kind of plan only when it has one.
  const PlannedPageRegion& first = plan.patterns.front();
  QString pattern;
  if (plan.patterns.size() == 1) {
    pattern = QStringLiteral("1 pattern region ") + sizeText(first.page, first.region);
  } else {
    // The count is filled in first and the texts then go in with a single arg call, which does not
    // search inserted text for further markers.
    pattern = QStringLiteral("%1 pattern regions across pages %2 %3 parsing the first %4; stitching several drawn "
                             "regions into one chart is not supported yet")
                  .arg(plan.patterns.size())
                  .arg(joined(pagesOf(plan.patterns)), kDash, sizeText(first.page, first.region));
  }
  return QStringLiteral("Reparse: %1, %2 legend region(s) tagged across pages %3")
      .arg(pattern, QString::number(plan.legends.size()), joined(pagesOf(plan.legends)));
}

QString multiSourceLog(const MultiSourcePlan& plan) {
  // planMultiSource has already sorted the patterns and returned early without any, so this is the
  // one with the lowest path and page.
  const PlannedSourceRegion& first = plan.patterns.front();
  const QString firstName = ReparsePlanner::basename(first.path);
  QString pattern;
  if (plan.patterns.size() == 1) {
    pattern = QStringLiteral("1 pattern from ") + quoted(firstName) + QLatin1Char(' ') + sizeText(first.page, first.region);
  } else {
    QStringList names;
    for (const auto& e : plan.patterns) names << ReparsePlanner::basename(e.path);
    pattern = QStringLiteral("%1 pattern regions across %2 file(s) %3 parsing the first, %4 %5; stitching several "
                             "drawn regions into one chart is not supported yet")
                  .arg(plan.patterns.size())
                  .arg(firstAppearances(names).size())
                  .arg(kDash, quoted(firstName), sizeText(first.page, first.region));
  }
  QStringList legendNames;
  for (const auto& e : plan.legends) legendNames << ReparsePlanner::basename(e.path);
  QStringList quotedNames;
  for (const auto& name : firstAppearances(legendNames)) quotedNames << quoted(name);
  // One substitution for all: file names may hold "%1".
  return QStringLiteral("Multi-source reparse: %1, %2 legend region(s) from %3")
      .arg(pattern, QString::number(plan.legends.size()), quotedNames.join(QStringLiteral(", ")));
}

ReparsePlan planImage(const QList<PlannerRegion>& regions) {
  ImageGridPlan plan;
  for (const auto& region : regions) {
    // A region counts only when it is both drawn and tagged as pattern; legends drawn on an image
    // do not enter the plan.
    if (region.drawn() && region.role == ReparseRegionRole::pattern) plan.patterns << region;
  }
  if (plan.patterns.isEmpty()) {
    return ReparseError{QStringLiteral("Draw a pattern region (and tag it Pattern) before reparsing.")};
  }
  return plan;
}

}  // namespace

QString toString(ReparseSourceKind kind) {
  return QStringLiteral("ReparseSourceKind.") +
         (kind == ReparseSourceKind::pdf ? QStringLiteral("pdf") : QStringLiteral("image"));
}

QString toString(ReparseRegionRole role) {
  // Indexed by the enum's value, so the names must stay in the order of the enumerators.
  static const std::array<const char*, 3> names{"none", "pattern", "legend"};
  return QStringLiteral("ReparseRegionRole.") + QLatin1String(names[static_cast<std::size_t>(role)]);
}

QString ReparsePlanner::basename(const QString& path) {
  // Both separators are searched, whatever the platform. lastIndexOf gives -1 for a missing one,
  // so max picks the last separator of either kind, or -1 for a bare name: "C:\charts/rose.pdf"
  // gives "rose.pdf".
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return cut < 0 ? path : path.mid(cut + 1);
}

std::optional<MultiSourcePlan> ReparsePlanner::planMultiSource(const QList<ReparseSessionFile>& files) {
  MultiSourcePlan plan;
  const auto add = [&plan](int page, const QString& path, const PlannerRegion& region) {
    // Undrawn regions and those with neither role are dropped here, so they do not count towards
    // the number of files below.
    if (!region.drawn()) return;
    if (region.role == ReparseRegionRole::pattern) plan.patterns << PlannedSourceRegion{page, path, region};
    if (region.role == ReparseRegionRole::legend) plan.legends << PlannedSourceRegion{page, path, region};
  };
  for (const auto& file : files) {
    for (const auto& entry : file.regionsByPage) {
      for (const auto& region : entry.regions) add(entry.page, file.path, region);
    }
    if (file.kind == ReparseSourceKind::image) {
      // An image has no pages, so its regions are filed under page 1.
      for (const auto& region : file.imageRegions) add(1, file.path, region);
    }
  }
  // No plan is not an error here: plan() goes on with the single-file ways.
  if (plan.patterns.isEmpty()) return std::nullopt;
  QSet<QString> paths;
  for (const auto& e : plan.patterns) paths.insert(e.path);
  for (const auto& e : plan.legends) paths.insert(e.path);
  // Patterns and legends count together: a pattern in a.pdf and its legend in b.pdf make two
  // files, while both in a.pdf make one and leave the work to the single-file ways.
  if (paths.size() < 2) return std::nullopt;
  // The order decides which pattern is named as the first. The stable sort keeps regions of one
  // page in the order they were drawn; legends stay in session order.
  std::stable_sort(plan.patterns.begin(), plan.patterns.end(), [](const auto& a, const auto& b) {
    if (a.path != b.path) return a.path < b.path;
    return a.page < b.page;
  });
  plan.log = multiSourceLog(plan);
  return plan;
}

ReparsePlan ReparsePlanner::plan(const ReparseInputs& inputs) {
  if (inputs.multiFile && inputs.kind == ReparseSourceKind::pdf) {
    // Tried before the image check, and only with a PDF as the current kind. Without a plan,
    // control falls through to the current file alone.
    if (auto multi = planMultiSource(inputs.sessionFiles)) return *multi;
  }
  if (inputs.kind == ReparseSourceKind::image) return planImage(inputs.imageRegions);

  RegionsByPage byPage = inputs.regionsByPage;
  // Sorts a copy, as the inputs are const. Lists built from it run from the lowest page up, which
  // makes patterns.front() and legends.front() the earliest regions.
  std::stable_sort(byPage.begin(), byPage.end(), [](const auto& a, const auto& b) { return a.page < b.page; });
  QList<PlannedPageRegion> patterns;
  QList<PlannedPageRegion> legends;
  for (const auto& entry : byPage) {
    for (const auto& region : entry.regions) {
      if (!region.drawn()) continue;
      if (region.role == ReparseRegionRole::pattern) patterns << PlannedPageRegion{entry.page, region};
      if (region.role == ReparseRegionRole::legend) legends << PlannedPageRegion{entry.page, region};
    }
  }

  QList<int> patternTagged;
  QList<int> legendTagged;
  for (auto it = inputs.pageRoles.cbegin(); it != inputs.pageRoles.cend(); ++it) {
    if (it.value() == ReparseRegionRole::pattern && !hasPatternRegion(inputs.regionsByPage, it.key())) {
      patternTagged << it.key();
    }
    if (it.value() == ReparseRegionRole::legend) legendTagged << it.key();
  }

  // One drawn pattern is enough to set the page tags aside: neither patternTagged nor legendTagged
  // enters this plan.
  if (!patterns.isEmpty()) {
    PdfRegionsPlan plan{patterns, legends, {}};
    plan.log = regionsLog(plan);
    return plan;
  }
  // Legends alone do not make a plan; without a pattern the user gets the error.
  if (patternTagged.isEmpty()) {
    return ReparseError{QStringLiteral(
        "Mark at least one Pattern region or tag a page as Pattern before reparsing. Use the role chip below the "
        "page navigator, or \"Add region\" on the canvas.")};
  }
  PdfHintsPlan plan;
  plan.patternPages = patternTagged;  // QMap keys come in ascending order
  // A page can be tagged as legend and hold a drawn legend as well. std::unique removes only
  // neighbouring duplicates, so the sort must come first: tagged 2, 5 and drawn 5, 7 give 2, 5, 5,
  // 7 and then 2, 5, 7.
  QList<int> legendPages = legendTagged + pagesOf(legends);
  std::sort(legendPages.begin(), legendPages.end());
  legendPages.erase(std::unique(legendPages.begin(), legendPages.end()), legendPages.end());
  plan.legendPages = legendPages;
  // The lowest page with a drawn legend. Without one the field keeps its default, even when pages
  // are tagged as legend.
  if (!legends.isEmpty()) plan.legendRegionPage = legends.front().page;
  plan.legendRegions = legends;
  plan.log = hintsLog(plan);
  return plan;
}

PdfPageFrame pdfPageFrame(int rotation, double mediaWidth, double mediaHeight, const PdfBox& crop) {
  // The engine's page space is user space turned by the page's rotation
  // (clockwise as shown), translated so that the turned media box lies in
  // positive coordinates.
  const auto toPage = [&](double x, double y) -> QPointF {
    switch (rotation) {
      case 90: return {y, mediaWidth - x};
      case 180: return {mediaWidth - x, mediaHeight - y};
      case 270: return {mediaHeight - y, x};
      // An angle other than 90, 180 or 270 is taken as unturned.
      default: return {x, y};
    }
  };
  // Two opposite corners are enough, but a turn can change which of them is left or lower, so min
  // and abs rebuild the box. With rotation 90, a media box of 600 by 800 and a crop from (50, 100)
  // to (550, 700), the corners become (100, 550) and (700, 50): origin (100, 50), width 600,
  // height 500.
  const QPointF a = toPage(crop.left, crop.bottom);
  const QPointF b = toPage(crop.right, crop.top);
  PdfPageFrame frame;
  frame.originX = std::min(a.x(), b.x());
  frame.originY = std::min(a.y(), b.y());
  frame.width = std::abs(a.x() - b.x());
  frame.height = std::abs(a.y() - b.y());
  return frame;
}

QList<QPointF> cornersToEngine(const QList<QPointF>& corners, int imageWidth, int imageHeight, ReparseSourceKind kind,
                               const PdfPageFrame& page) {
  // Corners on an image are already in its own pixels, so neither the sizes nor the page frame are
  // used.
  if (kind == ReparseSourceKind::image) return corners;
  // Guards the divisions below; the caller gets an empty list instead of points.
  if (imageWidth <= 0 || imageHeight <= 0) return {};
  const double sx = page.width / imageWidth;
  const double sy = page.height / imageHeight;
  QList<QPointF> out;
  out.reserve(corners.size());
  for (const QPointF& c : corners) {
    // Image y grows downwards and page y upwards, so y is measured from the top edge of the frame.
    // For a 600 by 800 page at the origin rendered at 1200 by 1600, both scales are 0.5 and the
    // pixel (300, 400) becomes (150, 600).
    out << QPointF(page.originX + c.x() * sx, page.originY + page.height - c.y() * sy);
  }
  return out;
}

QList<QPointF> cornersToEngine(const QList<QPointF>& corners, int imageWidth, int imageHeight, ReparseSourceKind kind,
                               double pageWidth, double pageHeight) {
  // For a page without a crop offset: the frame starts at the origin.
  return cornersToEngine(corners, imageWidth, imageHeight, kind, PdfPageFrame{pageWidth, pageHeight, 0, 0});
}

}  // namespace velmorin::app
