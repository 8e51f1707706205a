/*
 * Puts the typed service interfaces in front of the bridge's free functions. Each method unpacks
 * its request into the positional arguments of one bridge call, adds the fixed values defined
 * below where the call needs them, and hands back that call's future unchanged, so the engine's
 * errors reach the caller through it. Two import methods check number ranges first and answer with
 * an already failed future instead of calling. The adapters hold no state, and engineServices
 * gives out pointers to one shared set of them.
 */
#include "app/services/engine_services.h"

#include "app/bridge/api_wrappers.h"

namespace velmorin::app {
namespace {

// Charts travel whole: the viewer never sends rows repeated between pages.
constexpr qint64 kNoOverlap = 0;
// The largest unsigned 32-bit value, 4294967295. Requests carry signed 64-bit numbers, so a
// negative or wider one has to be caught before the call.
constexpr qint64 kMaxU32 = 0xFFFFFFFFLL;
// A search limit above any brand's table.
constexpr qint64 kWholeTable = kMaxU32;
// Region readings are read on the grid the user drew.
constexpr bool kUserGrid = true;
constexpr qint64 kRegionPreviewCellPx = 20;

// A call refused before it is sent, with a sentence for the user.
template <class T>
QFuture<T> refused(const char* sentence) {
  // The refusal travels as a failed future, not a throw, so a caller handles it where it handles
  // the engine's own errors. T cannot be deduced from the sentence and has to be named at the
  // call.
  return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(RequestRefused(sentence)));
}

// Several methods share their name with the bridge function they call. Inside the class the member
// hides the free function, so those calls need the app:: prefix; without it the compiler would
// pick the member and reject the arguments.
class BridgeChartService final : public ChartService {
 public:
  QFuture<ChartSummary> summary(const ChartRef& chart) override {
    return parseChart(chart.path, kNoOverlap, chart.brand);
  }
  QFuture<QByteArray> preview(const PreviewRequest& r) override {
    // Tests whether a filter is set, not its value: palette index 0 is a filter like any other,
    // and only an absent one draws the whole chart.
    if (r.filter) {
      return renderChartPreviewFiltered(r.path, *r.filter, qint64(r.cellPx), kNoOverlap, r.brand, r.showSymbols,
                                        r.showCellColors, r.useSourceFont);
    }
    return renderChartPreview(r.path, qint64(r.cellPx), kNoOverlap, r.brand, r.showSymbols, r.showCellColors,
                              r.useSourceFont);
  }
  QFuture<QList<PaletteEntry>> palette(const ChartRef& chart) override {
    return listPalette(chart.path, kNoOverlap, chart.brand);
  }
  QFuture<std::optional<QString>> sourcePath(const QString& path) override { return getOxsSourcePath(path); }
  QFuture<QList<StitchAtCell>> stitchesAt(const QString& path, const QList<Cell>& cells) override {
    return stitchesAtCells(path, cells);
  }
  QFuture<QList<Cell>> cellsOfColor(const QString& path, qint64 palindex) override {
    return stitchesByPalindex(path, palindex);
  }
  QFuture<CellInspection> inspect(const CellInspectionRequest& r) override {
    return inspectCell(r.at.path, r.at.cell.x, r.at.cell.y, r.brand);
  }
  // markStitch is given no wanted state, so a second call undoes the first; setStitchMarked below
  // passes the state and can be repeated without flipping.
  QFuture<bool> toggleStitch(const CellRef& at) override { return markStitch(at.path, at.cell.x, at.cell.y); }
  QFuture<bool> setStitchMarked(const StitchMark& m) override {
    return app::setStitchMarked(m.at.path, m.at.cell.x, m.at.cell.y, m.marked);
  }
  QFuture<qint64> markRect(const RectMark& m) override {
    // The corners go on as the caller gave them, in either order; nothing is sorted here.
    if (m.palindex) return markRectFiltered(m.path, m.from.x, m.from.y, m.to.x, m.to.y, *m.palindex, m.marked);
    return app::markRect(m.path, m.from.x, m.from.y, m.to.x, m.to.y, m.marked);
  }
  QFuture<qint64> markColor(const ColorMark& m) override { return app::markColor(m.path, m.palindex, m.marked); }
  QFuture<void> reassignCell(const CellColor& c) override {
    return app::reassignCell(c.at.path, c.at.cell.x, c.at.cell.y, c.palindex);
  }
  QFuture<void> unsetCell(const CellRef& at) override { return app::unsetCell(at.path, at.cell.x, at.cell.y); }
  QFuture<qint64> addCluster(const ClusterAddition& a) override {
    return app::addCluster(a.path, a.brand, a.code, a.symbol);
  }
  QFuture<QList<PaletteEntry>> updateCluster(const ClusterUpdate& u) override {
    return app::updateCluster(u.path, u.palindex, u.brandCode, u.symbol, u.name, u.hex);
  }
  // An absent mergeInto is forwarded as absent and means that the stitches are taken out, so it
  // must not be defaulted to an index such as 0.
  QFuture<QList<PaletteEntry>> removeCluster(const ClusterRemoval& r) override {
    return app::removeCluster(r.path, r.palindex, r.mergeInto);
  }
  QFuture<QList<PaletteEntry>> rebindPalette(const ChartRef& chart) override {
    return rebindPaletteToBrand(chart.path, chart.brand);
  }
  QFuture<QStringList> brands() override { return listBrands(); }
  QFuture<QStringList> threadBrands() override { return listThreadBrands(); }
  QFuture<QList<BrandCodeInfo>> searchBrandCodes(const BrandCodeQuery& q) override {
    return app::searchBrandCodes(q.brand, q.query, q.limit);
  }
  QFuture<QList<BrandCodeInfo>> threadCatalogue(const QString& brand) override {
    // A search with no text and the largest limit serves as the full listing.
    return app::searchBrandCodes(brand, QString(), kWholeTable);
  }
  QFuture<QList<HandDyedSuggestion>> handDyedSubstitutes(const QString& dmcCode) override {
    return lookupHandDyedSubstitutions(dmcCode);
  }
};

// kNoOverlap and kUserGrid are filled in here, so callers cannot vary them; only bytesToOxs takes
// an overlap from its request.
class BridgeImportService final : public ImportService {
 public:
  QFuture<QString> convertToOxs(const ChartConversion& c) override {
    return app::convertToOxs(c.source, c.target, kNoOverlap, c.brand);
  }
  QFuture<ImportResult> importChart(const ChartImport& i) override {
    return importChartAuto(i.source, i.target, i.brand);
  }
  QFuture<AnalysisReport> analyze(const AnalysisRequest& r) override { return analyzePdf(r.path, r.brand); }
  QFuture<std::optional<AnalysisReport>> storedReport(const QString& oxsPath) override {
    return storedImportReport(oxsPath);
  }
  QFuture<std::optional<QString>> detectBrand(const QString& pdfPath) override { return detectPdfBrand(pdfPath); }
  QFuture<std::optional<QString>> detectBrandInBytes(const QByteArray& pdf) override {
    return detectPdfBrandBytes(pdf);
  }
  QFuture<ChartBytesImport> bytesToOxs(const ChartBytesConversion& c) override {
    // An absent value passes. So do 0 and 4294967295, while -1 and 4294967296 do not.
    const auto fits = [](std::optional<qint64> value) { return !value || (*value >= 0 && *value <= kMaxU32); };
    if (!fits(c.overlapRows)) {
      return refused<ChartBytesImport>(
          "The rows repeated between PDF chart pages must be a whole number from 0 to 4294967295.");
    }
    if (!fits(c.columns) || !fits(c.rows)) {
      return refused<ChartBytesImport>("The known chart size must be whole numbers from 1 to 8192.");
    }
    return chartBytesToOxs(c.bytes, c.extension, c.overlapRows, c.brand, c.columns, c.rows);
  }
  QFuture<QString> readWithHints(const HintedPdfRead& r) override {
    const auto fits = [](std::optional<qint64> value) { return !value || (*value >= 0 && *value <= kMaxU32); };
    // Each given page must fit, and an absent list is treated as an empty one, so it refuses
    // nothing. Pages are judged before the size: a request wrong in both gets the page sentence.
    bool pagesFit = fits(r.legendPage);
    for (qint64 page : r.pages.value_or(QList<qint64>())) pagesFit = pagesFit && fits(page);
    if (!pagesFit) return refused<QString>("Page numbers must be whole numbers from 1 to 4294967295.");
    if (!fits(r.expectedCols) || !fits(r.expectedRows)) {
      return refused<QString>("The known chart size must be whole numbers from 1 to 8192.");
    }
    return parseChartWithHintsToOxs(r.source, r.target, r.pages, r.legendPage, r.legendRegions, kNoOverlap, r.brand,
                                    r.expectedCols, r.expectedRows);
  }
  // This read, the preview and the OXS writing below pass on the same corners, counts, page and
  // brand, so what is previewed comes from the same grid as what is written. A field added to one
  // of these calls belongs in all three.
  QFuture<ChartSummary> readUserGrid(const UserGridRead& r) override {
    return parseChartWithUserGrid(r.source, r.corners, r.cols, r.rows, r.page, r.brand, kUserGrid);
  }
  QFuture<QByteArray> previewUserGrid(const UserGridRead& r) override {
    return renderChartPreviewWithUserGrid(r.source, r.corners, r.cols, r.rows, r.page, r.brand, kRegionPreviewCellPx,
                                          kUserGrid, true, true, false);
  }
  QFuture<QString> userGridToOxs(const UserGridRead& r, const QString& target) override {
    return parseChartWithUserGridToOxs(r.source, target, r.corners, r.cols, r.rows, r.page, r.brand, kUserGrid);
  }
  QFuture<QString> regionsToOxs(const RegionsRead& r) override {
    return parseChartWithRegionsToOxs(r.source, r.target, r.pattern, r.legends, r.brand, kUserGrid);
  }
  QFuture<QString> multiSourceToOxs(const MultiSourceRead& r) override {
    return parseChartWithMultiSourceRegionsToOxs(r.target, r.pattern, r.legends, r.brand, kUserGrid);
  }
  QFuture<QByteArray> fileBytes(const QString& path) override { return readFileBytes(path); }
};

class BridgeLibraryService final : public LibraryService {
 public:
  QFuture<void> setDataDir(const QString& path) override { return app::setDataDir(path); }
  QFuture<QList<RecentFileEntry>> recentFiles() override { return recentFilesList(); }
  QFuture<QList<RecentFileEntry>> pushRecent(const QString& path) override { return recentFilesPush(path); }
  QFuture<QList<RecentFileEntry>> removeRecent(const QString& path) override { return recentFilesRemove(path); }
  QFuture<void> clearRecents() override { return recentFilesClear(); }
  QFuture<QList<PatternEntry>> patterns() override { return patternList(); }
  QFuture<QList<PatternEntry>> upsertPattern(const PatternEntry& entry) override { return patternUpsert(entry); }
  QFuture<QList<PatternEntry>> removePattern(const QString& id) override { return patternRemove(id); }
};

class BridgeStashService final : public StashService {
 public:
  QFuture<QList<InventoryItem>> threads() override { return inventoryList(); }
  QFuture<QList<InventoryItem>> add(const InventoryItem& item) override { return inventoryAdd(item); }
  QFuture<QList<InventoryItem>> upsert(const InventoryItem& item) override { return inventoryUpsert(item); }
  QFuture<QList<InventoryItem>> remove(const QString& brand, const QString& code) override {
    return inventoryRemove(brand, code);
  }
  // Passes the same path, overlap and brand as BridgeChartService::palette, so both ask about the
  // same reading of the chart. Keep the two in step.
  QFuture<QList<PaletteInventoryStatus>> matchPalette(const ChartRef& chart) override {
    return inventoryMatchPalette(chart.path, kNoOverlap, chart.brand);
  }
};

class BridgeProjectService final : public ProjectService {
 public:
  QFuture<ProjectMetadata> show(const QString& chartPath) override { return projectShow(chartPath); }
  QFuture<void> setStatus(const QString& chartPath, const QString& status) override {
    return projectSetStatus(chartPath, status);
  }
  QFuture<QStringList> addTags(const QString& chartPath, const QStringList& tags) override {
    return projectAddTags(chartPath, tags);
  }
  QFuture<QStringList> removeTag(const QString& chartPath, const QString& tag) override {
    return projectRemoveTag(chartPath, tag);
  }
  QFuture<QList<ProjectPhoto>> addPhoto(const PhotoAttachment& p) override {
    return projectAddPhoto(p.chartPath, p.photoPath, p.caption, p.takenAt);
  }
  QFuture<QList<ProjectPhoto>> removePhoto(const QString& chartPath, const QString& photoPath) override {
    return projectRemovePhoto(chartPath, photoPath);
  }
};

}  // namespace

EngineServices engineServices() {
  // Function-local statics are made on the first call, once even if threads race, and later calls
  // return the same pointers. The struct is a plain copy of those pointers: callers may keep it,
  // but must not delete what it points to.
  static BridgeChartService chart;
  static BridgeImportService import;
  static BridgeLibraryService library;
  static BridgeStashService stash;
  static BridgeProjectService project;
  return EngineServices{&chart, &import, &library, &stash, &project};
}

}  // namespace velmorin::app
