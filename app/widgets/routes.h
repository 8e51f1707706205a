// The application's routes: what each page is opened with, and what it
// answers when it closes (Result). A route belongs to the screen that
// registers its page (router.h); a page not yet built into the program has
// its route declared here all the same, and is offered disabled.
#pragma once

#include "app/bridge/bridge_records.h"
#include "app/documents/thread_estimate.h"
#include "app/portable/portable_project_store.h"
#include "app/services/auth_service.h"
#include "app/services/chart_service.h"
#include "app/widgets/router.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

namespace velmorin::app {

// The chart viewer, on a chart or empty. Viewers right below it close first
// (and, with `replaceCurrent`, the page on top), so one viewer is open at most.
struct ChartViewerRoute {
  using Result = void;
  std::optional<QString> path;
  QString brand = QStringLiteral("DMC");
  bool replaceCurrent = false;
  // What the engine answered about the chart at `path` as it wrote it (an
  // import's summary): the viewer does not ask for it again.
  std::optional<ChartSummary> summary = std::nullopt;
  // A first preview of that chart the engine is already drawing: shown when
  // it is the one the viewer would ask for, else dropped.
  std::optional<PendingPreview> firstPreview = std::nullopt;
  // A viewer built ahead, empty and never shown, that shows the chart instead
  // of a new one when it is still there and reads in the same brand.
  QPointer<QWidget> prebuilt = nullptr;
};

// The palette editor of an OXS chart.
struct PaletteEditorRoute {
  using Result = void;
  QString path;
};

// The automatic import of a pattern PDF or a chart picture into the chart
// library. With `reimportTarget` the chart read is written over that library
// chart without asking where.
struct ImportRoute {
  using Result = void;
  QString source;
  std::optional<QString> reimportTarget;
};

// The page setup of a pattern PDF (one the automatic import could not read,
// or one the stitcher sets up by hand): its chart and legend pages marked.
struct PdfSetupRoute {
  using Result = void;
  QString path;
};

// The report of how well a chart's source could be read.
struct ImportReportRoute {
  using Result = void;
  QString path;
  QString brand = QStringLiteral("DMC");
};

// The manual corner and region editor, on a source (none: one is picked
// there); with `rereadTarget` it reads the source again into that chart.
// Answers the text to show afterwards, when there is one.
struct ManualCornerRoute {
  using Result = std::optional<QString>;
  std::optional<QString> source;
  std::optional<QString> rereadTarget;
};

// Asks for a picture of a paper chart (the camera first, then the gallery).
struct PhotoPickRoute {
  using Result = std::optional<QString>;
};

struct ProjectInfoRoute {
  using Result = void;
  QString path;
};

struct FabricCalculatorRoute {
  using Result = void;
  qint64 widthStitches = 0;
  qint64 heightStitches = 0;
  QString title;
};

// The project plan of a chart, from its palette and stash statuses (none when
// they could not be read).
struct ProjectPlanRoute {
  using Result = void;
  QString path;
  QString brand = QStringLiteral("DMC");
  QString title;
  qint64 width = 0;
  qint64 height = 0;
  QList<PaletteEntry> palette;
  std::optional<QList<PaletteInventoryStatus>> statuses;
};

// A portable project of `store` made from a chart's OXS text.
struct PortableCopyRoute {
  using Result = void;
  QString chartPath;
  QByteArray oxsText;
  PortableProjectStore store;
};

// The skeins still needed for a portable chart's unfinished full crosses.
struct ThreadEstimateRoute {
  using Result = void;
  ThreadEstimateInputs inputs;
};

// The portable chart screen on a project of `store`; `storageError` is the
// failure of storing it when it was made. Answers the project as last saved
// (none when the screen could not open it).
struct PortableChartRoute {
  using Result = std::optional<PortableProject>;
  PortableProject project;
  std::optional<QString> storageError;
  PortableProjectStore store;
};

// The saved portable projects of `store`.
struct PortableLibraryRoute {
  using Result = void;
  PortableProjectStore store;
};

// The stash with its backups; with a chart's palette rows, also that chart's
// thread checklist against the stash.
struct SuppliesRoute {
  using Result = void;
  QList<PaletteEntry> entries;
  QString title = QStringLiteral("My stash");
};

// Back to the shell, on tab `index` (0 "Stitch", 1 "Patterns", 2 "Stash",
// 3 "Tools"); another index only returns to the shell.
struct ShellTabRoute {
  using Result = void;
  int index = 0;
};

// Signing in or creating an account; answers the new session.
struct AuthRoute {
  using Result = std::optional<AuthSession>;
  bool createAccount = false;
  AuthService* service = nullptr;
};

struct PasswordResetRoute {
  using Result = void;
  std::optional<QString> email;
  AuthService* service = nullptr;
};

// Opens the chart viewer (ChartViewerRoute).
QFuture<void> openChartViewer(QWidget* context, std::optional<QString> path = std::nullopt,
                              const QString& brand = QStringLiteral("DMC"), bool replaceCurrent = false);
// Returns to the shell on tab `index` (ShellTabRoute).
void goToShellTab(QWidget* context, int index);

}  // namespace velmorin::app
