/*
 * Turns the bytes of a picked file into a saved project and opens its chart page. OXS text goes
 * straight to openPortableChart(); a PDF, picture or photo becomes an OpenRun that passes through
 * restart(), showOptions(), convert() and showReview(), and "Adjust import options" leads back to
 * restart(). The steps share the run through a shared_ptr and leave their results in it for the
 * next step. The caller waits on the future of the run's Completion, which ends when the chart
 * page closes, when a step fails, or when the last lambda holding the run is destroyed. A new step
 * must therefore not keep the run longer than its dialog or task.
 */
#include "app/screens/portable_open.h"

#include "app/bridge/native_errors.h"
#include "app/controllers/import_errors.h"
#include "app/documents/photo_chart.h"
#include "app/services/background_task.h"
#include "app/theme/app_theme.h"
#include "app/util/future_watch.h"
#include "app/util/task.h"
#include "app/widgets/dialog_card.h"
#include "app/widgets/form_field.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/parse_report.h"
#include "app/widgets/portable_chart_painter.h"
#include "app/widgets/portable_source_native.h"
#include "app/widgets/routes.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace velmorin::app {
namespace {

// A whole number as typed; 0 when the text is not one.
qint64 wholeOr0(const QString& text) {
  bool ok = false;
  const qint64 value = text.toLongLong(&ok);
  return ok ? value : 0;
}

// Keeps "no number" apart from 0. An empty size field of a PDF can then be passed on as not given,
// and an overlap of "0" is accepted where "abc" is refused.
std::optional<qint64> wholeNumber(const QString& text) {
  bool ok = false;
  const qint64 value = text.toLongLong(&ok);
  return ok ? std::optional<qint64>(value) : std::nullopt;
}

// A future that finishes once, when the last holder lets go of it (a chain
// dropped because its screen closed still ends its caller's wait).
class Completion {
 public:
  // The promise is started at once, so that the future can be handed out before the work behind it
  // begins.
  Completion() { m_promise.start(); }
  // Without this, destroying the unfinished promise would cancel its future. Finishing it gives
  // the caller a normal end, which is how a cancelled dialog comes back: as neither an error nor a
  // wait without end.
  ~Completion() {
    if (!m_done) m_promise.finish();
  }
  QFuture<void> future() { return m_promise.future(); }
  void finish() {
    // The first end counts and later calls do nothing, so a failure cannot be followed by a
    // success. m_done is a plain bool, so finish() and fail() belong on one thread.
    if (std::exchange(m_done, true)) return;
    m_promise.finish();
  }
  void fail(std::exception_ptr error) {
    if (std::exchange(m_done, true)) return;
    // The exception has to be stored before finish(), after which the promise takes no more
    // results.
    m_promise.setException(error);
    m_promise.finish();
  }

 private:
  QPromise<void> m_promise;
  bool m_done = false;
};

// A failure as the user reads it: an engine error becomes the sentence for its kind.
std::exception_ptr userFailure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const NativeCallError& engine) {
    const QString sentence = parseErrorExplanation(importErrorKind(engine.text()).value_or(QString()));
    return std::make_exception_ptr(PortableChartError(sentence.toStdString()));
  } catch (...) {
  }
  return error;
}

// What the review dialog was closed with: cancel ends the run, adjust starts it over and keep
// opens the chart.
enum class ReviewAnswer { cancel, adjust, keep };

// One call of openPortableBytes: what it holds until it ends.
struct OpenRun {
  // Becomes null when the screen is destroyed, so the steps test it before they open the next
  // dialog.
  QPointer<QWidget> context;
  // Kept to the end of the run: the conversion, the preview of the source, the download and the
  // saved settings use the same bytes.
  QByteArray bytes;
  QString extension;
  PortableOpening opening;
  PortableSourceKind kind = PortableSourceKind::picture;
  QStringList brands;
  // The texts as typed. showOptions() stores them here after portableOptionsProblem() has accepted
  // them, so convert() can turn them into numbers without checking again.
  PortableImportOptions options;
  // Empty until convert() succeeds and emptied again by restart(). showReview() needs it to be
  // set.
  std::optional<PortableChart> chart;
  // Stays empty for a photo, which is reduced to a chart and not read by the import engine.
  std::optional<AnalysisReport> report;
  // Shared by the lambdas through the run, and released with it.
  std::shared_ptr<Completion> done;
};

void convert(const std::shared_ptr<OpenRun>& run);
void showReview(const std::shared_ptr<OpenRun>& run);

// Starts hidden and empty; the dialog shows it when its input is refused.
QLabel* errorLine(QWidget* parent, const char* name) {
  QLabel* error = makeLabel(QString(), TextStyle::bodySmall, parent);
  error->setObjectName(QLatin1String(name));
  error->setWordWrap(true);
  error->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(currentTheme().color(ColorRole::error))));
  error->hide();
  return error;
}

// Asks for the brand and for what the kind of source needs: columns and colors for a photo,
// columns, rows and overlap for a PDF, and nothing more for a picture. Fields that do not apply
// stay null pointers, which the code below has to test.
void showOptions(const std::shared_ptr<OpenRun>& run) {
  const bool photo = run->kind == PortableSourceKind::photo;
  const bool pdf = run->kind == PortableSourceKind::pdf;
  DialogCard card = makeDialogCard(QStringLiteral("portableOptionsDialog"),
                                   photo ? QStringLiteral("Create a chart from a photo") : QStringLiteral("Read this chart"),
                                   false);
  addText(card.content,
          photo ? QStringLiteral("A limited thread palette will approximate the photo. Review the resulting chart before "
                                 "stitching.")
          : pdf ? QStringLiteral("Reading an existing chart can miss symbols or colors. Review the chart and legend, then "
                                 "correct the editable copy if needed.")
                : QStringLiteral("The grid size is detected from the image. Reading a chart can miss symbols or colors. "
                                 "Review the chart and legend, then correct the editable copy if needed."),
          card.panel);
  card.content->addWidget(makeLabel(QStringLiteral("Thread brand"), TextStyle::labelLarge, card.panel));
  auto* brand = new QComboBox(card.panel);
  brand->setObjectName(QStringLiteral("portableBrand"));
  brand->addItems(run->brands);
  // indexOf() gives -1 for a brand that is not in the list. Raising that to 0 selects the first
  // brand, where -1 would leave the box without a choice.
  brand->setCurrentIndex(std::max(0, int(run->brands.indexOf(run->options.brand))));
  card.content->addWidget(brand);
  const auto field = [&](const QString& label, const char* name, const QString& start) {
    auto* f = new FormField(label, card.panel);
    f->setObjectName(QLatin1String(name));
    f->setText(start);
    f->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    card.content->addWidget(f);
    return f;
  };
  FormField* columns = nullptr;
  FormField* colours = nullptr;
  FormField* rows = nullptr;
  FormField* overlap = nullptr;
  if (photo || pdf) {
    columns = field(photo ? QStringLiteral("Chart columns (1\u2013300)") : QStringLiteral("Known chart columns (optional)"),
                    "portableColumns", run->options.columns);
  }
  if (photo) colours = field(QStringLiteral("Maximum thread colors (2\u201364)"), "portableColors", run->options.colors);
  if (pdf) {
    rows = field(QStringLiteral("Known chart rows (optional)"), "portableRows", run->options.rows);
    overlap = field(QStringLiteral("Repeated rows between PDF chart pages"), "portableOverlap", run->options.overlap);
  }
  QLabel* error = errorLine(card.panel, "portableOptionsError");
  card.content->addWidget(error);
  QPushButton* cancel = addCardAction(card, ButtonKind::text, QStringLiteral("Cancel"), "portableOptionsCancel");
  QPushButton* confirm = addCardAction(card, ButtonKind::filled,
                                       photo ? QStringLiteral("Create chart") : QStringLiteral("Read chart"),
                                       "portableOptionsConfirm");
  ModalOverlay* overlay = openCard(run->context, card, 440);
  // Cancel does not touch run->done. The other connections of the overlay hold the run, and when
  // they are destroyed with it the Completion ends the caller's wait.
  QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->dismiss(); });
  const auto accept = [=] {
    // Works on a copy, so input that is refused leaves the options of the run as they were.
    PortableImportOptions chosen = run->options;
    chosen.brand = brand->currentText().isEmpty() ? QStringLiteral("DMC") : brand->currentText();
    if (columns) chosen.columns = columns->text();
    if (colours) chosen.colors = colours->text();
    if (rows) chosen.rows = rows->text();
    if (overlap) chosen.overlap = overlap->text();
    if (const std::optional<QString> problem = portableOptionsProblem(run->kind, chosen)) {
      error->setText(*problem);
      error->show();
      // The error line has just become visible and the card needs more room, so the overlay places
      // it again.
      overlay->updatePlacement();
      return;
    }
    // Stored before convert(), which reads its numbers from the run and not from the dialog. The
    // field texts are copied by now, so the dialog can close.
    run->options = std::move(chosen);
    overlay->dismiss();
    if (run->context) convert(run);
  };
  QObject::connect(confirm, &QPushButton::clicked, overlay, accept);
  // The fields that this kind of source does not have are null and are skipped.
  for (FormField* f : {columns, colours, rows, overlap}) {
    if (f) QObject::connect(f, &FormField::submitted, overlay, accept);
  }
}

// Makes run->chart from the bytes behind a busy dialog, then opens the review. Expects options
// that portableOptionsProblem() has accepted.
void convert(const std::shared_ptr<OpenRun>& run) {
  const bool photo = run->kind == PortableSourceKind::photo;
  // Held in a QPointer because the dialog can be destroyed with the screen before the work ends.
  QPointer<ModalOverlay> busy = unawaitedBusyDialog(
      run->context, photo ? QStringLiteral("Creating the chart\u2026") : QStringLiteral("Reading the chart\u2026"));
  const auto closeBusy = [busy] {
    if (busy) busy->dismiss();
  };
  // Both ways of converting end here on failure. The busy dialog has to go first, or it would stay
  // over the screen after the caller has been told.
  const auto failed = [run, closeBusy](std::exception_ptr error) {
    closeBusy();
    run->done->fail(userFailure(error));
  };
  if (photo) {
    Task(run->context.data(), run->opening.services.chart->threadCatalogue(run->options.brand))
        .then([run](const QList<BrandCodeInfo>& catalogue) {
          PhotoChartRequest request;
          request.photo = run->bytes;
          request.brand = run->options.brand;
          request.catalogue = catalogue;
          // The cast to int loses nothing, since the options check has limited both numbers to
          // small ranges. Text that is no number would have counted as 0 and been refused there.
          request.colors = int(wholeOr0(run->options.colors));
          request.title = run->opening.filename;
          request.columns = int(wholeOr0(run->options.columns));
          // Decoding and reducing a large photo takes a while: off the UI thread.
          return runInBackground([request] { return std::make_shared<PortableChart>(photoToChart(request)); });
        })
        .then([run, closeBusy](const std::shared_ptr<PortableChart>& made) {
          run->chart.emplace(std::move(*made));
          // Cleared so that the review shows no reading report and the settings store a null
          // review for a photo.
          run->report.reset();
          // Closed before the review opens, so that the two overlays do not lie on top of each
          // other.
          closeBusy();
          if (run->context) showReview(run);
        })
        .onFailed(failed);
    return;
  }
  ChartBytesConversion conversion;
  conversion.bytes = run->bytes;
  conversion.extension = run->extension;
  conversion.brand = run->options.brand;
  // These numbers are set for a PDF alone; a picture keeps the defaults, as its grid is detected.
  // An overlap of "2" with empty size fields gives overlapRows 2 and no value for columns and
  // rows.
  if (run->kind == PortableSourceKind::pdf) {
    conversion.overlapRows = wholeOr0(run->options.overlap);
    conversion.columns = wholeNumber(run->options.columns);
    conversion.rows = wholeNumber(run->options.rows);
  }
  Task(run->context.data(), run->opening.services.import->bytesToOxs(conversion))
      .then([run, closeBusy](const ChartBytesImport& converted) {
        // The engine's result is parsed into a chart right here, so the review shows the chart
        // that will be saved.
        run->chart.emplace(PortableChart::fromOxs(converted.oxs()));
        run->report = converted.report();
        closeBusy();
        if (run->context) showReview(run);
      })
      .onFailed(failed);
}

// Declared ahead because the steps form a circle: the review can start the run over, and restart()
// leads by way of the options and the conversion back to the review.
void restart(const std::shared_ptr<OpenRun>& run);

// Lets the user compare the chart with its source before anything is saved. Nothing has been
// stored up to this point, so cancelling leaves no project behind.
void showReview(const std::shared_ptr<OpenRun>& run) {
  const bool photo = run->kind == PortableSourceKind::photo;
  // A reference into the run, used only while the dialog is built. The lambdas below read
  // run->chart again, because restart() empties it.
  const PortableChart& chart = *run->chart;
  const QList<PaletteEntry> threads = chart.paletteEntries();
  DialogCard card = makeDialogCard(QStringLiteral("portableReviewDialog"),
                                   photo ? QStringLiteral("Review your photo chart")
                                         : QStringLiteral("Review the imported chart"),
                                   true);
  QLabel* size = addText(card.content,
                         QStringLiteral("%1 columns \u00d7 %2 rows \u00b7 %3 stitches and details \u00b7 %4 thread colors")
                             .arg(chart.width())
                             .arg(chart.height())
                             .arg(chart.marks().size())
                             .arg(threads.size()),
                         card.panel);
  size->setObjectName(QStringLiteral("portableReviewSize"));
  // A photo has no report and so no report card.
  if (run->report) card.content->addWidget(new ParseReportCard(*run->report, {}, card.panel));
  addText(card.content,
          QStringLiteral("Compare the detected size, chart and thread legend with your original. Estimated colors or "
                         "missed symbols need correction before stitching."),
          card.panel);
  addText(card.content, QStringLiteral("Detected chart preview"), card.panel, TextStyle::titleSmall);
  card.content->addWidget(new PortableChartPreview(chart, card.panel));
  addText(card.content, QStringLiteral("Original source"), card.panel, TextStyle::titleSmall);
  QPushButton* download = makeButton(ButtonKind::outlined, QStringLiteral("Download original source"),
                                     MaterialIcon::download, card.panel);
  download->setObjectName(QStringLiteral("portableDownloadSource"));
  card.content->addWidget(download, 0, Qt::AlignLeft);
  // The source is shown in one of three ways: a PDF in its own viewer, data that QImage can decode
  // as a picture, and the rest as a sentence. The last case does not stop the import, as the chart
  // has already been made.
  if (run->kind == PortableSourceKind::pdf) {
    addText(card.content,
            QStringLiteral("If the embedded PDF preview is blank, open or download the original to compare it with the "
                           "detected chart."),
            card.panel);
    auto* source = new PortablePdfSource(run->bytes, card.panel);
    source->setFixedHeight(360);
    card.content->addWidget(source);
  } else if (const QImage image = QImage::fromData(run->bytes); !image.isNull()) {
    auto* source = new PortableImageSource(image, card.panel);
    source->setFixedHeight(250);
    card.content->addWidget(source);
  } else {
    addText(card.content, QStringLiteral("Original image preview is unavailable. Your source file was not changed."),
            card.panel);
  }
  for (const PaletteEntry& thread : threads) {
    addText(card.content,
            QStringLiteral("%1 %2: %3 stitches using this thread").arg(thread.symbol(), thread.number()).arg(thread.stitchCount()),
            card.panel, TextStyle::bodySmall);
  }
  QPushButton* cancel = addCardAction(card, ButtonKind::text, QStringLiteral("Cancel"), "portableReviewCancel");
  // Stays null for a photo, whose review offers no way back to the options; the connection below
  // tests it.
  QPushButton* adjust = nullptr;
  if (!photo) {
    adjust = addCardAction(card, ButtonKind::text, QStringLiteral("Adjust import options"), "portableReviewAdjust");
  }
  QPushButton* keep = addCardAction(card, ButtonKind::filled, QStringLiteral("Keep editable copy"), "portableReviewKeep");
  ModalOverlay* overlay = openCard(run->context, card, 720);
  // Leaves the review open, so the file can be compared with the chart. A failed download shows a
  // snack bar and does not end the run.
  QObject::connect(download, &QPushButton::clicked, overlay, [run] {
    if (!run->context) return;
    // The target given by the caller comes first; the desktop's save dialog is used when there is
    // none.
    const TextSaveTarget target = run->opening.saveTarget.value_or(desktopTextSaveTarget(run->context));
    QPointer<QWidget> context = run->context;
    Task(run->context.data(), openOriginalBytes(run->bytes, run->extension, run->opening.filename, target))
        .onFailed([context](std::exception_ptr error) {
          if (context) showSnackBar(context, QStringLiteral("Download failed: ") + exceptionText(error));
        });
  });
  // Shared by the three buttons. It closes the dialog first, so that the dialog does not cover the
  // options or the chart page that may follow.
  const auto answer = [run, overlay](ReviewAnswer chosen) {
    overlay->dismiss();
    if (!run->context) return;
    if (chosen == ReviewAnswer::adjust) return restart(run);
    // Cancel ends here without calling finish(): the wait ends when the last holder of the run is
    // gone.
    if (chosen != ReviewAnswer::keep) return;
    // A reading without stitches is kept and opened like others, since the user can paint on the
    // blank chart. The notice only tells why it is empty.
    if (run->kind != PortableSourceKind::photo && run->chart->marks().empty()) {
      showSnackBar(run->context,
                   QStringLiteral("No stitches were read. You can inspect the blank chart, paint corrections or try "
                                  "reading a clearer source."),
                   4000);
    }
    const QJsonObject settings = portableSourceSettings(run->opening.filename, run->extension, run->bytes, run->report);
    // This future ends when the chart page closes, not when the project is saved, so the caller's
    // wait covers the whole visit. The lambdas keep the run alive until then.
    Task(run->context.data(), openPortableChart(run->context, *run->chart, settings, run->opening.store))
        .then([run] { run->done->finish(); })
        .onFailed([run](std::exception_ptr error) { run->done->fail(error); });
  };
  QObject::connect(cancel, &QPushButton::clicked, overlay, [answer] { answer(ReviewAnswer::cancel); });
  if (adjust) QObject::connect(adjust, &QPushButton::clicked, overlay, [answer] { answer(ReviewAnswer::adjust); });
  QObject::connect(keep, &QPushButton::clicked, overlay, [answer] { answer(ReviewAnswer::keep); });
}

// From the start values: the brands asked again, the PDF's brand detected again.
void restart(const std::shared_ptr<OpenRun>& run) {
  // The first step of a run and also the way back from the review. The old chart and report are
  // dropped, so that a conversion that fails later leaves none of them in the run.
  run->chart.reset();
  run->report.reset();
  run->options = PortableImportOptions::start(run->kind);
  Task(run->context.data(), recovered(run->opening.services.chart->threadBrands(), QStringList{QStringLiteral("DMC")}))
      .then([run](const QStringList& brands) {
        // An empty list is replaced by one entry, so that the combo box in showOptions() has
        // something to select.
        run->brands = brands.isEmpty() ? QStringList{QStringLiteral("DMC")} : brands;
        // A brand is looked for in a PDF only. The other kinds continue with a ready, empty result
        // of the same future type, which the lambda needs for its two return statements to agree.
        if (run->kind != PortableSourceKind::pdf) return QtFuture::makeReadyFuture(std::optional<QString>());
        return recovered(run->opening.services.import->detectBrandInBytes(run->bytes), std::optional<QString>());
      })
      .then([run](const std::optional<QString>& detected) {
        // A detected brand counts only if the combo box can offer it; otherwise the start value
        // stays.
        if (detected && run->brands.contains(*detected)) run->options.brand = *detected;
        if (run->context) showOptions(run);
      })
      .onFailed([run](std::exception_ptr error) { run->done->fail(error); });
}

}  // namespace

// A photo starts with 80 columns because it has no grid to count and its check refuses an empty
// field. The other values are the defaults of the struct.
PortableImportOptions PortableImportOptions::start(PortableSourceKind kind) {
  PortableImportOptions options;
  if (kind == PortableSourceKind::photo) options.columns = QStringLiteral("80");
  return options;
}

// Returns the sentence to show, or nothing when convert() may use the options. It reads the texts
// with the same helpers as convert(), so the two agree on what a text means.
std::optional<QString> portableOptionsProblem(PortableSourceKind kind, const PortableImportOptions& options) {
  switch (kind) {
    case PortableSourceKind::photo: {
      // Text that is no number becomes 0, which lies below both minimums, so the range test also
      // catches empty and mistyped fields. For example, 80 columns with 1 color is refused because
      // of the color.
      const qint64 columns = wholeOr0(options.columns), colours = wholeOr0(options.colors);
      if (columns < 1 || columns > kPhotoChartMaxSide || colours < 2 || colours > kPhotoChartMaxColors) {
        return QStringLiteral("Enter 1\u2013300 columns and 2\u201364 colors.");
      }
      return std::nullopt;
    }
    case PortableSourceKind::pdf: {
      // A field of spaces counts as filled (and then reads as 0).
      const bool columnsGiven = !options.columns.isEmpty(), rowsGiven = !options.rows.isEmpty();
      const auto inRange = [](const QString& text) {
        const qint64 value = wholeOr0(text);
        return value >= 1 && value <= PortableChart::kMaxSide;
      };
      // The two sizes are given together or not at all. Both empty passes; "120" with an empty
      // field fails the comparison, and "120" with "0" fails the range.
      const bool sizeOk = columnsGiven == rowsGiven && (!columnsGiven || (inRange(options.columns) && inRange(options.rows)));
      // Unlike the sizes, the overlap may not be left empty: empty text is no number and is
      // refused, while "0" passes.
      const std::optional<qint64> overlap = wholeNumber(options.overlap);
      if (!sizeOk || !overlap || *overlap < 0) {
        return QStringLiteral("Enter both known dimensions or leave both blank, and a non-negative overlap.");
      }
      return std::nullopt;
    }
    // The options dialog shows no number fields for a picture, so there is nothing to check.
    case PortableSourceKind::picture:
      return std::nullopt;
  }
  // Reached only with a value outside the enum, as the cases above return.
  return std::nullopt;
}

// Reduces the report to plain JSON that can be saved with the project. Missing values are written
// as null and not left out, so a reader finds the same keys for each report.
QJsonObject portableImportReview(const AnalysisReport& report) {
  QJsonObject review;
  review.insert(QStringLiteral("verdict"), report.verdict());
  review.insert(QStringLiteral("confidence"),
                report.confidence() ? QJsonValue(double(*report.confidence())) : QJsonValue(QJsonValue::Null));
  review.insert(QStringLiteral("confidenceNote"),
                report.confidenceNote() ? QJsonValue(*report.confidenceNote()) : QJsonValue(QJsonValue::Null));
  review.insert(QStringLiteral("legendFound"), double(report.legend().entriesFound()));
  review.insert(QStringLiteral("legendBound"), double(report.legend().matched()));
  review.insert(QStringLiteral("unbound"), double(report.binding().notMatched()));
  review.insert(QStringLiteral("estimated"), double(report.binding().nearestShade()));
  QJsonArray warnings;
  // Each warning becomes one text, its code and message joined by ": ".
  for (const WarningDto& warning : report.warnings()) warnings.append(warning.code() + QStringLiteral(": ") + warning.message());
  review.insert(QStringLiteral("warnings"), warnings);
  return review;
}

// Builds the settings that openPortableChart() copies into the project, so that the source file
// stays with the chart made from it.
QJsonObject portableSourceSettings(const QString& filename, const QString& extension, const QByteArray& bytes,
                                   const std::optional<AnalysisReport>& report) {
  QJsonObject settings;
  settings.insert(portable_settings::sourceName, filename);
  settings.insert(portable_settings::sourceExtension, extension);
  // JSON text cannot hold raw bytes. Base64 turns 3 bytes into 4 characters, so a source of 3 MB
  // adds about 4 MB to the project.
  settings.insert(portable_settings::sourceBytes, QString::fromLatin1(bytes.toBase64()));
  // Without a report, as for a photo, the key is still written with null.
  settings.insert(portable_settings::importReview,
                  report ? QJsonValue(portableImportReview(*report)) : QJsonValue(QJsonValue::Null));
  return settings;
}

// Failures in the file are reported through the returned future: one that is too large, text that
// is not UTF-8 or a chart that cannot be parsed.
QFuture<void> openPortableBytes(QWidget* context, QByteArray bytes, QString extension, PortableOpening opening) {
  auto done = std::make_shared<Completion>();
  // Taken now because done is moved into the run further down.
  QFuture<void> finished = done->future();
  // Checked before decoding or copying starts; a file of exactly the limit still passes.
  if (bytes.size() > kMaxPortableSourceBytes) {
    done->fail(std::make_exception_ptr(PortableChartError("The file exceeds the 50 MB import limit.")));
    return finished;
  }
  extension = extension.toLower();
  // Tested before opening.photo is looked at, so OXS text is opened as a chart even if a photo was
  // asked for. It needs no options and no review.
  if (extension == u"oxs") {
    try {
      // Stateless makes an incomplete character at the end of the data an error. Otherwise the
      // decoder would keep it for a next call that does not come, and a cut-off file would pass.
      QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      // decode() does its work when the result is turned into a QString, so hasError() has to be
      // asked after this line.
      const QString text = utf8.decode(bytes);
      if (utf8.hasError()) throw PortableChartError("This file is not UTF-8 text.");
      const PortableChart chart = PortableChart::fromOxs(text);
      // The future of openPortableChart() is returned in place of the one made above, whose
      // Completion is simply dropped.
      return openPortableChart(context, chart, std::nullopt, opening.store);
    } catch (...) {
      done->fail(std::current_exception());
      return finished;
    }
  }
  auto run = std::make_shared<OpenRun>();
  run->context = context;
  run->bytes = std::move(bytes);
  run->extension = extension;
  // The photo flag comes before the extension. What is neither a photo nor "pdf" counts as a
  // picture, including unknown extensions; data that is no picture is left for the conversion to
  // refuse.
  run->kind = opening.photo ? PortableSourceKind::photo
              : extension == u"pdf" ? PortableSourceKind::pdf
                                    : PortableSourceKind::picture;
  run->opening = std::move(opening);
  // The run now holds the Completion, and from here on its lifetime decides when the caller's wait
  // ends.
  run->done = std::move(done);
  restart(run);
  return finished;
}

// Saves the chart as a new project and opens its page; the future ends when that page closes. The
// page opens even if saving fails, so the user does not lose the chart.
QFuture<void> openPortableChart(QWidget* context, const PortableChart& chart, std::optional<QJsonObject> settings,
                                PortableProjectStore store) {
  auto done = std::make_shared<Completion>();
  QFuture<void> finished = done->future();
  // The Completion is local, so returning here destroys it and finishes the future: without a
  // screen there is nothing to wait for.
  if (context == nullptr) return finished;
  PortableProject project = PortableProject::create(chart);
  project.revision = 1;
  if (settings) {
    // Settings given by the caller replace values of the same name that the new project already
    // has.
    for (auto it = settings->begin(); it != settings->end(); ++it) project.settings.insert(it.key(), it.value());
  }
  QPointer<QWidget> screen(context);
  // The lambda is mutable because it changes its own copy of the project when saving fails.
  whenFinished(store.save(project, 0), context,
               [screen, project, store, done](std::exception_ptr error, const QFuture<QStringList>&) mutable {
                 // With the screen gone the lambda lets go of done, and the caller's wait ends
                 // without an error.
                 if (!screen) return;
                 std::optional<QString> storageError;
                 if (error) {
                   storageError = exceptionText(error);
                   showSnackBar(screen,
                                QStringLiteral("Local storage is unavailable. The chart will open in memory; download "
                                               "your work before closing. ") +
                                    *storageError,
                                10000);
                   // A project that was not stored goes on with revision 0 and not with the 1 it
                   // would have had in the store. The error text travels with the route, so the
                   // page knows of it as well.
                   project.revision = 0;
                 }
                 Task(screen.data(), openRoute(screen.data(), PortableChartRoute{project, storageError, store}))
                     .then([done](const std::optional<PortableProject>&) { done->finish(); })
                     .onFailed([done](std::exception_ptr failure) { done->fail(failure); });
               });
  return finished;
}

// Opens the dialog and returns at once. It does not close by itself when the work ends, so the
// caller keeps the overlay and dismisses it on success and on failure, as convert() does.
ModalOverlay* unawaitedBusyDialog(QWidget* context, const QString& message) {
  auto* panel = makeRoleFrame("card");
  panel->setObjectName(QStringLiteral("portableBusyDialog"));
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(24, 20, 24, 20);
  row->setSpacing(16);
  auto* spinner = new QProgressBar(panel);
  // An empty range shows movement without a share of the work done.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(48, 6);
  row->addWidget(spinner);
  QLabel* text = makeLabel(message, TextStyle::bodyLarge, panel);
  text->setObjectName(QStringLiteral("portableBusyMessage"));
  text->setWordWrap(true);
  row->addWidget(text, 1);
  OverlayLayout place;
  place.maxWidth = 360;
  return ModalOverlay::open(context, panel, place, false);
}

// Has to run before a PortableCopyRoute is opened. That route has no page of its own: it parses
// the text, and openPortableChart() saves it as a new project and opens the chart page from the
// caller's context.
void registerPortableOpenRoutes() {
  Router::registerPage<PortableCopyRoute>(
      [](const PortableCopyRoute& route, RouteOpening<PortableCopyRoute>& opening) -> QWidget* {
        const PortableChart chart = PortableChart::fromOxsUtf8(route.oxsText);
        openPortableChart(opening.context, chart, std::nullopt, route.store);
        // A null page tells the router that there is nothing to show for this route itself. The
        // future of openPortableChart() is dropped, so nobody waits here for the chart page to
        // close.
        return nullptr;
      });
}

}  // namespace velmorin::app
