// Opening a chart the user has in hand as a new portable project. An OXS
// chart becomes a project at once; a pattern PDF or a picture of a chart is
// read by the engine into OXS text, and a photo is made into a chart here
// (photoToChart); both ask for their options first and end in a review of
// the result beside its source, where the user keeps it, adjusts the
// options or cancels. A kept project carries the source file and the
// engine's review in its settings.
//
//   PortableOpening opening;
//   opening.filename = name;
//   Task(this, openPortableBytes(this, bytes, QStringLiteral("pdf"), opening))
//       .then([this] { reload(); })
//       .onFailed([this](std::exception_ptr error) { showError(exceptionText(error)); });
#pragma once

#include "app/bridge/bridge_records.h"
#include "app/portable/portable_chart.h"
#include "app/portable/portable_project_store.h"
#include "app/services/engine_services.h"
#include "app/widgets/text_save_target.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace velmorin::app {

class ModalOverlay;

// The largest file opened, in bytes (50 MiB).
inline constexpr qsizetype kMaxPortableSourceBytes = 52'428'800;

struct PortableOpening {
  QString filename = QStringLiteral("Imported chart");
  bool photo = false;
  PortableProjectStore store;
  EngineServices services = engineServices();
  // Where "Download original source" saves (none: the desktop's save dialog).
  std::optional<TextSaveTarget> saveTarget;
};

// What a file is read as.
enum class PortableSourceKind { photo, pdf, picture };

// The options of one conversion, as the user typed them.
struct PortableImportOptions {
  QString columns;
  QString rows;
  QString colors = QStringLiteral("24");
  QString overlap = QStringLiteral("0");
  QString brand = QStringLiteral("DMC");

  // The start values for a kind of source.
  static PortableImportOptions start(PortableSourceKind kind);
};

// Why the options cannot be used (the sentence the dialog shows), or none.
std::optional<QString> portableOptionsProblem(PortableSourceKind kind, const PortableImportOptions& options);

// The engine's review of a reading as kept in a project's "importReview".
QJsonObject portableImportReview(const AnalysisReport& report);

// The settings of a project made from a converted file: its name, extension,
// bytes (standard Base64) and the review (null without one).
QJsonObject portableSourceSettings(const QString& filename, const QString& extension, const QByteArray& bytes,
                                   const std::optional<AnalysisReport>& report);

// Opens `bytes` (a file of `extension`, lower case without the dot) as a new
// portable project over `context`. Completes when the user has finished: the
// chart screen closed, or a dialog cancelled. Fails with a sentence for the
// user (PortableChartError): a file above 50 MB, a chart that does not read,
// a conversion the engine or the photo converter refused.
QFuture<void> openPortableBytes(QWidget* context, QByteArray bytes, QString extension, PortableOpening opening = {});

// Stores `chart` as a new project (revision 1, with `settings` added) and
// opens the portable chart screen on it; when it cannot be stored, the chart
// opens in memory and the user is told. Completes when that screen closes.
QFuture<void> openPortableChart(QWidget* context, const PortableChart& chart,
                                std::optional<QJsonObject> settings = std::nullopt,
                                PortableProjectStore store = PortableProjectStore());

// A modal dialog with a turning spinner and `message`, shown at once; tapping
// beside it and Escape do not close it. The caller dismisses the overlay.
ModalOverlay* unawaitedBusyDialog(QWidget* context, const QString& message);

// The portable copy of a library chart (PortableCopyRoute) opened from the viewer.
void registerPortableOpenRoutes();

}  // namespace velmorin::app
