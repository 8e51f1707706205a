#include "app/documents/chart_document.h"

#include "app/controllers/counts.h"
#include "app/controllers/palette_editor_controller.h"
#include "app/documents/chart_edits.h"
#include "app/documents/preview_halves.h"
#include "app/documents/preview_png.h"
#include "app/platform/app_folders.h"
#include "app/services/library_events.h"
#include "app/services/pattern_library.h"
#include "app/services/background_task.h"
#include "app/services/file_store.h"
#include "app/services/undo_snapshots.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>

namespace velmorin::app {
namespace {

// The preview is asked for again this long after the last mark.
constexpr int kRefreshDelayMs = 300;
// At most this many cells are read at once, and known at all.
constexpr qsizetype kShownStitchesBatch = 20000;
constexpr qsizetype kKnownStitchesCap = 1000000;

QString markedText(bool marked, qint64 count) {
  return (marked ? QStringLiteral("Marked ") : QStringLiteral("Unmarked ")) + stitchCountText(count);
}

// The size, in device pixels, of the view that was laid out last, for the
// first preview of a chart asked for before its view is there. UI thread only.
std::optional<QSize>& lastViewPixels() {
  static std::optional<QSize> pixels;
  return pixels;
}

// What a document asks the engine to draw at `cellSize`.
PreviewRequest previewRequestFor(const QString& path, const QString& brand, int cellSize,
                                 std::optional<qint64> filter, const PreviewOptions& options) {
  return PreviewRequest{path, brand, cellSize, filter, options.showSymbols, options.showCellColors,
                        options.useSourceFont};
}

bool isOxs(const QString& path) { return path.toLower().endsWith(QLatin1String(".oxs")); }

template <class T>
QFuture<T> ready(T value) {
  return QtFuture::makeReadyFuture(std::move(value));
}

}  // namespace

ChartDocument::ChartDocument(QString brand, EngineServices services, QObject* parent)
    : QObject(parent), m_services(services), m_brand(std::move(brand)), m_undo(this) {
  m_refreshTimer.setSingleShot(true);
  m_refreshTimer.setInterval(kRefreshDelayMs);
  connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
    // An edit still queued schedules its own refresh when it answers; a
    // failed one does not, so ask again later.
    if (m_mutations.pending() > 0) return m_refreshTimer.start();
    refreshNow();
  });
  for (BusyFlag* flag : {&m_busy, &m_rendering}) connect(flag, &BusyFlag::changed, this, &ChartDocument::changed);
  connect(&m_undo, &QUndoStack::indexChanged, this, &ChartDocument::changed);
}

ChartDocument::~ChartDocument() {
  // Nothing watching the document hears of its end.
  blockSignals(true);
  m_undo.blockSignals(true);
  m_refreshTimer.stop();
  clearHistory();
}

std::function<void(std::exception_ptr)> ChartDocument::reportFailure(Operation operation) {
  return [this, operation](std::exception_ptr error) {
    const EngineError failure = EngineError::of(error);
    qDebug().noquote() << QStringLiteral("chart viewer: ") + operationName(operation) + QStringLiteral(" failed: ") +
                              failure.text;
    emit failed(failure, operation);
    emit changed();
  };
}

void ChartDocument::keepError(std::exception_ptr error) {
  m_error = EngineError::of(error);
  emit changed();
}

void ChartDocument::emitNotice(const QString& text, int durationMs, bool offerUndo) {
  emit notice(DocumentNotice{text, durationMs, offerUndo});
}

// --- Opening and drawing -----------------------------------------------------

std::optional<PendingPreview> ChartDocument::askFirstPreviewAhead(const QString& path, const QString& brand,
                                                                  const ChartSummary& summary, EngineServices services) {
  const std::optional<QSize> view = lastViewPixels();
  if (!view) return std::nullopt;
  // As a new document would: its first cell size, the default display options, no colour filter.
  const int cellSize = initialCellSize(summary.width(), summary.height());
  const int first = firstPreviewCellSize(summary.width(), summary.height(), cellSize, view);
  const PreviewRequest request = previewRequestFor(path, brand, first, std::nullopt, PreviewOptions{});
  return PendingPreview{request, services.chart->preview(request)};
}

void ChartDocument::open(const QString& path, std::optional<ChartSummary> known, std::optional<PendingPreview> ahead) {
  clearHistory();
  m_known.clear();
  m_knownReading = false;
  ++m_generation;
  // Work for the chart shown before is dropped with its answers.
  m_busy.reset();
  m_rendering.reset();
  m_path = path;
  m_summary.reset();
  m_previewPng.clear();
  m_previewImage = QImage();
  m_previewHalves.clear();
  m_error.reset();
  m_palette.clear();
  m_paletteStatus.clear();
  m_sourcePath.reset();
  m_importReport.reset();
  clearOptimisticState();

  auto opening = std::make_shared<Opening>();
  opening->path = path;
  if (known) {
    // A preview asked for ahead is already being drawn from the chart the
    // engine holds: the palette and the source are read beside it. Else the
    // preview is asked for first and alone, so that the engine reads the
    // chart once; the palette and the source are then read from what it
    // holds while the preview is decoded.
    opening->afterPreview = !ahead;
    opening->ahead = std::move(ahead);
    task(drawFirstPreview(opening, *known))
        .holding(m_busy)
        .then([this, opening](const DrawnPreview& drawn) { return readPaletteQuietly(opening, drawn); })
        .then([this, opening](const PaletteRead& read) { return readSourcePath(opening, read); })
        .then([this, opening](const std::optional<QString>& source) { finishOpening(opening, source); })
        .onFailed([this](std::exception_ptr error) { keepError(error); });
    emit changed();
    return;
  }
  task(m_services.chart->summary(ChartRef{path, m_brand}))
      .holding(m_busy)
      .then([this, opening](const ChartSummary& summary) { return drawFirstPreview(opening, summary); })
      .then([this, opening](const DrawnPreview& drawn) { return readPaletteQuietly(opening, drawn); })
      .then([this, opening](const PaletteRead& read) { return readSourcePath(opening, read); })
      .then([this, opening](const std::optional<QString>& source) { finishOpening(opening, source); })
      .onFailed([this](std::exception_ptr error) { keepError(error); });
  emit changed();
}

QFuture<ChartDocument::DrawnPreview> ChartDocument::drawFirstPreview(const std::shared_ptr<Opening>& opening,
                                                    const ChartSummary& summary) {
  opening->summary = summary;
  m_cellSize = initialCellSize(summary.width(), summary.height());
  // A large chart shows first at the size the view shows it, and sharp
  // enough to zoom into once the preview at its cell size follows.
  opening->firstCellSize = firstPreviewCellSize(summary.width(), summary.height(), m_cellSize, m_viewPixels);
  QFuture<QByteArray> png;
  const std::optional<PendingPreview> ahead = std::exchange(opening->ahead, std::nullopt);
  if (ahead && ahead->request == previewRequestFor(opening->path, m_brand, opening->firstCellSize, m_filter, m_options)) {
    ++m_previewRequests;
    png = ahead->png;
  } else {
    png = requestPreview(opening->path, opening->firstCellSize);
  }
  // The palette and the recorded source fail quietly, each leaving an empty value.
  if (!opening->afterPreview) {
    // They are read while the preview is drawn.
    opening->sourceRead = readSourceQuietly(opening->path);
    opening->paletteRead = recovered(readPalette(opening->path), PaletteRead{});
  } else {
    // The palette is asked for once the preview has come, with a promise
    // that stands for it until then.
    auto palette = std::make_shared<QPromise<PaletteRead>>();
    palette->start();
    opening->paletteRead = palette->future();
    // Watched on this document, so that nothing runs once it is gone (a
    // viewer closed while its preview is drawn); a watcher is not the
    // future's continuation, so the decoding below starts on a worker as
    // soon as the preview comes, not a turn of the UI thread later.
    whenFinished(png, this, [this, opening, palette](std::exception_ptr error, const QFuture<QByteArray>&) {
      // A failed preview fails the opening, which then waits for nothing else.
      if (error) return;
      // The source is asked for before the palette's answer is waited on.
      opening->sourceRead = readSourceQuietly(opening->path);
      whenFinished(recovered(readPalette(opening->path), PaletteRead{}), this,
                   [palette](std::exception_ptr, const QFuture<PaletteRead>& read) {
                     palette->addResult(read.result());
                     palette->finish();
                   });
    });
  }
  return decodePreview(png, opening->firstCellSize >= m_cellSize);
}

QFuture<std::optional<QString>> ChartDocument::readSourceQuietly(const QString& path) {
  return isOxs(path) ? recovered(m_services.chart->sourcePath(path), std::optional<QString>())
                     : ready(std::optional<QString>());
}

QFuture<ChartDocument::PaletteRead> ChartDocument::readPaletteQuietly(const std::shared_ptr<Opening>& opening,
                                                                      const DrawnPreview& drawn) {
  opening->preview = drawn;
  return opening->paletteRead;
}

QFuture<std::optional<QString>> ChartDocument::readSourcePath(const std::shared_ptr<Opening>& opening,
                                                              const PaletteRead& read) {
  opening->read = read;
  return opening->sourceRead;
}

void ChartDocument::finishOpening(const std::shared_ptr<Opening>& opening, const std::optional<QString>& source) {
  Task(this, m_services.library->pushRecent(opening->path)).then([](const QList<RecentFileEntry>&) {
    recentChartsRevision().raise();
  });
  m_summary = opening->summary;
  storePreview(opening->preview);
  m_palette = opening->read.palette;
  m_paletteStatus = opening->read.statuses;
  m_sourcePath = source;
  // What the import found and did not, told beside the chart: an imported
  // chart keeps its report, a PDF or picture is read for it. A report that
  // cannot be had leaves none.
  if (isOxs(opening->path)) {
    task(m_services.import->storedReport(opening->path)).then([this](const std::optional<AnalysisReport>& report) {
      m_importReport = report;
      emit changed();
    });
  } else {
    task(m_services.import->analyze(AnalysisRequest{opening->path, m_brand})).then([this](const AnalysisReport& report) {
      m_importReport = report;
      emit changed();
    });
  }
  emit opened();
  emit changed();
  if (opening->firstCellSize < m_cellSize) sharpenPreview();
}

void ChartDocument::sharpenPreview() {
  // Dropped when another preview was asked for meanwhile: that one is drawn
  // at the cell size already.
  const int request = m_previewRequests;
  Task(this, renderPreview(*m_path, m_cellSize))
      .guardedBy([this, generation = m_generation, request] {
        return generation == m_generation && m_previewRequests == request + 1;
      })
      .then([this](const DrawnPreview& drawn) {
        storePreview(drawn);
        emit changed();
      });
}

void ChartDocument::attach(const QString& path) {
  clearHistory();
  ++m_generation;
  m_path = path;
  emit changed();
}

QFuture<ChartDocument::DrawnPreview> ChartDocument::renderPreview(const QString& path) {
  return renderPreview(path, m_cellSize);
}

QFuture<ChartDocument::DrawnPreview> ChartDocument::renderPreview(const QString& path, int cellSize) {
  return decodePreview(requestPreview(path, cellSize));
}

QFuture<QByteArray> ChartDocument::requestPreview(const QString& path, int cellSize) {
  ++m_previewRequests;
  return m_services.chart->preview(previewRequestFor(path, m_brand, cellSize, m_filter, m_options));
}

QFuture<ChartDocument::DrawnPreview> ChartDocument::decodePreview(QFuture<QByteArray> png, bool withHalves) {
  // A large chart's preview takes a good part of a second to decode: that
  // happens on a worker, not on the UI thread.
  return png.then(&backgroundPool(), [withHalves](const QByteArray& png) {
        // In the painter's own format, so that no conversion runs at paint time.
        DrawnPreview drawn{png, readPreviewPng(png), {}};
        if (withHalves) drawn.halves = successiveHalves(drawn.image);
        return drawn;
      });
}

QFuture<ChartDocument::PaletteRead> ChartDocument::readPalette(const QString& path) {
  // Copied out: the answers may come after the document has gone.
  const ChartRef chart{path, m_brand};
  // Both are asked for at once, so that the stash's answer does not wait for
  // a turn of the UI thread after the palette's; a chart without threads
  // drops it.
  QFuture<QList<PaletteInventoryStatus>> matched =
      recovered(m_services.stash->matchPalette(chart), QList<PaletteInventoryStatus>());
  return m_services.chart->palette(chart)
      .then(QtFuture::Launch::Sync,
            [matched](const QList<PaletteEntry>& palette) mutable {
              if (palette.isEmpty()) return ready(PaletteRead{palette, {}});
              return matched.then(QtFuture::Launch::Sync, [palette](const QList<PaletteInventoryStatus>& statuses) {
                return PaletteRead{palette, statuses};
              });
            })
      .unwrap();
}

void ChartDocument::storePreview(const DrawnPreview& drawn) {
  m_previewPng = drawn.png;
  m_previewImage = drawn.image;
  m_previewHalves = drawn.halves;
  // A PNG too short to tell its size keeps the previous size.
  if (const auto size = decodePngSize(drawn.png)) m_previewSize = *size;
  emit previewStored();
}

std::optional<QSize> ChartDocument::previewSize() const { return m_previewSize; }

void ChartDocument::setViewPixels(QSize devicePixels) {
  m_viewPixels = devicePixels;
  lastViewPixels() = devicePixels;
}

void ChartDocument::redraw() {
  if (!m_path) return;
  task(renderPreview(*m_path)).holding(m_rendering).then([this](const DrawnPreview& drawn) {
    storePreview(drawn);
    clearOptimisticState();
    emit changed();
  });
}

void ChartDocument::refreshPalette() {
  if (!m_path) return;
  task(readPalette(*m_path)).then([this](const PaletteRead& read) {
    m_palette = read.palette;
    m_paletteStatus = read.statuses;
    emit changed();
  });
}

void ChartDocument::setCellSize(int requested) {
  if (!m_path) return;
  const int size = std::clamp(requested, 4, cellSizeCeiling());
  if (size == m_cellSize) return;
  m_cellSize = size;
  task(renderPreview(*m_path))
      .holding(m_busy)
      .then([this](const DrawnPreview& drawn) {
        storePreview(drawn);
        clearOptimisticState();
        emit cellSizeShown();
        emit changed();
      })
      .onFailed([this](std::exception_ptr error) { keepError(error); });
  emit changed();
}

void ChartDocument::setPreviewOptions(const PreviewOptions& options) {
  m_options = options;
  emit changed();
  if (m_path) redraw();
}

void ChartDocument::setFilter(std::optional<qint64> palindex) {
  if (!m_path) return;
  const QString path = *m_path;
  m_filter = palindex;
  m_clusters.clear();
  m_clusterIndex = -1;
  ChartService* charts = m_services.chart;
  task(renderPreview(path))
      .holding(m_rendering)
      .then([this, charts, path, palindex](const DrawnPreview& drawn) {
        storePreview(drawn);
        clearOptimisticState();
        // A colour whose cells cannot be read simply has no groups.
        if (!palindex || !editable()) return ready(QList<Cell>());
        return recovered(charts->cellsOfColor(path, *palindex), QList<Cell>());
      })
      .then([this, palindex](const QList<Cell>& cells) {
        if (m_filter == palindex) m_clusters = computeClusters(cells);
        emit changed();
      })
      .onFailed(reportFailure(Operation::filter));
  emit changed();
}

std::optional<CellRect> ChartDocument::nextCluster() {
  if (m_clusters.isEmpty()) return std::nullopt;
  m_clusterIndex = (m_clusterIndex + 1) % int(m_clusters.size());
  emitNotice(QStringLiteral("Cluster %1 of %2").arg(m_clusterIndex + 1).arg(m_clusters.size()), 1200);
  emit changed();
  return m_clusters[m_clusterIndex];
}

void ChartDocument::setRemainingOnly(bool on) {
  m_remainingOnly = on;
  emit changed();
}

// --- Marks shown before the redraw ------------------------------------------

void ChartDocument::clearOptimisticState() {
  m_refreshTimer.stop();
  m_optimisticMarked.clear();
  m_optimisticUnmarked.clear();
  m_optimisticRect.reset();
  m_optimisticRectUnmark = false;
  m_optimisticDelta = 0;
  m_tapChains.clear();
  ++m_optimisticGeneration;
}

void ChartDocument::scheduleRefresh() { m_refreshTimer.start(); }

QFuture<void> ChartDocument::refreshNow() {
  if (!m_path) return QtFuture::makeReadyFuture();
  const QString path = *m_path;
  const quint64 generation = m_optimisticGeneration;
  auto png = std::make_shared<DrawnPreview>();
  return task(renderPreview(path))
      .then([this, path, png](const DrawnPreview& drawn) {
        *png = drawn;
        return readPalette(path);
      })
      .then([this, png, generation](const PaletteRead& read) {
        // A newer mark since this refresh started has scheduled its own.
        if (generation != m_optimisticGeneration) return;
        if (m_mutations.pending() > 0) return m_refreshTimer.start();
        storePreview(*png);
        m_palette = read.palette;
        m_paletteStatus = read.statuses;
        m_optimisticMarked.clear();
        m_optimisticUnmarked.clear();
        m_optimisticRect.reset();
        m_optimisticRectUnmark = false;
        m_optimisticDelta = 0;
        emit changed();
      })
      .future();
}

ChartDocument::OverlayMark ChartDocument::overlayMarkOf(Cell cell) const {
  if (m_optimisticMarked.contains(cell)) return OverlayMark::marked;
  if (m_optimisticUnmarked.contains(cell)) return OverlayMark::unmarked;
  return OverlayMark::none;
}

void ChartDocument::setOverlayMark(Cell cell, OverlayMark mark) {
  m_optimisticMarked.remove(cell);
  m_optimisticUnmarked.remove(cell);
  if (mark == OverlayMark::marked) m_optimisticMarked.insert(cell);
  if (mark == OverlayMark::unmarked) m_optimisticUnmarked.insert(cell);
}

void ChartDocument::showMark(Cell cell, bool marked) {
  m_optimisticDelta += applyOptimisticToggle(cell, m_optimisticMarked, marked, m_optimisticUnmarked);
  ++m_optimisticGeneration;
}

void ChartDocument::settleTap(Cell cell, std::optional<bool> predicted, std::optional<bool> answer) {
  const auto chain = m_tapChains.find(cell);
  // Gone with the marks shown (a redraw that cleared them): only what is
  // known of the cell follows the answer.
  if (chain == m_tapChains.end()) {
    if (answer) {
      m_known.setMarked(cell, *answer);
    } else {
      m_known.forget(cell);
    }
    return;
  }
  const qint64 shown = predicted ? (*predicted ? 1 : -1) : 0;
  const bool last = --chain->pending == 0;
  if (answer) {
    m_optimisticDelta += (*answer ? 1 : -1) - shown;
    chain->settled = *answer ? OverlayMark::marked : OverlayMark::unmarked;
    if (last) m_known.setMarked(cell, *answer);
  } else {
    m_optimisticDelta -= shown;
    if (last) m_known.forget(cell);
  }
  // Taps still queued on the cell show their own outcome until they answer;
  // the last one leaves the cell as the engine said (or as before, on failure).
  if (last) {
    setOverlayMark(cell, chain->settled);
    m_tapChains.erase(chain);
  }
}

// --- Marking -----------------------------------------------------------------

void ChartDocument::toggleStitch(Cell cell, bool keyboard) {
  if (!editable()) {
    emitNotice(QStringLiteral("This chart is view-only. Save an editable copy to mark stitches."), 5000);
    return;
  }
  if (busy() || rendering()) {
    emitNotice(QStringLiteral("Updating chart…"), 1200);
    return;
  }
  const QString path = *m_path;
  const std::optional<qint64> filter = m_filter;
  // Shown at once when the cell's stitch is known; the engine's answer then
  // confirms it, or puts the cell back as it was.
  const std::optional<bool> predicted = m_known.tapOutcome(cell, filter);
  TapChain& chain = m_tapChains[cell];
  if (chain.pending++ == 0) chain.settled = overlayMarkOf(cell);
  m_known.noteEdit();
  if (predicted) {
    m_known.setMarked(cell, *predicted);
    showMark(cell, *predicted);
  }
  // The answer: the stitch's new marked state, or none when there is no
  // stitch of the shown colour there.
  ChartService* charts = m_services.chart;
  auto flipOrRefuse = [charts, path, filter, cell, keyboard]() -> QFuture<std::optional<bool>> {
    auto flip = [charts, path, cell] {
      return charts->toggleStitch(CellRef{path, cell}).then(QtFuture::Launch::Sync, [](bool marked) {
        return std::optional<bool>(marked);
      });
    };
    if (!keyboard && !filter) return flip();
    return charts->stitchesAt(path, QList<Cell>{cell})
        .then(QtFuture::Launch::Sync,
              [=](const QList<StitchAtCell>& found) {
                if (found.isEmpty() || (filter && found.first().palindex() != *filter)) {
                  return ready(std::optional<bool>());
                }
                return flip();
              })
        .unwrap();
  };
  task(m_mutations.run<std::optional<bool>>(flipOrRefuse))
      .then([this, cell, predicted](const std::optional<bool>& marked) {
        settleTap(cell, predicted, marked);
        ++m_optimisticGeneration;
        if (!marked) {
          emit changed();
          emitNotice(QStringLiteral("No full stitch in this square for the current color view."), 1400);
          return;
        }
        m_undo.pushMade(std::make_unique<MarkStitchEdit>(*this, cell, !*marked));
        scheduleRefresh();
        emit changed();
      })
      .onFailed([this, cell, predicted, failed = reportFailure(Operation::mark)](std::exception_ptr error) {
        settleTap(cell, predicted, std::nullopt);
        ++m_optimisticGeneration;
        failed(error);
      });
  // The progress figures follow the marks shown at once too.
  if (predicted) emit changed();
}

void ChartDocument::markRect(Cell anchor, Cell current, bool unmark) {
  if (!editable() || busy() || rendering()) return;
  const CellRect rect{std::min(anchor.x, current.x), std::min(anchor.y, current.y), std::max(anchor.x, current.x),
                      std::max(anchor.y, current.y)};
  // The corners go in drag order: the engine orders them.
  auto edit = std::make_unique<SnapshotEdit>(
      *this, unmark ? QStringLiteral("Rectangle unmark") : QStringLiteral("Rectangle mark"),
      RectMark{*m_path, anchor, current, m_filter, !unmark});
  task(runSnapshotEdit(std::move(edit)))
      .then([this, rect, unmark](const EditMade& made) {
        m_optimisticRect = rect;
        m_optimisticRectUnmark = unmark;
        m_optimisticDelta += unmark ? -made.count : made.count;
        ++m_optimisticGeneration;
        scheduleRefresh();
        emitNotice(markedText(!unmark, made.count), made.undoable ? 8000 : 3000, made.undoable);
        emit changed();
      })
      .onFailed(reportFailure(Operation::rectangleMark));
}

void ChartDocument::markColor(qint64 palindex, bool marked) {
  if (!editable()) return;
  const QString path = *m_path;
  auto edit = std::make_unique<SnapshotEdit>(*this, marked ? QStringLiteral("Mark all") : QStringLiteral("Unmark all"),
                                             ColorMark{path, palindex, marked});
  auto made = std::make_shared<EditMade>();
  task(runSnapshotEdit(std::move(edit)))
      .holding(m_rendering)
      .then([this, path, made](const EditMade& result) {
        *made = result;
        return renderPreview(path);
      })
      .then([this, made, marked](const DrawnPreview& drawn) {
        storePreview(drawn);
        clearOptimisticState();
        refreshPalette();
        emitNotice(markedText(marked, made->count), made->undoable ? 8000 : 3000, made->undoable);
        emit changed();
      })
      .onFailed(reportFailure(Operation::bulkMark));
}

QFuture<ChartDocument::EditMade> ChartDocument::runSnapshotEdit(std::unique_ptr<SnapshotEdit> edit) {
  // Any of these edits may change many stitches: read them afresh after it.
  m_known.clear();
  const quint64 generation = m_generation;
  ChartService* charts = m_services.chart;
  auto held = std::make_shared<std::unique_ptr<SnapshotEdit>>(std::move(edit));
  auto promise = std::make_shared<QPromise<EditMade>>();
  promise->start();
  // One step of the queue, so that the copy holds every earlier edit.
  m_mutations.runStep([this, held, charts, promise, generation](MutationQueue::Done stepDone) {
    auto copy = std::make_shared<std::shared_ptr<ChartSnapshot>>();
    auto end = [promise, stepDone](std::exception_ptr error, EditMade made) {
      if (error) {
        promise->setException(error);
      } else {
        promise->addResult(made);
      }
      promise->finish();
      stepDone();
    };
    Task(this, takeSnapshot())
        .then([held, charts, copy](const std::shared_ptr<ChartSnapshot>& snapshot) {
          *copy = snapshot;
          return (*held)->makeWith(*charts);
        })
        .then([this, held, copy, generation, end](qint64 count) {
          // An edit of a chart no longer shown is not undone here: its copy goes.
          const bool undoable = *copy != nullptr && generation == m_generation;
          if (undoable) {
            (*held)->setSnapshot(*copy);
            m_undo.pushMade(std::move(*held));
          }
          end(nullptr, EditMade{count, undoable});
        })
        .onFailed([this, copy, end](std::exception_ptr error) {
          // A failed edit leaves no copy behind.
          const std::shared_ptr<ChartSnapshot> snapshot = std::exchange(*copy, nullptr);
          if (!snapshot) return end(error, {});
          Task(this, snapshot->discard()).then([end, error] { end(error, {}); });
        });
  });
  return promise->future();
}

QFuture<std::shared_ptr<ChartSnapshot>> ChartDocument::takeSnapshot() {
  using Shared = std::shared_ptr<ChartSnapshot>;
  if (!m_path || !editable()) return ready(Shared());
  const int seq = m_snapshotSeq++;
  return Task(this, takeUndoSnapshot(*m_path, m_snapshotDir, seq))
      .then([this](const TakenSnapshot& taken) {
        // The first copy makes this document's folder.
        if (!m_snapshotDir) m_snapshotDir = taken.folder;
        return std::make_shared<ChartSnapshot>(taken.path, taken.bytes);
      })
      .future()
      .onFailed([](const std::exception& e) {
        // Without a copy the edit goes ahead, and cannot be undone.
        qDebug().noquote() << QStringLiteral("chart viewer: no undo snapshot: ") + QString::fromUtf8(e.what());
        return Shared();
      });
}

void ChartDocument::readStitchesIn(const CellRect& shown) {
  // Only while marking is possible, and never beside an edit: the answer must
  // tell the file as every queued edit has left it.
  if (!m_path || !editable() || busy() || m_knownReading) return;
  if (m_mutations.pending() > 0) return emit readStitchesLater();
  if (m_known.size() > kKnownStitchesCap) m_known.clear();
  const QList<Cell> cells = m_known.unknownIn(shown, kShownStitchesBatch);
  if (cells.isEmpty()) return;
  const quint64 serial = m_known.serial();
  m_knownReading = true;
  task(m_services.chart->stitchesAt(*m_path, cells))
      .then([this, cells, serial](const QList<StitchAtCell>& found) {
        m_knownReading = false;
        QHash<Cell, KnownStitch> stitches;
        for (const StitchAtCell& stitch : found) {
          stitches.insert(Cell{stitch.x(), stitch.y()}, KnownStitch{stitch.palindex(), stitch.marked()});
        }
        // An edit since the question: ask again once the queue is idle; a
        // larger view than one batch is read in several.
        if (!m_known.store(serial, cells, stitches) || cells.size() == kShownStitchesBatch) emit readStitchesLater();
        emit knownStitchesRead();
      })
      .onFailed([this](std::exception_ptr) { m_knownReading = false; });
}

// --- Cells -------------------------------------------------------------------

QFuture<CellInspection> ChartDocument::inspect(Cell cell) {
  if (!m_path)
    return QtFuture::makeExceptionalFuture<CellInspection>(std::make_exception_ptr(std::runtime_error("no chart")));
  return m_services.chart->inspect(CellInspectionRequest{CellRef{*m_path, cell}, m_brand});
}

QFuture<QList<StitchAtCell>> ChartDocument::stitchesUnder(Cell cell) {
  if (!m_path) return ready(QList<StitchAtCell>());
  return m_services.chart->stitchesAt(*m_path, QList<Cell>{cell});
}

void ChartDocument::reassignCell(Cell cell, qint64 palindex) {
  if (!editable()) return;
  auto edit = std::make_unique<SnapshotEdit>(*this, QStringLiteral("Reassign cell"),
                                             CellColor{CellRef{*m_path, cell}, palindex});
  task(runSnapshotEdit(std::move(edit)))
      .then([this](const EditMade&) {
        redraw();
        refreshPalette();
      })
      .onFailed(reportFailure(Operation::edit));
}

void ChartDocument::clearCell(Cell cell) {
  if (!editable()) return;
  auto edit = std::make_unique<SnapshotEdit>(*this, QStringLiteral("Clear cell"), CellRef{*m_path, cell});
  task(runSnapshotEdit(std::move(edit)))
      .then([this](const EditMade&) {
        redraw();
        refreshPalette();
      })
      .onFailed(reportFailure(Operation::edit));
}

// --- Palette editing ---------------------------------------------------------

QList<PaletteEntry> ChartDocument::threads() const {
  QList<PaletteEntry> shown;
  for (const PaletteEntry& entry : m_palette) {
    if (entry.palindex() != 0) shown.append(entry);
  }
  return shown;
}

QFuture<void> ChartDocument::loadPaletteForEditing() {
  if (!m_path) return QtFuture::makeReadyFuture();
  const QString path = *m_path;
  ChartService* charts = m_services.chart;
  auto names = std::make_shared<QStringList>();
  return task(charts->brands())
      .holding(m_busy)
      .then([charts, path, names](const QStringList& brands) {
        *names = brands;
        return charts->palette(ChartRef{path, QStringLiteral("DMC")});
      })
      .then([this, names](const QList<PaletteEntry>& palette) {
        QList<QPair<QString, qint64>> numbers;
        for (const PaletteEntry& entry : palette) numbers.append({entry.number(), entry.palindex()});
        m_brandNames = *names;
        m_brand = guessBrandFromPalette(numbers, *names);
        m_palette = palette;
        emit changed();
      })
      .future();
}

QFuture<void> ChartDocument::editPalette(std::function<QFuture<QList<PaletteEntry>>()> edit) {
  return task(m_mutations.run<QList<PaletteEntry>>(std::move(edit)))
      .holding(m_busy)
      .then([this](const QList<PaletteEntry>& palette) {
        m_palette = palette;
        emit changed();
      })
      .future();
}

QFuture<void> ChartDocument::addCluster(const QString& brand, const QString& code, const QString& symbol) {
  if (!m_path) return QtFuture::makeReadyFuture();
  ChartService* charts = m_services.chart;
  const ChartRef chart{*m_path, m_brand};
  const ClusterAddition addition{*m_path, brand, code, symbol};
  return editPalette([charts, chart, addition] {
    // Its new palindex is not needed: the list is read again.
    return charts->addCluster(addition)
        .then(QtFuture::Launch::Sync, [charts, chart](qint64) { return charts->palette(chart); })
        .unwrap();
  });
}

QFuture<void> ChartDocument::updateCluster(const ClusterUpdate& update) {
  ChartService* charts = m_services.chart;
  return editPalette([charts, update] { return charts->updateCluster(update); });
}

QFuture<void> ChartDocument::removeCluster(qint64 palindex, std::optional<qint64> mergeInto) {
  if (!m_path) return QtFuture::makeReadyFuture();
  ChartService* charts = m_services.chart;
  const ClusterRemoval removal{*m_path, palindex, mergeInto};
  return editPalette([charts, removal] { return charts->removeCluster(removal); });
}

QFuture<std::shared_ptr<ChartSnapshot>> ChartDocument::takeRematchBackup() {
  using Shared = std::shared_ptr<ChartSnapshot>;
  const QString support = applicationSupportDir();
  if (!m_path || support.isEmpty()) return ready(Shared());
  const QString backup = rebindSnapshotPath(*m_path, QDateTime::currentMSecsSinceEpoch(), support);
  // The backup folder is this user's alone, and the copy is made exclusively.
  return takeBackup(*m_path, backup)
      .then(QtFuture::Launch::Sync, [backup](qint64 bytes) { return std::make_shared<ChartSnapshot>(backup, bytes); })
      .onFailed([](const std::exception& e) {
        qDebug().noquote() << QStringLiteral("palette editor: no re-match backup: ") + QString::fromUtf8(e.what());
        return Shared();
      });
}

QFuture<void> ChartDocument::rematchTo(const QString& brand, std::shared_ptr<ChartSnapshot> backup) {
  if (!m_path) return QtFuture::makeReadyFuture();
  const QString path = *m_path;
  ChartService* charts = m_services.chart;
  const QString before = m_brand;
  return task(m_mutations.run<QList<PaletteEntry>>([=] {
           return charts->rebindPalette(ChartRef{path, brand});
         }))
      .holding(m_busy)
      .then([this, path, brand, before, backup](const QList<PaletteEntry>& palette) {
        m_brand = brand;
        m_palette = palette;
        if (backup) {
          // One re-match can be undone at a time: the one offered now.
          clearHistory();
          auto edit = std::make_unique<SnapshotEdit>(*this, QStringLiteral("Re-match"), ChartRef{path, brand}, before);
          edit->setSnapshot(backup);
          m_undo.pushMade(std::move(edit));
        }
        emit changed();
      })
      .future();
}

// --- The stash and the library -------------------------------------------------

QFuture<int> ChartDocument::addToWishlist(
    const QList<QPair<PaletteEntry, std::optional<PaletteInventoryStatus>>>& pairs) {
  StashService* stash = m_services.stash;
  auto added = std::make_shared<int>(0);
  auto promise = std::make_shared<QPromise<int>>();
  promise->start();
  // One colour after another, each waiting for the previous call; a failed
  // one is skipped and not counted.
  auto next = std::make_shared<std::function<void(qsizetype)>>();
  std::weak_ptr<std::function<void(qsizetype)>> weakNext = next;
  *next = [this, stash, pairs, added, promise, weakNext](qsizetype i) {
    for (; i < pairs.size(); ++i) {
      const auto& [entry, status] = pairs[i];
      if (status && status->wishlist()) continue;
      const std::optional<ThreadCode> thread = threadCodeOf(entry);
      if (!thread) continue;
      const InventoryItem item(thread->brand, thread->code, entry.name(), entry.hex(), 0.0, QString(), 0.0, QString(),
                               true, 0);
      // The pending call keeps the walk alive.
      whenFinished(stash->add(item), this,
                   [added, next = weakNext.lock(), i](std::exception_ptr error, const QFuture<QList<InventoryItem>>&) {
                     if (!error) ++*added;
                     (*next)(i + 1);
                   });
      return;
    }
    refreshPalette();
    promise->addResult(*added);
    promise->finish();
  };
  (*next)(0);
  return promise->future();
}

QFuture<ChartDocument::PlanInputs> ChartDocument::readPlanInputs() {
  if (!m_path)
    return QtFuture::makeExceptionalFuture<PlanInputs>(std::make_exception_ptr(std::runtime_error("no chart")));
  const ChartRef chart{*m_path, m_brand};
  ChartService* charts = m_services.chart;
  StashService* stash = m_services.stash;
  // After every pending edit.
  return m_mutations.run<QList<PaletteEntry>>([=] { return charts->palette(chart); })
      .then(QtFuture::Launch::Sync,
            [stash, chart](const QList<PaletteEntry>& palette) {
              return stash->matchPalette(chart)
                  .then(QtFuture::Launch::Sync,
                        [palette](const QList<PaletteInventoryStatus>& statuses) {
                          return PlanInputs{palette, statuses};
                        })
                  .onFailed([palette] {
                    return PlanInputs{palette, std::nullopt};
                  });
            })
      .unwrap();
}

QFuture<void> ChartDocument::saveEditableCopy(const QString& target) {
  if (!m_path) return QtFuture::makeReadyFuture();
  const QString chart = *m_path;
  const QString title = displayTitle();
  const EngineServices services = m_services;
  return services.import->convertToOxs(ChartConversion{chart, target, m_brand})
      .then(QtFuture::Launch::Sync, [services, chart, target, title](const QString&) {
        registerImportedChart({target, chart, title.isEmpty() ? std::nullopt : std::optional(title), std::nullopt},
                              services);
      });
}

// --- Undo --------------------------------------------------------------------

bool ChartDocument::canUndo() const {
  return m_path && editable() && !busy() && !rendering() && m_mutations.pending() == 0 && !m_undo.isEmpty();
}

void ChartDocument::undo() {
  if (!canUndo()) return;
  m_undo.undo();
  emit changed();
}

void ChartDocument::clearHistory() {
  m_undo.clear();
  if (const auto folder = std::exchange(m_snapshotDir, std::nullopt)) FileStore::instance().removeTree(*folder);
}

void ChartDocument::changedElsewhere() {
  clearHistory();
  m_known.clear();
  refreshPalette();
  emit changed();
}

QString ChartDocument::undoTooltip() const {
  return m_undo.isEmpty() ? QStringLiteral("Undo (nothing to undo)") : QStringLiteral("Undo ") + m_undo.undoText();
}

std::optional<QString> ChartDocument::newestSnapshotPath() const {
  const auto* newest = dynamic_cast<const SnapshotEdit*>(m_undo.newest());
  if (!newest || !newest->snapshot()) return std::nullopt;
  return newest->snapshot()->path();
}

void ChartDocument::restoreStitch(Cell cell, bool marked) {
  if (!m_path) return;
  const QString path = *m_path;
  ChartService* charts = m_services.chart;
  m_known.noteEdit();
  task(m_mutations.run<bool>([=] {
    return charts->setStitchMarked(StitchMark{CellRef{path, cell}, marked});
  }))
      .then([this, cell, marked](bool) {
        m_known.setMarked(cell, marked);
        showMark(cell, marked);
        scheduleRefresh();
        emit changed();
      })
      .onFailed(reportFailure(Operation::undo));
}

void ChartDocument::restoreSnapshot(std::shared_ptr<ChartSnapshot> snapshot, std::optional<QString> brandBefore) {
  if (!m_path || !snapshot) return;
  const QString path = *m_path;
  const QString brand = brandBefore.value_or(m_brand);
  ImportService* imports = m_services.import;
  m_known.clear();
  // The engine writes the copy over the chart: atomically and under its
  // lock for the file, as every other edit of it.
  auto restored = m_mutations.run<QString>([=] {
    return imports->convertToOxs(ChartConversion{snapshot->path(), path, brand});
  });
  auto failure = std::make_shared<std::exception_ptr>();
  task(restored.onFailed([failure](const std::exception&) {
    *failure = std::current_exception();
    return QString();
  }))
      .holding(m_busy)
      .then([snapshot](const QString&) { return snapshot->discard(); })
      .then([this, failure, brandBefore]() -> QFuture<void> {
        if (*failure) std::rethrow_exception(*failure);
        if (brandBefore) m_brand = *brandBefore;
        clearOptimisticState();
        // A document without a preview (the palette editor's) reads its palette only.
        if (m_previewPng.isEmpty()) {
          return recovered(task(readPalette(*m_path))
                               .then([this](const PaletteRead& read) {
                                 m_palette = read.palette;
                                 m_paletteStatus = read.statuses;
                                 emit changed();
                               })
                               .future());
        }
        // The refresh fails quietly, as every other.
        return recovered(refreshNow());
      })
      .onFailed(reportFailure(Operation::undo));
}

void ChartDocument::remakeSnapshotEdit(SnapshotEdit& edit) {
  if (!editable()) return;
  std::weak_ptr<const bool> alive = edit.alive();
  SnapshotEdit* target = &edit;
  ChartService* charts = m_services.chart;
  auto request = std::make_shared<SnapshotEdit>(*this, edit.text(), edit.request(), edit.brandBefore());
  m_known.clear();
  m_mutations.runStep([this, alive, target, charts, request](MutationQueue::Done stepDone) {
    auto copy = std::make_shared<std::shared_ptr<ChartSnapshot>>();
    Task(this, takeSnapshot())
        .then([charts, request, copy](const std::shared_ptr<ChartSnapshot>& snapshot) {
          *copy = snapshot;
          return request->makeWith(*charts);
        })
        .then([this, alive, target, copy, stepDone](qint64) {
          if (!alive.expired()) target->setSnapshot(*copy);
          stepDone();
          clearOptimisticState();
          refreshNow();
        })
        .onFailed([stepDone, report = reportFailure(Operation::edit)](std::exception_ptr error) {
          stepDone();
          report(error);
        });
  });
}

// --- What the document holds -------------------------------------------------

std::optional<QString> ChartDocument::errorText() const {
  if (!m_error) return std::nullopt;
  return errorMessage(*m_error, Operation::open);
}

QString ChartDocument::displayTitle() const {
  return m_summary ? chartDisplayTitle(m_summary->title(), m_path) : QString();
}

std::optional<AnalysisReport> ChartDocument::importReportToCheck() const {
  if (!m_importReport || !importReportNeedsReview(*m_importReport)) return std::nullopt;
  return m_importReport;
}

std::optional<QString> ChartDocument::errorDetailsText() const {
  if (!m_error) return std::nullopt;
  return errorDetails(*m_error);
}

int ChartDocument::cellSizeCeiling() const {
  return m_summary ? maxCellSizeFor(m_summary->width(), m_summary->height()) : 60;
}

bool ChartDocument::editable() const { return m_path && isOxs(*m_path); }

const PaletteEntry* ChartDocument::filteredEntry() const {
  if (!m_filter) return nullptr;
  for (const PaletteEntry& entry : m_palette) {
    if (entry.palindex() == *m_filter) return &entry;
  }
  return nullptr;
}

QList<int> ChartDocument::paletteViewIndices() const { return paletteIndicesForView(m_palette, m_remainingOnly); }

QList<int> ChartDocument::paletteShortcutIndices() const {
  return app::paletteShortcutIndices(m_palette, paletteViewIndices());
}

std::optional<qint64> ChartDocument::shortcutPalindex(int n) const {
  const QList<int> positions = paletteShortcutIndices();
  if (n < 1 || n > 9 || n > positions.size()) return std::nullopt;
  return m_palette[positions[n - 1]].palindex();
}

QList<QPair<PaletteEntry, std::optional<PaletteInventoryStatus>>> ChartDocument::shoppingListPairs(
    bool* unknownStock) const {
  return threadsToCheck(m_palette, m_paletteStatus, unknownStock);
}

qint64 ChartDocument::markedCount() const {
  qint64 marked = 0;
  for (const PaletteEntry& entry : m_palette) marked += entry.markedCount();
  return clampMarked(marked, m_optimisticDelta, totalCount());
}

qint64 ChartDocument::totalCount() const {
  qint64 total = 0;
  for (const PaletteEntry& entry : m_palette) total += entry.stitchCount();
  return total;
}

QString ChartDocument::progressText() const { return progressLabel(markedCount(), totalCount()); }

}  // namespace velmorin::app
