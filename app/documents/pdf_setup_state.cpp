/*
 * Takes one PDF from opening to a chart in the library: it opens the pages for thumbnails, lists
 * and detects thread brands, analyzes which pages hold the chart and the legend, then reads them
 * into a chosen destination. start() launches opening, brands and analysis side by side, so their
 * answers may land in any order. The analysis fills in a selection when none exists, and the
 * stitcher's toggles, brand and size texts flow into readRequest() when read() runs. Thumbnails
 * follow their own path: thumbnail() answers from a cache or queues the page, and renderNext()
 * renders one page at a time.
 */
#include "app/documents/pdf_setup_state.h"

#include "app/services/library_location.h"
#include "app/services/pattern_library.h"
#include "app/util/platform_paths.h"
#include "app/util/parse_brand.h"

#include <algorithm>

namespace velmorin::app {
namespace {

const QString kNoPreviews =
    QStringLiteral("PDF previews are not available here. Use Manual corners to choose the chart area.");
const QString kCannotDisplay =
    QStringLiteral("Could not display the PDF pages. Try reopening the file, or use Manual corners.");
const QString kCannotRead = QStringLiteral("Could not read the chart. Check the selected pages or use Manual corners.");

// Pixels per PDF point before clamping: a page 595 points wide gives a thumbnail 357 pixels wide.
constexpr double kThumbScale = 0.6;

// A chart size field read as whole stitches; blank, not a whole number, or
// below 2 is left out.
std::optional<qint64> stitchesFrom(const QString& text) {
  // The whole trimmed text must be a number: " 80 " gives 80, while "12.5", "80x" and "1" give
  // nothing, so the request carries no expected size for that side.
  bool ok = false;
  const qint64 value = text.trimmed().toLongLong(&ok);
  if (!ok || value < 2) return std::nullopt;
  return value;
}

// Takes the list by value so that sorting leaves the caller's order alone. The sort is numeric:
// pages 10, 9, 2 read "2, 9, 10".
QString pageList(QList<int> pages) {
  std::sort(pages.begin(), pages.end());
  QStringList parts;
  for (int page : pages) parts << QString::number(page);
  return parts.join(QStringLiteral(", "));
}

}  // namespace

// A target that is neither a write nor an open of a saved chart falls through to a default
// LibraryChoice without a path.
LibraryChoice libraryChoiceOf(const LibraryTarget& target) {
  if (const auto* write = std::get_if<LibraryWrite>(&target)) return LibraryChoice{LibraryChoice::Kind::write, write->path};
  if (const auto* saved = std::get_if<LibraryOpenSaved>(&target)) {
    return LibraryChoice{LibraryChoice::Kind::openSaved, saved->path};
  }
  return LibraryChoice{};
}

bool shouldAdoptDetectedBrand(const QStringList& brands, const QString& current,
                              const std::optional<QString>& detected, bool userChose) {
  // A brand picked by hand outranks detection, even when the detection answer arrives after the
  // pick.
  if (userChose || !detected) return false;
  // Adopting the brand already in use would only cost a second analysis, so a difference in letter
  // case alone doesn't count as a change.
  if (resolveParseBrand(brands, detected).compare(current, Qt::CaseInsensitive) == 0) return false;
  // The detected name itself must be in the list, after trimming and ignoring case: " anchor "
  // passes when "Anchor" is listed.
  return brands.contains(detected->trimmed(), Qt::CaseInsensitive);
}

PdfSetupState::PdfSetupState(QString path, std::unique_ptr<PdfPages> pages, DestinationChooser chooseDestination,
                             EngineServices services, QObject* parent)
    : QObject(parent),
      m_path(std::move(path)),
      m_pages(std::move(pages)),
      m_chooseDestination(std::move(chooseDestination)),
      m_services(services) {
  // Work held by the busy flag shows up through changed(), so a view needs just that one signal to
  // follow busy() too.
  connect(&m_busy, &BusyFlag::changed, this, &PdfSetupState::changed);
}

PdfSetupState::~PdfSetupState() = default;

void PdfSetupState::start() {
  openDocument();
  loadBrands();
  runAnalysis();
}

void PdfSetupState::openDocument() {
  setError(QString());
  setStatus(QStringLiteral("Opening PDF\u2026"));
  // Without a renderer m_documentOpen stays false and no thumbnail is rendered. Reading still
  // works, since it goes through the import service with the path and not through m_pages.
  if (!m_pages || !m_pages->canRender()) {
    setError(kNoPreviews);
    setStatus(QString());
    return;
  }
  Task(this, m_pages->open(m_path))
      .holding(m_busy)
      .then([this](const PdfOutline& outline) {
        m_pageSizes = outline.pageSizes;
        // Lets renderNext() start; until then requested pages wait in the queue, because their
        // sizes aren't known.
        m_documentOpen = true;
        setStatus(QString());
        emit changed();
      })
      .onFailed([this](std::exception_ptr) {
        setError(kCannotDisplay);
        setStatus(QString());
      });
}

void PdfSetupState::loadBrands() {
  // A failed list goes on to the detection; an empty one stops here.
  QFuture<std::optional<QStringList>> listed =
      m_services.chart->brands()
          .then([](const QStringList& list) { return std::optional<QStringList>(list); })
          .onFailed([] { return std::optional<QStringList>(); });
  Task(this, listed)
      .then([this](const std::optional<QStringList>& list) -> QFuture<std::optional<QString>> {
        // No detected brand makes the next step return at once, which leaves the current brand and
        // its analysis in place.
        if (list && list->isEmpty()) return QtFuture::makeReadyFuture(std::optional<QString>());
        if (list) {
          m_brands = *list;
          emit changed();
        }
        return m_services.import->detectBrand(m_path);
      })
      .then([this](const std::optional<QString>& detected) {
        if (!shouldAdoptDetectedBrand(m_brands, m_brand, detected, m_brandTouched)) return;
        m_brand = resolveParseBrand(m_brands, detected);
        emit changed();
        // The analysis begun by start() used the old brand; this newer request takes over from it.
        runAnalysis();
      })
      .onFailed([](std::exception_ptr) {});
}

void PdfSetupState::runAnalysis() {
  // Only the answer to the latest request is applied: an earlier one may be
  // for another brand.
  const int generation = ++m_analysisGeneration;
  m_analyzing = true;
  emit changed();
  Task(this, m_services.import->analyze(AnalysisRequest{m_path, m_brand}))
      .guardedBy([this, generation] { return generation == m_analysisGeneration; })
      .then([this](const AnalysisReport& report) {
        m_analysis = report;
        // Roles from an earlier analysis must go, or pages missing from the new report would keep
        // them. If a report lists a page twice, the later line wins here.
        m_detectedRoles.clear();
        for (const PageDiagnostic& line : report.pages().list()) m_detectedRoles.insert(int(line.page()), line);
        preselect(report);
        m_analyzing = false;
        emit changed();
      })
      .onFailed([this](std::exception_ptr) {
        m_analyzing = false;
        emit changed();
      });
}

void PdfSetupState::preselect(const AnalysisReport& report) {
  // A selection that already exists is kept, so a repeated analysis after a brand change doesn't
  // overwrite pages marked by hand.
  if (report.parseError() || hasSelection()) return;
  QList<int> charts;
  std::optional<int> legend;
  for (const PageDiagnostic& line : report.pages().list()) {
    const int page = int(line.page());
    if (line.role() == QLatin1String("chart") && !charts.contains(page)) charts << page;
    // The first legend page wins, while chart pages are all collected in report order without
    // duplicates.
    if (line.role() == QLatin1String("legend") && !legend) legend = page;
  }
  if (charts.isEmpty() && !legend) return;
  m_selected = charts;
  m_legend = legend;
}

std::optional<PageDiagnostic> PdfSetupState::detectedRole(int page) const {
  const auto it = m_detectedRoles.constFind(page);
  if (it == m_detectedRoles.constEnd()) return std::nullopt;
  return *it;
}

void PdfSetupState::togglePage(int page) {
  if (!m_selected.removeOne(page)) m_selected << page;
  emit changed();
}

void PdfSetupState::toggleLegend(int page) {
  // One page at most is the legend: toggling page 4 while page 3 is set moves it to 4, and
  // toggling 4 again clears it.
  m_legend = m_legend == page ? std::nullopt : std::optional<int>(page);
  emit changed();
}

void PdfSetupState::chooseBrand(const QString& brand) {
  if (brand == m_brand) return;
  m_brand = brand;
  // Set before the new analysis so that a brand detection still under way can't replace this
  // choice.
  m_brandTouched = true;
  emit changed();
  runAnalysis();
}

// The texts are kept as typed and parsed in readRequest(), so half-typed numbers do no harm. No
// changed() is sent.
void PdfSetupState::setSizeTexts(const QString& cols, const QString& rows) {
  m_colsText = cols;
  m_rowsText = rows;
}

QString PdfSetupState::selectionSummary() const {
  if (!hasSelection()) return QStringLiteral("Select pages above, or choose \"Find pages automatically\".");
  const QString charts = m_selected.isEmpty() ? QStringLiteral("(auto)") : pageList(m_selected);
  const QString legend = m_legend ? QString::number(*m_legend) : QStringLiteral("(auto)");
  return QStringLiteral("Chart: ") + charts + QStringLiteral(" \u00B7 Legend: ") + legend;
}

QString PdfSetupState::readButtonText() const {
  return hasSelection() ? QStringLiteral("Read selected pages") : QStringLiteral("Mark a page first");
}

// Fields left unset are the ones shown as "(auto)" in the summary. Pages go in the order they were
// selected, not in the sorted order of the summary.
HintedPdfRead PdfSetupState::readRequest(bool useSelection, const QString& destination) const {
  HintedPdfRead request;
  request.source = m_path;
  request.target = destination;
  if (useSelection && !m_selected.isEmpty()) {
    QList<qint64> pages;
    for (int page : m_selected) pages << page;
    request.pages = pages;
  }
  if (useSelection && m_legend) request.legendPage = *m_legend;
  request.brand = m_brand;
  request.expectedCols = stitchesFrom(m_colsText);
  request.expectedRows = stitchesFrom(m_rowsText);
  return request;
}

void PdfSetupState::read(bool useSelection) {
  if (busy()) return;
  // Shared pointers, because the later steps run after read() has returned and its locals are
  // gone.
  auto base = std::make_shared<QString>();
  auto destination = std::make_shared<QString>();
  Task(this, libraryBaseDir())
      .holding(m_busy)
      .then([base](const QString& folder) {
        *base = folder;
        // The library folder has to exist before the destination is chosen and written to.
        return ensureDirectory(libraryDir(folder));
      })
      .then([this, base] { return m_chooseDestination(*base); })
      .then([this, useSelection, base, destination](const LibraryChoice& choice) -> QFuture<QString> {
        if (choice.kind == LibraryChoice::Kind::openSaved) emit chartReady(choice.path, m_brand);
        // An empty path tells the following steps that nothing was written. A saved chart has been
        // announced just above, so it must not be registered or announced again.
        if (choice.kind != LibraryChoice::Kind::write) return QtFuture::makeReadyFuture(QString());
        setError(QString());
        setStatus(useSelection ? QStringLiteral("Reading your selected pages\u2026") : QStringLiteral("Reading the PDF\u2026"));
        *destination = choice.path;
        return m_services.import->readWithHints(readRequest(useSelection, choice.path));
      })
      .then([this, destination](const QString& written) -> QFuture<bool> {
        if (written.isEmpty()) return QtFuture::makeReadyFuture(false);
        // The chart opens once the pattern library holds it.
        return registerImportedChart(ImportedChart{*destination, m_path, std::nullopt, std::nullopt}, m_services)
            .then(QtFuture::Launch::Sync, [] { return true; });
      })
      .then([this, destination](bool written) {
        setStatus(QString());
        if (written) emit chartReady(*destination, m_brand);
      })
      .onFailed([this](std::exception_ptr) {
        setStatus(QString());
        setError(kCannotRead);
      });
}

void PdfSetupState::setError(const QString& text) {
  // An unchanged text sends no signal, which spares listeners a needless refresh; setStatus() does
  // the same.
  if (m_error == text) return;
  m_error = text;
  emit changed();
}

void PdfSetupState::setStatus(const QString& text) {
  if (m_status == text) return;
  m_status = text;
  emit changed();
}

// Each side is clamped separately: 612 by 792 points gives 367.2 by 475.2, and a page 100 points
// wide is raised from 60 to 120.
QSizeF PdfSetupState::thumbnailSize(QSizeF pagePoints) {
  return QSizeF(std::clamp(pagePoints.width() * kThumbScale, 120.0, 800.0),
                std::clamp(pagePoints.height() * kThumbScale, 120.0, 1100.0));
}

bool PdfSetupState::hasThumbnail(int page) const {
  return std::any_of(m_thumbs.begin(), m_thumbs.end(), [page](const auto& entry) { return entry.first == page; });
}

std::optional<QImage> PdfSetupState::thumbnail(int page) {
  for (qsizetype i = 0; i < m_thumbs.size(); ++i) {
    if (m_thumbs[i].first != page) continue;
    // Moving a hit to the back marks it as most recently used, since the cache evicts from the
    // front.
    m_thumbs.move(i, m_thumbs.size() - 1);
    return m_thumbs.back().second;
  }
  // Skipping failed pages matters: thumbnailReady is sent for failures too, and a listener asking
  // again from it would otherwise restart the same render endlessly.
  if (m_rendering != page && !m_thumbQueue.contains(page) && !m_thumbFailed.contains(page)) m_thumbQueue << page;
  renderNext();
  return std::nullopt;
}

void PdfSetupState::setVisiblePages(int first, int last) {
  m_visible = std::make_pair(first, last);
  // A page that failed is tried again once it has left the view and comes back.
  m_thumbFailed.removeIf([this](int page) { return !nearView(page); });
  renderNext();
}

bool PdfSetupState::nearView(int page) const {
  if (!m_visible) return true;
  // The margin is one screenful, at least 4 pages. With pages 10 to 12 visible it is 4, so 6 to 16
  // count as near; with 10 to 19 it is 10.
  const int margin = std::max(4, m_visible->second - m_visible->first + 1);
  return page >= m_visible->first - margin && page <= m_visible->second + margin;
}

void PdfSetupState::renderNext() {
  // Zero means idle, as pages count from 1.
  if (m_rendering != 0 || !m_documentOpen) return;
  while (!m_thumbQueue.isEmpty()) {
    const int page = m_thumbQueue.takeFirst();
    // Conditions are checked again here because the view may have moved since the page was queued.
    // A dropped page returns to the queue when thumbnail() asks for it again.
    if (page < 1 || page > pageCount() || hasThumbnail(page) || !nearView(page)) continue;
    m_rendering = page;
    const QSizeF size = thumbnailSize(pageSize(page));
    const auto done = [this, page](QImage image) {
      // Cleared before the signal, since a listener may call thumbnail() and start the next render
      // itself; the renderNext() below then finds it busy and returns.
      m_rendering = 0;
      if (image.isNull()) {
        m_thumbFailed << page;
      } else {
        storeThumbnail(page, std::move(image));
      }
      emit thumbnailReady(page);
      renderNext();
    };
    Task(this, m_pages->render(page, QSize(qRound(size.width()), qRound(size.height()))))
        .then([done](const QImage& image) { done(image); })
        .onFailed([done](std::exception_ptr) { done(QImage()); });
    return;
  }
}

// Replaces any older picture of the page, so a page has one entry, and puts the new one at the
// most recently used end.
void PdfSetupState::storeThumbnail(int page, QImage image) {
  m_thumbs.removeIf([page](const auto& entry) { return entry.first == page; });
  m_thumbs.append({page, std::move(image)});
  while (m_thumbs.size() > kThumbnailCacheSize) m_thumbs.removeFirst();
  // Measured after eviction, so the peak covers what the cache retains.
  m_peakThumbBytes = std::max(m_peakThumbBytes, thumbnailBytes());
}

qint64 PdfSetupState::thumbnailBytes() const {
  qint64 bytes = 0;
  for (const auto& entry : m_thumbs) bytes += entry.second.sizeInBytes();
  return bytes;
}

// Ordered from least to most recently used, so the first page is the next to be evicted.
QList<int> PdfSetupState::cachedPages() const {
  QList<int> pages;
  for (const auto& entry : m_thumbs) pages << entry.first;
  return pages;
}

}  // namespace velmorin::app
