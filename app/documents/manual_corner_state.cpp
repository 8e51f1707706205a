/*
 * Keeps the state for marking chart areas by hand: the shown file with its regions, the other
 * files of the session as snapshots, and the counts and brand to read with. Loads and page turns
 * run as tasks guarded by generation counters, and they replace what is shown once their data has
 * arrived. A write turns the regions into planner inputs and runs the import call that fits the
 * resulting plan. For a PDF, the shown page's regions live in a working list, which has to be
 * synced into the per-page map before a page change, a snapshot or a plan.
 */
#include "app/documents/manual_corner_state.h"

#include "app/services/image_transcode.h"
#include "app/services/incoming_files.h"
#include "app/services/library_location.h"
#include "app/services/pattern_library.h"
#include "app/util/parse_brand.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace velmorin::app {
namespace {

const QString kCannotOpen = QStringLiteral("Could not open this file. Try choosing it again.");
const QString kAlreadyLoaded = QStringLiteral("That file is already loaded in this session.");
const QString kNoPatternRegion = QStringLiteral("Draw at least one pattern region first.");
const QString kCannotPreview =
    QStringLiteral("Could not read the selected areas. Check the chart area and dimensions, then try again.");
const QString kNoLibraryFolder =
    QStringLiteral("Could not open your library folder. Check that it is available, then try again.");
const QString kWriteFailureTail = QStringLiteral(". Check the chart areas and your library folder, then try again.");

// The highest page index a source region may name.
constexpr qint64 kMaxSourcePage = 1'073'741'824;

QString cannotDisplay(int page) {
  return QStringLiteral("Could not display page ") + QString::number(page) +
         QStringLiteral(". Try another page or choose the file again.");
}

// The picture a PDF page is drawn on: six pixels a point.
QSize pagePictureSize(QSizeF points) {
  // The conversion drops fractions: a page 595.3 points wide comes to 3571.8 and gives 3571
  // pixels.
  return QSize(int(points.width() * ManualCornerState::kPageScale), int(points.height() * ManualCornerState::kPageScale));
}

ReparseRegionRole plannerRole(PageRole role) {
  switch (role) {
    case PageRole::pattern:
      return ReparseRegionRole::pattern;
    case PageRole::legend:
      return ReparseRegionRole::legend;
    case PageRole::none:
      break;
  }
  return ReparseRegionRole::none;
}

ReparseSourceKind plannerKind(SourceKind kind) {
  return kind == SourceKind::pdf ? ReparseSourceKind::pdf : ReparseSourceKind::image;
}

PlannerRegion plannerRegion(const ParseRegion& region) {
  return PlannerRegion{region.corners, plannerRole(region.role), region.cols, region.rows};
}

QList<PlannerRegion> plannerRegions(const QList<ParseRegion>& regions) {
  QList<PlannerRegion> out;
  for (const ParseRegion& region : regions) out << plannerRegion(region);
  return out;
}

RegionsByPage plannerPages(const PageRegionMap& map) {
  RegionsByPage out;
  for (const auto& [page, regions] : map.pages()) out << PageRegions{page, plannerRegions(regions)};
  return out;
}

// A whole number above 0, or none.
std::optional<int> positiveCount(const QString& text) {
  bool ok = false;
  // Blanks around the number are accepted, so " 40 " gives 40, while "0", "-3", "12x" and an empty
  // text give none.
  const int value = text.trimmed().toInt(&ok);
  if (!ok || value <= 0) return std::nullopt;
  return value;
}

// Turns a page counted from 1 into an index counted from 0: page 3 gives 2, and page 0 is held at
// 0 instead of becoming -1.
qint64 sourcePage(int page) { return std::clamp<qint64>(qint64(page) - 1, 0, kMaxSourcePage); }

template <class T>
QFuture<T> refusedPlan(const QString& message) {
  // A refusal travels as a failed future, so the caller handles it in the same onFailed step as a
  // read that went wrong.
  return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(std::runtime_error(message.toStdString())));
}

}  // namespace

// The answer points into m_pages, so it must not be kept across a store() or remove().
const QList<ParseRegion>* PageRegionMap::find(int page) const {
  for (const auto& entry : m_pages) {
    if (entry.first == page) return &entry.second;
  }
  return nullptr;
}

// Replacing keeps a page's place in the list, and a new page goes to the end, so the order is that
// of first storing and not of page numbers.
void PageRegionMap::store(int page, QList<ParseRegion> regions) {
  for (auto& entry : m_pages) {
    if (entry.first == page) {
      entry.second = std::move(regions);
      return;
    }
  }
  m_pages.append({page, std::move(regions)});
}

void PageRegionMap::remove(int page) {
  m_pages.removeIf([page](const auto& entry) { return entry.first == page; });
}

ManualCornerState::ManualCornerState(std::optional<QString> reparseTarget, std::unique_ptr<PdfPages> pages,
                                     Hooks hooks, EngineServices services, QObject* parent)
    : QObject(parent),
      m_reparseTarget(std::move(reparseTarget)),
      m_pages(std::move(pages)),
      m_hooks(std::move(hooks)),
      m_services(services) {
  // Passes busy changes on, so a listener to changed() also learns when work starts and ends.
  connect(&m_busy, &BusyFlag::changed, this, &ManualCornerState::changed);
}

ManualCornerState::~ManualCornerState() = default;

void ManualCornerState::start() {
  // An empty answer or a failure leaves the brand list as it was, and neither shows an error.
  Task(this, m_services.chart->threadBrands())
      .then([this](const QStringList& brands) {
        if (brands.isEmpty()) return;
        m_brands = brands;
        emit changed();
      })
      .onFailed([](std::exception_ptr) {});
}

std::optional<QString> ManualCornerState::path() const {
  return m_file ? std::optional<QString>(m_file->path) : std::nullopt;
}

std::optional<SourceKind> ManualCornerState::kind() const {
  return m_file ? std::optional<SourceKind>(m_file->kind) : std::nullopt;
}

// The reference is into the shown file, so it is good only until that file is replaced or removed.
// The static picture stands in when there is none.
const QImage& ManualCornerState::image() const {
  static const QImage none;
  return m_file ? m_file->image : none;
}

PageRole ManualCornerState::currentPageRole() const {
  if (!m_file || m_file->kind != SourceKind::pdf) return PageRole::none;
  return m_file->pageRoles.value(m_file->currentPage, PageRole::none);
}

const QList<ParseRegion>& ManualCornerState::regions() const {
  static const QList<ParseRegion> none;
  return m_file ? m_file->regions : none;
}

const ParseRegion* ManualCornerState::activeRegion() const {
  if (!m_file || m_file->activeIndex < 0 || m_file->activeIndex >= m_file->regions.size()) return nullptr;
  return &m_file->regions[m_file->activeIndex];
}

QStringList ManualCornerState::allSessionPaths() const {
  QStringList paths = m_sessionPaths;
  if (m_file && !paths.contains(m_file->path)) paths << m_file->path;
  return paths;
}

// Finds the drawn region that typed counts also belong to while an undrawn one is active: the
// nearest earlier one of the same role. With a drawn pattern at 0, a drawn legend at 1 and an
// undrawn pattern active at 2, the answer is 0. An active region that is itself drawn gives -1.
int ManualCornerState::dimensionEditTarget() const {
  const ParseRegion* active = activeRegion();
  if (active == nullptr || active->drawn()) return -1;
  for (int i = m_file->activeIndex - 1; i >= 0; --i) {
    const ParseRegion& region = m_file->regions[i];
    if (region.drawn() && region.role == active->role) return i;
  }
  return -1;
}

void ManualCornerState::applyCounts(const ParseRegion& region) {
  m_cols = region.cols;
  m_rows = region.rows;
}

void ManualCornerState::setActiveRegion(int index) {
  if (!m_file || index < 0 || index >= m_file->regions.size()) return;
  m_file->activeIndex = index;
  applyCounts(m_file->regions[index]);
  emit changed();
}

void ManualCornerState::regionDrawn(const QList<QPointF>& corners) {
  if (!m_file || corners.size() != 4) return;
  QList<ParseRegion>& regions = m_file->regions;
  const int active = m_file->activeIndex;
  // An undrawn active region takes the corners and is followed by a new undrawn one of the same
  // role, so the next drawing carries on in that role. If a legend waits at 0, drawing fills it
  // and makes an empty legend at 1 active. In other cases the drawing becomes a pattern region of
  // its own.
  if (active >= 0 && active < regions.size() && !regions[active].drawn()) {
    regions[active].corners = corners;
    regions << ParseRegion{{}, regions[active].role, m_cols, m_rows};
  } else {
    regions << ParseRegion{corners, PageRole::pattern, m_cols, m_rows};
  }
  m_file->activeIndex = int(regions.size()) - 1;
  emit changed();
}

void ManualCornerState::cornersChanged(const QList<QPointF>& corners) {
  if (!m_file || activeRegion() == nullptr) return;
  m_file->regions[m_file->activeIndex].corners = corners;
  emit changed();
}

void ManualCornerState::addRegion(PageRole role) {
  if (!m_file) return;
  QList<ParseRegion> regions = m_file->regions;
  // A region has to be a pattern or a legend, so a request without a role makes a pattern.
  regions << ParseRegion{{}, role == PageRole::none ? PageRole::pattern : role, m_cols, m_rows};
  m_file->regions = regions;
  m_file->activeIndex = int(regions.size()) - 1;
  emit changed();
}

void ManualCornerState::removeRegion(int index) {
  if (!m_file || index < 0 || index >= m_file->regions.size()) return;
  QList<ParseRegion> regions = m_file->regions;
  regions.removeAt(index);
  m_file->regions = regions;
  // The region that moved into the gap becomes active, or the new last one if the end was removed:
  // of three regions, removing index 1 activates 1, and removing index 2 also activates 1. An
  // emptied list gives -1, which activeRegion() answers with null.
  m_file->activeIndex = regions.isEmpty() ? -1 : std::min(index, int(regions.size()) - 1);
  emit changed();
}

void ManualCornerState::cycleActiveRegionRole() {
  if (activeRegion() == nullptr) return;
  ParseRegion& region = m_file->regions[m_file->activeIndex];
  region.role = region.role == PageRole::pattern ? PageRole::legend : PageRole::pattern;
  emit changed();
}

void ManualCornerState::cyclePageRole() {
  if (!m_file || m_file->kind != SourceKind::pdf) return;
  const int page = m_file->currentPage;
  // The role goes from none to pattern to legend and back. None is stored as a missing key, which
  // is why the last step removes the entry and the lookups pass none as their default.
  switch (m_file->pageRoles.value(page, PageRole::none)) {
    case PageRole::none:
      m_file->pageRoles.insert(page, PageRole::pattern);
      break;
    case PageRole::pattern:
      m_file->pageRoles.insert(page, PageRole::legend);
      break;
    case PageRole::legend:
      m_file->pageRoles.remove(page);
      break;
  }
  emit changed();
}

void ManualCornerState::gotoPdfPage(int delta) {
  if (!m_file || m_file->kind != SourceKind::pdf) return;
  // std::clamp needs an upper bound no lower than the lower one, so a page count of 0 is raised to
  // 1.
  const int target = std::clamp(m_file->currentPage + delta, 1, std::max(1, m_file->pageCount()));
  if (target != m_file->currentPage) loadPdfPage(target);
}

void ManualCornerState::chooseBrand(const QString& brand) {
  if (brand == m_brand || !m_brands.contains(brand)) return;
  m_brand = brand;
  emit changed();
}

// A valid count goes to as many as three places: the values new regions start with, the active
// region, and the drawn region found by dimensionEditTarget(). After a waiting pattern has been
// drawn, typing 40 therefore sets both that pattern and the empty one that follows it. Text that
// is not a count above 0 changes nothing.
void ManualCornerState::setDimension(bool cols, const QString& text) {
  const std::optional<int> value = positiveCount(text);
  if (!value) return;
  (cols ? m_cols : m_rows) = *value;
  const int target = dimensionEditTarget();
  if (activeRegion() != nullptr) {
    ParseRegion& region = m_file->regions[m_file->activeIndex];
    (cols ? region.cols : region.rows) = *value;
  }
  // A target of 0 or more implies a shown file, since finding one takes an active region.
  if (target >= 0) (cols ? m_file->regions[target].cols : m_file->regions[target].rows) = *value;
  emit changed();
}

void ManualCornerState::setColsText(const QString& text) { setDimension(true, text); }
void ManualCornerState::setRowsText(const QString& text) { setDimension(false, text); }

void ManualCornerState::setError(const QString& text) {
  if (m_error == text) return;
  m_error = text;
  emit changed();
}

// ---- files of the session ----

qsizetype ManualCornerState::snapshotIndex(const QString& path) const {
  for (qsizetype i = 0; i < m_snapshots.size(); ++i) {
    if (m_snapshots[i].path == path) return i;
  }
  return -1;
}

const SessionFile* ManualCornerState::sessionFile(const QString& path) const {
  // The shown file comes before the snapshots, because a write with several files also leaves a
  // copy of it there, and later drawing makes that copy out of date.
  if (m_file && m_file->path == path) return &*m_file;
  const qsizetype index = snapshotIndex(path);
  return index < 0 ? nullptr : &m_snapshots[index];
}

QString ManualCornerState::readPathOf(const QString& path) const {
  const SessionFile* file = sessionFile(path);
  return file ? file->readPath : path;
}

void ManualCornerState::syncCurrentPageRegions() {
  if (!m_file || m_file->kind != SourceKind::pdf) return;
  // Pages without regions have no entry. Removing it here matters when an earlier sync stored
  // regions that have been deleted since; they would otherwise come back with the page.
  if (m_file->regions.isEmpty()) {
    m_file->regionsByPage.remove(m_file->currentPage);
  } else {
    m_file->regionsByPage.store(m_file->currentPage, m_file->regions);
  }
}

void ManualCornerState::snapshotActive() {
  if (!m_file) return;
  // Synced before copying, so that the snapshot's page map includes what was drawn on the shown
  // page.
  syncCurrentPageRegions();
  const qsizetype index = snapshotIndex(m_file->path);
  if (index >= 0) {
    m_snapshots[index] = *m_file;
  } else {
    m_snapshots << *m_file;
  }
  if (!m_sessionPaths.contains(m_file->path)) m_sessionPaths << m_file->path;
}

void ManualCornerState::show(SessionFile file) {
  m_file = std::move(file);
  emit viewReset();
  emit changed();
}

void ManualCornerState::addFile(const QString& path) {
  setError(QString());
  // A file counts as loaded whether it is shown or set aside, so a path is not loaded over its own
  // regions.
  if ((m_file && m_file->path == path) || snapshotIndex(path) >= 0) {
    emit snack(kAlreadyLoaded, 1500);
    return;
  }
  load(path, true);
}

// The shown file is not set aside here: once the new one has loaded, its regions are gone unless
// an earlier snapshot holds them.
void ManualCornerState::loadFromPath(const QString& path) { load(path, false); }

void ManualCornerState::load(const QString& path, bool setAside) {
  const QString extension = incomingExt(path);
  // Starting another load raises the counter, so the guard of an earlier one no longer holds and
  // its result cannot replace the newer file.
  const int generation = ++m_loadGeneration;
  m_summary.reset();
  m_preview.clear();
  setError(QString());
  emit changed();

  auto loaded = std::make_shared<SessionFile>();
  loaded->path = path;
  loaded->readPath = path;
  // The file replaces the shown one only once it has loaded: a file that
  // cannot be read leaves the shown file and everything drawn on it.
  const auto shown = [this, loaded, setAside] {
    // Has to come before show(), which overwrites m_file.
    if (setAside) snapshotActive();
    // This empties `loaded`, so steps that run after it must use the page, the path or m_file
    // instead.
    show(std::move(*loaded));
  };
  const auto guard = [this, generation] { return generation == m_loadGeneration; };
  const auto failed = [this](std::exception_ptr) { setError(kCannotOpen); };

  if (extension == QLatin1String("pdf")) {
    loaded->kind = SourceKind::pdf;
    if (!m_pages || !m_pages->canRender()) return setError(kCannotOpen);
    Task(this, m_pages->open(path))
        .guardedBy(guard)
        .holding(m_busy)
        .then([this, loaded](const PdfOutline& outline) {
          loaded->pageSizes = outline.pageSizes;
          return m_pages->render(1, pagePictureSize(loaded->pageSize()));
        })
        .then([this, loaded, shown, path](const QImage& page) {
          // A first page that cannot be drawn does not end the load. The outline is known by then,
          // so the file is shown without a picture, along with the message for page 1, and other
          // pages can still be tried.
          if (!page.isNull()) {
            loaded->image = page;
            loaded->pictureSizes.insert(1, page.size());
          }
          shown();
          if (page.isNull()) setError(cannotDisplay(1));
          // The brand the pattern names, when it is one of the known brands.
          Task(this, m_services.import->detectBrand(path))
              .then([this, path](const std::optional<QString>& detected) {
                if (!detected || !m_brands.contains(detected->trimmed(), Qt::CaseInsensitive)) return;
                // The brand is looked up by a task of its own without a guard, so the answer is
                // checked against the file shown when it arrives.
                if (!m_file || m_file->path != path) return;
                m_brand = resolveParseBrand(m_brands, detected);
                emit changed();
              })
              .onFailed([](std::exception_ptr) {});
        })
        .onFailed(failed);
    return;
  }

  loaded->kind = SourceKind::image;
  // HEIC, HEIF and AVIF pictures are read as PNGs converted from them.
  QFuture<QString> readable =
      importNeedsTranscode(path) ? transcodeToPng(path) : QtFuture::makeReadyFuture(QString(path));
  Task(this, readable)
      .guardedBy(guard)
      .holding(m_busy)
      .then([this, loaded](const QString& readPath) {
        // The two paths part here for a converted picture: `path` stays the file chosen and
        // identifies it in the session, while `readPath` is the PNG that the engine reads.
        loaded->readPath = readPath;
        return m_services.import->fileBytes(readPath);
      })
      .then([loaded, shown](const QByteArray& bytes) {
        QImage picture = QImage::fromData(bytes);
        // Thrown before shown() runs, so a picture that cannot be decoded leaves the current file
        // in place.
        if (picture.isNull()) throw std::runtime_error("the picture could not be decoded");
        loaded->image = std::move(picture);
        shown();
      })
      .onFailed(failed);
}

void ManualCornerState::loadPdfPage(int page, std::function<void(bool)> done) {
  if (!done) done = [](bool) {};
  if (!m_file || m_file->kind != SourceKind::pdf || page < 1 || page > m_file->pageCount() || !m_pages) {
    return done(false);
  }
  setError(QString());
  // The regions must be stored while currentPage still names the page they were drawn on; the
  // steps below replace both.
  syncCurrentPageRegions();
  const int generation = ++m_pageGeneration;
  const QString path = m_file->path;
  // Pages count from 1 and the list of sizes from 0, so page 3 takes entry 2.
  const QSize wanted = pagePictureSize(m_file->pageSizes.value(page - 1));
  // The session's files share one m_pages, which may have another file open by now, so the file is
  // opened again before drawing.
  Task(this, m_pages->open(m_file->readPath))
      .guardedBy([this, generation, path] { return generation == m_pageGeneration && m_file && m_file->path == path; })
      .holding(m_busy)
      .then([this, page, wanted](const PdfOutline&) { return m_pages->render(page, wanted); })
      .then([this, page, done](const QImage& picture) {
        if (picture.isNull()) throw std::runtime_error("the page could not be drawn");
        m_file->image = picture;
        m_file->pictureSizes.insert(page, picture.size());
        m_file->currentPage = page;
        const QList<ParseRegion>* stored = m_file->regionsByPage.find(page);
        // A page with stored regions starts at its first one and takes over its counts: a first
        // region of 40 by 60 sets m_cols to 40 and m_rows to 60. A page without any keeps the
        // current counts for the regions to come.
        if (stored != nullptr && !stored->isEmpty()) {
          m_file->regions = *stored;
          m_file->activeIndex = 0;
          applyCounts(stored->front());
        } else {
          m_file->regions = {};
          m_file->activeIndex = -1;
        }
        emit viewReset();
        emit changed();
        done(true);
      })
      .onFailed([this, page, done](std::exception_ptr) {
        setError(cannotDisplay(page));
        done(false);
      });
}

void ManualCornerState::switchToSessionFile(const QString& path) {
  if ((m_file && m_file->path == path) || snapshotIndex(path) < 0) return;
  snapshotActive();
  // Taken out of the snapshots, since from here on the file lives in m_file. The index is looked
  // up after snapshotActive(), which may have changed the list.
  SessionFile restored = m_snapshots.takeAt(snapshotIndex(path));
  // Worked out before the move below. A PDF whose first page could not be drawn has been set aside
  // without a picture, so its page is tried again when it returns.
  const bool redraw = restored.kind == SourceKind::pdf && restored.image.isNull();
  show(std::move(restored));
  if (redraw) loadPdfPage(m_file->currentPage);
}

void ManualCornerState::removeSessionFile(const QString& path) {
  const qsizetype index = snapshotIndex(path);
  if (!m_file || m_file->path != path) {
    if (index >= 0) m_snapshots.removeAt(index);
    m_sessionPaths.removeAll(path);
    emit changed();
    return;
  }
  m_sessionPaths.removeAll(path);
  if (index >= 0) m_snapshots.removeAt(index);
  // The first path with a snapshot follows the removed file. Both of the removed file's entries
  // are gone by now, so it cannot be picked itself.
  const auto next = std::find_if(m_sessionPaths.begin(), m_sessionPaths.end(),
                                 [this](const QString& other) { return snapshotIndex(other) >= 0; });
  // Emptied before the switch: switchToSessionFile() sets the shown file aside first, which would
  // put the removed one back into the session.
  m_file.reset();
  if (next == m_sessionPaths.end()) {
    emit viewReset();
    emit changed();
    return;
  }
  const QString chosen = *next;
  switchToSessionFile(chosen);
}

// ---- reading and writing ----

ReparseInputs ManualCornerState::buildReparseInputs() const {
  ReparseInputs inputs;
  inputs.kind = m_file ? plannerKind(m_file->kind) : ReparseSourceKind::image;
  if (m_file) {
    // The page map is as fresh as the last sync, so writeParsedOxs() syncs before it asks for
    // these inputs.
    inputs.regionsByPage = plannerPages(m_file->regionsByPage);
    for (auto it = m_file->pageRoles.cbegin(); it != m_file->pageRoles.cend(); ++it) {
      inputs.pageRoles.insert(it.key(), plannerRole(it.value()));
    }
    inputs.imageRegions = plannerRegions(m_file->regions);
  }
  inputs.multiFile = multiFile();
  // The shown file is in this list only if it has been snapshotted, which a write with several
  // files does first.
  for (const SessionFile& file : m_snapshots) {
    inputs.sessionFiles << ReparseSessionFile{file.path, plannerKind(file.kind), plannerPages(file.regionsByPage),
                                              plannerRegions(file.regions)};
  }
  return inputs;
}

QList<QPointF> ManualCornerState::cornersForEngine(const QString& path, int page, const QList<QPointF>& corners) const {
  const SessionFile* file = sessionFile(path);
  // Corners on a picture go over as drawn. For a PDF they are in pixels of the page picture, so
  // the conversion below is given both sizes, such as 3600 by 4800 pixels for a page of 600 by 800
  // points.
  if (file == nullptr || file->kind == SourceKind::image) return corners;
  const QSizeF points = file->pageSizes.value(page - 1);
  // The picture the region was drawn on; a page never shown is drawn at
  // the size it would be.
  QSize picture = file->pictureSizes.value(page);
  if (picture.isEmpty()) picture = cappedRenderSize(pagePictureSize(points));
  return cornersToEngine(corners, picture.width(), picture.height(), ReparseSourceKind::pdf, points.width(),
                         points.height());
}

void ManualCornerState::parse() {
  if (!m_file) return;
  // The preview reads a single area, the first drawn pattern on the shown page; legends and
  // further patterns play no part in it.
  const auto found = std::find_if(m_file->regions.begin(), m_file->regions.end(), [](const ParseRegion& region) {
    return region.role == PageRole::pattern && region.drawn();
  });
  if (found == m_file->regions.end()) return setError(kNoPatternRegion);
  m_summary.reset();
  m_preview.clear();
  setError(QString());
  UserGridRead read;
  read.source = m_file->readPath;
  read.corners = cornersForEngine(m_file->path, m_file->currentPage, found->corners);
  read.cols = found->cols;
  read.rows = found->rows;
  // The engine's page index counts from 0, so the third page is sent as 2, and a picture as 0.
  read.page = m_file->kind == SourceKind::pdf ? m_file->currentPage - 1 : 0;
  read.brand = m_brand;
  // The summary waits here until the preview has arrived too, so a failed preview publishes
  // neither of them.
  auto summary = std::make_shared<ChartSummary>(QString(), QString(), QString(), 0, 0, 0, 0, QString());
  Task(this, m_services.import->readUserGrid(read))
      .holding(m_busy)
      .then([this, read, summary](const ChartSummary& answer) {
        *summary = answer;
        return m_services.import->previewUserGrid(read);
      })
      .then([this, summary](const QByteArray& png) {
        m_summary = *summary;
        m_preview = png;
        emit changed();
      })
      .onFailed([this](std::exception_ptr) { setError(kCannotPreview); });
}

// Makes the one import call that fits the plan and answers with its future. A file must be shown,
// as m_file is read without a check. Legend regions are sent with 0 columns and 0 rows, since
// counts have a meaning for patterns alone.
QFuture<QString> ManualCornerState::runPlan(const ReparsePlan& plan, const QString& target) {
  const QString shown = m_file->path;
  // The reference to `shown` is good because the lambda is used only before runPlan() returns.
  const auto userRegion = [this, &shown](const PlannedPageRegion& entry, bool pattern) {
    return UserRegion(cornersForEngine(shown, entry.page, entry.region.corners), pattern ? entry.region.cols : 0,
                      pattern ? entry.region.rows : 0, qint64(entry.page) - 1);
  };
  const auto sourceRegion = [this](const PlannedSourceRegion& entry, bool pattern) {
    return SourceRegion(readPathOf(entry.path), cornersForEngine(entry.path, entry.page, entry.region.corners),
                        pattern ? entry.region.cols : 0, pattern ? entry.region.rows : 0, sourcePage(entry.page));
  };
  if (const auto* multi = std::get_if<MultiSourcePlan>(&plan)) {
    MultiSourceRead read{target, sourceRegion(multi->pattern(), true), {}, m_brand};
    for (const PlannedSourceRegion& legend : multi->legends) read.legends << sourceRegion(legend, false);
    m_reparseLog = multi->log;
    return m_services.import->multiSourceToOxs(read);
  }
  if (const auto* hints = std::get_if<PdfHintsPlan>(&plan)) {
    HintedPdfRead read;
    read.source = m_file->readPath;
    read.target = target;
    QList<qint64> pages;
    // Whole pages keep the planner's numbers, while userRegion() lowers the page of a region by
    // one. Of the legend pages, the first is used.
    for (int page : hints->patternPages) pages << page;
    read.pages = pages;
    if (!hints->legendPages.isEmpty()) read.legendPage = hints->legendPages.front();
    for (const PlannedPageRegion& legend : hints->legendRegions) read.legendRegions << userRegion(legend, false);
    read.brand = m_brand;
    m_reparseLog = hints->log;
    return m_services.import->readWithHints(read);
  }
  if (const auto* regions = std::get_if<PdfRegionsPlan>(&plan)) {
    RegionsRead read{m_file->readPath, target, userRegion(regions->patterns.front(), true), {}, m_brand};
    for (const PlannedPageRegion& legend : regions->legends) read.legends << userRegion(legend, false);
    m_reparseLog = regions->log;
    return m_services.import->regionsToOxs(read);
  }
  if (const auto* image = std::get_if<ImageGridPlan>(&plan)) {
    // Picture corners need no conversion, and the page is 0.
    const PlannerRegion& pattern = image->pattern();
    return m_services.import->userGridToOxs(
        UserGridRead{m_file->readPath, pattern.corners, pattern.cols, pattern.rows, 0, m_brand}, target);
  }
  // A refusal is the one kind left. std::get throws on anything else, so a new kind of plan needs
  // a branch above.
  return refusedPlan<QString>(std::get<ReparseError>(plan).message);
}

void ManualCornerState::writeParsedOxs(const QString& target, const QString& failurePrefix,
                                       std::function<void(bool)> done) {
  if (!m_file) return done(false);
  syncCurrentPageRegions();
  // With several files the planner takes its sources from the snapshots, so the shown file has to
  // be among them with its latest regions.
  if (multiFile()) snapshotActive();
  // Busy from here until the write ends, across a page it shows first.
  auto hold = std::make_shared<BusyFlag::Hold>(m_busy.hold());
  m_saving = true;
  setError(QString());
  emit changed();

  // The plan is made from the regions as they are now, before a page change below can swap the
  // working list.
  const ReparsePlan plan = ReparsePlanner::plan(buildReparseInputs());
  const bool multiSource = std::holds_alternative<MultiSourcePlan>(plan);
  // The saving flag and the busy hold are cleared before done runs, so the caller's next step does
  // not find this write still under way.
  const auto finish = [this, hold, done](bool written) {
    m_saving = false;
    *hold = BusyFlag::Hold();
    emit changed();
    done(written);
  };
  // One message covers a refused plan, a failed read and a page that cannot be drawn. In the last
  // case it replaces the message set by loadPdfPage().
  const auto fail = [this, failurePrefix, finish] {
    setError(failurePrefix + kWriteFailureTail);
    finish(false);
  };
  const auto write = [this, plan, target, multiSource, finish, fail] {
    Task(this, runPlan(plan, target))
        .then([this, target, multiSource](const QString&) -> QFuture<std::optional<ChartSummary>> {
          // A read from several sources goes on without a summary. For the others the summary is
          // an extra: if it cannot be had, an empty one is passed on and the write still counts as
          // done.
          if (multiSource) return QtFuture::makeReadyFuture(std::optional<ChartSummary>());
          return recovered(m_services.chart->summary(ChartRef{target, m_brand})
                               .then(QtFuture::Launch::Sync,
                                     [](const ChartSummary& s) { return std::optional<ChartSummary>(s); }),
                           std::optional<ChartSummary>());
        })
        .then([this, finish](const std::optional<ChartSummary>& summary) {
          if (summary) {
            m_summary = summary;
            m_reparseLog = m_reparseLog.value_or(QStringLiteral("Reparse")) + QLatin1Char('\n') + summary->source();
          }
          finish(true);
        })
        .onFailed([fail](std::exception_ptr) { fail(); });
  };

  // The page read is the one left shown.
  int page = 0;
  if (const auto* regions = std::get_if<PdfRegionsPlan>(&plan)) page = regions->patternPage();
  if (const auto* hints = std::get_if<PdfHintsPlan>(&plan)) {
    // A plan with hints asks for a page only if it has legend regions, and it is the page they lie
    // on.
    if (!hints->legendRegions.isEmpty() && hints->legendRegionPage) page = *hints->legendRegionPage;
  }
  // Pages count from 1, so 0 means that no page was asked for. When another page has to be shown,
  // the write waits for it, and a page that cannot be drawn ends the attempt.
  if (page != 0 && page != m_file->currentPage) {
    loadPdfPage(page, [write, fail](bool shown) { shown ? write() : fail(); });
  } else {
    write();
  }
}

void ManualCornerState::parseAndOpen() {
  if (!m_file || busy()) return;
  setError(QString());
  const QString source = m_file->path;
  auto base = std::make_shared<QString>();
  // Tells the two failures apart at the end: before the folder is ready the message is about the
  // library folder, and after that about saving the chart.
  auto libraryReady = std::make_shared<bool>(false);
  Task(this, libraryBaseDir())
      .holding(m_busy)
      .then([base](const QString& folder) {
        *base = folder;
        return ensureDirectory(libraryDir(folder));
      })
      .then([this, base, libraryReady] {
        *libraryReady = true;
        return m_hooks.chooseDestination(*base);
      })
      .then([this, source](const LibraryChoice& choice) {
        // An already saved chart is opened without reading anything, and other answers than a
        // write end here.
        if (choice.kind == LibraryChoice::Kind::openSaved) emit chartReady(choice.path, m_brand);
        if (choice.kind != LibraryChoice::Kind::write) return;
        const QString target = choice.path;
        // Queued, so the library choice has let go of the busy flag.
        QMetaObject::invokeMethod(this, [this, target, source] {
          writeParsedOxs(target, QStringLiteral("Could not save the chart"), [this, target, source](bool written) {
            if (!written) return;
            std::optional<QString> title;
            if (m_summary) title = m_summary->title();
            // The chart is announced after it has been registered, under the path the user chose
            // and not that of a converted PNG.
            Task(this, registerImportedChart(ImportedChart{target, source, title, std::nullopt}, m_services))
                .then([this, target] { emit chartReady(target, m_brand); });
          });
        }, Qt::QueuedConnection);
      })
      .onFailed([this, libraryReady](std::exception_ptr) {
        setError(*libraryReady ? QStringLiteral("Could not save the chart") + kWriteFailureTail : kNoLibraryFolder);
      });
}

void ManualCornerState::reparseToOxs() {
  // Without a chart to replace there is nothing to write, so this shows the preview instead.
  if (!m_reparseTarget) return parse();
  if (!m_file || busy()) return;
  const QString target = *m_reparseTarget;
  // Reading again replaces the chart and its marked stitches: the stitcher
  // confirms first when there are any.
  QFuture<QList<PaletteEntry>> palette = recovered(m_services.chart->palette(ChartRef{target, m_brand}), QList<PaletteEntry>());
  Task(this, palette)
      .holding(m_busy)
      .then([this](const QList<PaletteEntry>& entries) {
        qint64 marked = 0;
        for (const PaletteEntry& entry : entries) marked += entry.markedCount();
        // The marks of all colours are added up: entries with 12 and 30 ask about 42 stitches.
        // With a total of 0, or no hook to ask through, the write goes ahead without a question.
        if (marked == 0 || !m_hooks.confirmReplaceProgress) return QtFuture::makeReadyFuture(true);
        return m_hooks.confirmReplaceProgress(marked);
      })
      .then([this, target](bool go) {
        // Declining leaves the chart as it was, since nothing has been written yet.
        if (!go) return;
        QMetaObject::invokeMethod(this, [this, target] {
          writeParsedOxs(target, QStringLiteral("Could not update the chart"), [this](bool written) {
            // The log is the one left by the plan that ran, with a plain word in its place if
            // there is none.
            if (written) emit finished(m_reparseLog.value_or(QStringLiteral("Reparsed")));
          });
        }, Qt::QueuedConnection);
      })
      .onFailed([](std::exception_ptr) {});
}

}  // namespace velmorin::app
