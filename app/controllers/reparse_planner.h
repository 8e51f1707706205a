// Which engine reading a manual re-read runs, decided from what the user
// marked: regions across several files, a region on an image, PDF pages
// tagged as chart pages, or regions drawn on PDF pages. The plan is a pure
// function of its inputs; its log line describes the decision.
#pragma once

#include <QList>
#include <QMap>
#include <QPointF>
#include <QString>

#include <optional>
#include <variant>

namespace velmorin::app {

enum class ReparseSourceKind { pdf, image };
enum class ReparseRegionRole { none, pattern, legend };

// "ReparseSourceKind.pdf", "ReparseRegionRole.legend", ...
QString toString(ReparseSourceKind kind);
QString toString(ReparseRegionRole role);

// One region as the planner sees it: corners in pixels of the raster the user
// drew on (top-left origin), top-left, top-right, bottom-right, bottom-left.
struct PlannerRegion {
  QList<QPointF> corners;
  ReparseRegionRole role = ReparseRegionRole::none;
  int cols = 0;
  int rows = 0;
  // Only a region with all four corners placed counts.
  bool drawn() const { return corners.size() == 4; }
};

// The regions of one page (numbered from 1).
struct PageRegions {
  int page = 1;
  QList<PlannerRegion> regions;
};
// Pages in the order the screen added them (not sorted by page).
using RegionsByPage = QList<PageRegions>;

// One file of a session of several files.
struct ReparseSessionFile {
  QString path;
  ReparseSourceKind kind = ReparseSourceKind::pdf;
  RegionsByPage regionsByPage;
  // An image's regions; for a PDF, the regions of the page that was shown.
  QList<PlannerRegion> imageRegions;
};

struct ReparseInputs {
  ReparseSourceKind kind = ReparseSourceKind::pdf;  // of the file shown
  RegionsByPage regionsByPage;                      // the shown PDF's regions (empty for images)
  QMap<int, ReparseRegionRole> pageRoles;           // page tags; untagged pages have no entry
  QList<PlannerRegion> imageRegions;                // of the shown image, or of the shown PDF page
  bool multiFile = false;
  QList<ReparseSessionFile> sessionFiles;  // in the session's order, the shown one included
};

struct PlannedPageRegion {
  int page = 1;
  PlannerRegion region;
};
struct PlannedSourceRegion {
  int page = 1;  // 1 for an image
  QString path;
  PlannerRegion region;
};

struct MultiSourcePlan {
  QList<PlannedSourceRegion> patterns;  // sorted by path, then page; the first is read
  QList<PlannedSourceRegion> legends;
  QString log;
  const PlannedSourceRegion& pattern() const { return patterns.front(); }
};
struct ImageGridPlan {
  QList<PlannerRegion> patterns;
  const PlannerRegion& pattern() const { return patterns.front(); }
};
struct PdfHintsPlan {
  QList<int> patternPages;  // ascending
  QList<int> legendPages;   // ascending
  std::optional<int> legendRegionPage;
  QList<PlannedPageRegion> legendRegions;
  QString log;
};
struct PdfRegionsPlan {
  QList<PlannedPageRegion> patterns;  // only the first is read
  QList<PlannedPageRegion> legends;
  QString log;
  const PlannerRegion& pattern() const { return patterns.front().region; }
  int patternPage() const { return patterns.front().page; }
};
struct ReparseError {
  QString message;
};

using ReparsePlan = std::variant<MultiSourcePlan, ImageGridPlan, PdfHintsPlan, PdfRegionsPlan, ReparseError>;

class ReparsePlanner {
 public:
  // The reading to run for what the user marked, or the refusal saying what
  // to mark first. Never fails otherwise.
  static ReparsePlan plan(const ReparseInputs& inputs);
  // A plan over several files, or none when the pattern and legend regions
  // all lie in one file (or no pattern region is drawn).
  static std::optional<MultiSourcePlan> planMultiSource(const QList<ReparseSessionFile>& files);
  // The text after the last "/" or "\" (the whole path without either).
  static QString basename(const QString& path);
};

// The visible part of a PDF page in the engine's page space (points, origin at
// the bottom-left, y upwards, the page's rotation applied): its size as shown
// and where its bottom-left corner lies. An uncropped page starts at (0, 0).
struct PdfPageFrame {
  double width = 0;
  double height = 0;
  double originX = 0;
  double originY = 0;
};

// A PDF box in user space (the page's own coordinates before rotation).
struct PdfBox {
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
};

// The frame of a page shown with its /Rotate (0, 90, 180, 270; other values
// read as 0) and cropped to `crop`, where the engine's page space is the
// media box of size `mediaWidth` by `mediaHeight` turned by the rotation.
PdfPageFrame pdfPageFrame(int rotation, double mediaWidth, double mediaHeight, const PdfBox& crop);

// Region corners in pixels of a raster of `imageWidth` by `imageHeight` (the
// page as rendered, whatever its scale) turned into what the engine reads:
// image pixels unchanged for an image, page points (bottom-left origin, y
// upwards) for a PDF page. The order of the corners stays. A raster without
// pixels gives no corners (the engine then refuses the region).
QList<QPointF> cornersToEngine(const QList<QPointF>& corners, int imageWidth, int imageHeight, ReparseSourceKind kind,
                               const PdfPageFrame& page);
QList<QPointF> cornersToEngine(const QList<QPointF>& corners, int imageWidth, int imageHeight, ReparseSourceKind kind,
                               double pageWidth, double pageHeight);

}  // namespace velmorin::app
