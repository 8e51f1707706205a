// The PDF page setup: the user marks which pages of a pattern PDF hold the
// chart and which the colour legend, may name the thread brand and the
// chart's size, and has the engine read the PDF with these hints into the
// library. Meanwhile the engine's analysis labels the pages and preselects
// them. The state of PdfSetupScreen, without a window; it also keeps the
// page thumbnails, rendered off the interface thread one at a time and only
// for pages near the view, in a small cache.
#pragma once

#include "app/bridge/bridge_records.h"
#include "app/platform/pdf_pages.h"
#include "app/services/engine_services.h"
#include "app/services/import_service.h"
#include "app/services/library_destination.h"
#include "app/util/task.h"

#include <QFuture>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace velmorin::app {

// Where the library puts a chart read from the PDF.
struct LibraryChoice {
  enum class Kind { write, openSaved, cancelled };
  Kind kind = Kind::cancelled;
  QString path;  // the file to write, or the saved chart to open
};
// The library's answer as a choice (a write, the saved chart, or nothing).
LibraryChoice libraryChoiceOf(const LibraryTarget& target);

// Whether a detected brand should replace `current`: not when the user chose
// one or nothing was detected, not when it is the current brand already
// (ignoring case), else exactly when a known brand has its name.
bool shouldAdoptDetectedBrand(const QStringList& brands, const QString& current,
                              const std::optional<QString>& detected, bool userChose);

class PdfSetupState : public QObject {
  Q_OBJECT
 public:
  // The thumbnail cache holds at most this many pages.
  static constexpr int kThumbnailCacheSize = 24;

  // Answers where the chart goes in the library under `base`; the screen
  // gives one that may ask the user.
  using DestinationChooser = std::function<QFuture<LibraryChoice>(const QString& base)>;

  PdfSetupState(QString path, std::unique_ptr<PdfPages> pages, DestinationChooser chooseDestination,
                EngineServices services = engineServices(), QObject* parent = nullptr);
  ~PdfSetupState() override;

  // Opens the document, loads the brands and runs the first analysis, each
  // without waiting for the others.
  void start();

  const QString& path() const { return m_path; }
  // Chart pages (from 1) in the order chosen, and the legend page.
  const QList<int>& selectedPages() const { return m_selected; }
  std::optional<int> legendPage() const { return m_legend; }
  bool hasSelection() const { return !m_selected.isEmpty() || m_legend.has_value(); }
  int pageCount() const { return m_pageSizes.size(); }
  QSizeF pageSize(int page) const { return m_pageSizes.value(page - 1); }
  bool busy() const { return m_busy.isSet(); }
  const QString& error() const { return m_error; }
  const QString& status() const { return m_status; }
  const std::optional<AnalysisReport>& analysis() const { return m_analysis; }
  bool analyzing() const { return m_analyzing; }
  // The analysis's line for a page, if it has one.
  std::optional<PageDiagnostic> detectedRole(int page) const;
  const QString& brand() const { return m_brand; }
  const QStringList& brands() const { return m_brands; }
  bool brandTouched() const { return m_brandTouched; }

  // A tap on a page: adds it to the chart pages or takes it out.
  void togglePage(int page);
  // The legend action: makes the page the legend page, or clears it when it is.
  void toggleLegend(int page);
  // The brand menu: another brand than the current one starts a new analysis.
  void chooseBrand(const QString& brand);
  // The chart size fields as typed.
  void setSizeTexts(const QString& cols, const QString& rows);

  // "Chart: 2, 5 · Legend: 3", or the prompt to select pages.
  QString selectionSummary() const;
  QString readButtonText() const;

  // The request a reading sends: the selection only with `useSelection`.
  HintedPdfRead readRequest(bool useSelection, const QString& destination) const;
  // Reads the PDF into the library ("Read selected pages" with the
  // selection, "Find pages automatically" without); does nothing while busy.
  void read(bool useSelection);

  // The size a page's thumbnail is rendered at: 0.6 of its point size, the
  // width clamped to 120..800 and the height to 120..1100, each on its own.
  static QSizeF thumbnailSize(QSizeF pagePoints);
  // The page's thumbnail when cached (it becomes the most recent); otherwise
  // none, and the page joins the render queue (thumbnailReady follows).
  std::optional<QImage> thumbnail(int page);
  bool hasThumbnail(int page) const;
  // The pages the view shows (from 1); queued renders of pages far from
  // them are dropped, and asked again when they are shown.
  void setVisiblePages(int first, int last);
  // Bytes of picture the cache holds, and the most it has held.
  qint64 thumbnailBytes() const;
  qint64 peakThumbnailBytes() const { return m_peakThumbBytes; }
  // Pages cached, least recently used first.
  QList<int> cachedPages() const;

 signals:
  void changed();
  void thumbnailReady(int page);
  // The chart to show next in the viewer (written, or saved progress).
  void chartReady(const QString& path, const QString& brand);

 private:
  void openDocument();
  void loadBrands();
  void runAnalysis();
  void preselect(const AnalysisReport& report);
  void setError(const QString& text);
  void setStatus(const QString& text);
  void renderNext();
  void storeThumbnail(int page, QImage image);
  bool nearView(int page) const;

  QString m_path;
  std::unique_ptr<PdfPages> m_pages;
  DestinationChooser m_chooseDestination;
  EngineServices m_services;

  QList<int> m_selected;
  std::optional<int> m_legend;
  QList<QSizeF> m_pageSizes;
  bool m_documentOpen = false;
  BusyFlag m_busy;
  QString m_error;
  QString m_status;
  std::optional<AnalysisReport> m_analysis;
  bool m_analyzing = false;
  int m_analysisGeneration = 0;
  QMap<int, PageDiagnostic> m_detectedRoles;
  QString m_colsText;
  QString m_rowsText;
  QString m_brand = QStringLiteral("DMC");
  QStringList m_brands{QStringLiteral("DMC")};
  bool m_brandTouched = false;

  QList<std::pair<int, QImage>> m_thumbs;  // least recently used first
  QList<int> m_thumbQueue;
  int m_rendering = 0;  // the page being rendered, 0 for none
  QList<int> m_thumbFailed;
  std::optional<std::pair<int, int>> m_visible;
  qint64 m_peakThumbBytes = 0;
};

}  // namespace velmorin::app
