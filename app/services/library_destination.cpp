/*
 * Works out, in steps that wait on futures, whether a chart gets a free name, is opened from the
 * library, or goes nowhere. TargetChoice tests the plain name, looks up the source that chart
 * records, and lets decideImportDestination pick the branch. When that says to write a new file
 * for a known source, NumberedCopySearch first looks for a numbered copy that already records it.
 * Pending callbacks hold these objects alive, and an Ending closes each future once. TargetChoice
 * tests the screen again after a wait before it names a target.
 */
#include "app/services/library_destination.h"

#include "app/bridge/engine_error.h"
#include "app/platform/file_io.h"
#include "app/util/future_watch.h"
#include "app/util/platform_paths.h"
#include "app/util/task.h"

#include <QCoreApplication>
#include <QPromise>

#include <memory>
#include <system_error>

namespace velmorin::app {
namespace {

// Runs `done(error, future)` on the UI thread when `future` finishes, whether
// or not the asking screen is still there: a choice always ends.
template <class T, class Done>
void after(const QFuture<T>& future, Done&& done) {
  whenFinished(future, QCoreApplication::instance(), std::forward<Done>(done));
}

// The source a library chart records; none when it records none or cannot be read.
QFuture<std::optional<QString>> recordedSourceOf(ChartService* charts, const QString& chart) {
  // A failed lookup becomes an empty answer here, so the callbacks below may ignore the error
  // argument and call result() directly.
  return recovered(charts->sourcePath(chart), std::optional<QString>());
}

// The failure of a file-system question as the application's io_error.
std::exception_ptr asFailure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error& e) {
    return std::make_exception_ptr(KindedError(ErrorKind::ioError, QString::fromLocal8Bit(e.what())));
  } catch (...) {
    return std::current_exception();
  }
}

// A task that ends its promise once: with a value, or with the failure of a step.
template <class T>
class Ending {
 public:
  Ending() { m_promise.start(); }
  QFuture<T> future() { return m_promise.future(); }
  void finish(T value) {
    if (m_done) return;
    m_done = true;
    m_promise.addResult(std::move(value));
    m_promise.finish();
  }
  void fail(std::exception_ptr error) {
    if (m_done) return;
    m_done = true;
    m_promise.setException(asFailure(error));
    m_promise.finish();
  }
  // Runs a step; an exception it throws ends the task with that failure.
  template <class Step>
  void guard(Step&& step) {
    // Catches only what the step throws before it returns; code in a later callback needs a guard
    // of its own, or its exception would not reach the future.
    try {
      step();
    } catch (...) {
      fail(std::current_exception());
    }
  }

 private:
  QPromise<T> m_promise;
  bool m_done = false;
};

// Looks at one numbered copy per lookup and starts the next from the callback of the last. It has
// to be owned by a shared pointer, since look() takes shared_from_this() to stay alive between
// lookups.
class NumberedCopySearch : public std::enable_shared_from_this<NumberedCopySearch> {
 public:
  NumberedCopySearch(QString base, QString sourceName, QString sourcePath, ChartService* charts)
      : m_base(std::move(base)), m_sourceName(std::move(sourceName)), m_sourcePath(std::move(sourcePath)),
        m_charts(charts) {}

  QFuture<std::optional<QString>> start() {
    // Taken before the first step, which can end the promise at once. The caller's temporary
    // pointer lasts only until start() returns; from then on a pending callback holds the object.
    QFuture<std::optional<QString>> answer = m_end.future();
    m_end.guard([this] { look(2); });
    return answer;
  }

 private:
  // With copies -2, -3 and -5 on disk and no match in the first two, look(4) ends the search with
  // none, so -5 is not reached.
  void look(int n) {
    const QString copy = libraryOxsPathNumbered(m_base, m_sourceName, n);
    // The numbered copies end at the first gap.
    if (!fileExistsAt(copy)) return m_end.finish(std::nullopt);
    after(recordedSourceOf(m_charts, copy),
          [self = shared_from_this(), copy, n](std::exception_ptr, const QFuture<std::optional<QString>>& recorded) {
            self->m_end.guard([&] {
              const std::optional<QString> source = recorded.result();
              // A blank record matches nothing. The recorded path is normalized here but
              // m_sourcePath is compared as given, so callers pass it normalized, as writeUnique()
              // does.
              if (source && !source->trimmed().isEmpty() && samePath(normalizeForOpen(*source), self->m_sourcePath)) {
                return self->m_end.finish(copy);
              }
              self->look(n + 1);
            });
          });
  }

  QString m_base;
  QString m_sourceName;
  QString m_sourcePath;
  ChartService* m_charts;
  Ending<std::optional<QString>> m_end;
};

class TargetChoice : public std::enable_shared_from_this<TargetChoice> {
 public:
  TargetChoice(LibraryQuestions questions, LibraryTargetRequest request, ChartService* charts)
      : m_questions(std::move(questions)), m_request(std::move(request)), m_charts(charts) {}

  QFuture<LibraryTarget> start() {
    QFuture<LibraryTarget> answer = m_end.future();
    m_end.guard([this] { begin(); });
    return answer;
  }

 private:
  using Self = std::shared_ptr<TargetChoice>;

  // QPointer turns null when the screen object is destroyed; a screen that is merely hidden still
  // counts as shown.
  bool shown() const { return !m_questions.screen.isNull(); }
  QString uniquePath() const {
    // A name held by anything (a folder, a broken link) cannot take a chart.
    return libraryOxsPathUnique(m_request.base, m_request.sourceName, &nameTakenAt);
  }
  QString sourcePath() const { return m_request.sourcePath ? normalizeForOpen(*m_request.sourcePath) : QString(); }

  void begin() {
    m_saved = libraryOxsPath(m_request.base, m_request.sourceName);
    const bool savedExists = fileExistsAt(m_saved);
    // No lookup is made without a saved chart or a source to compare it with. decide() then
    // arrives at writeUnique when no chart is there and at ask when one is.
    if (!savedExists || !m_request.sourcePath) return decide(savedExists, std::nullopt);
    after(recordedSourceOf(m_charts, m_saved),
          [self = shared_from_this()](std::exception_ptr, const QFuture<std::optional<QString>>& recorded) {
            self->m_end.guard([&] { self->decide(true, recorded.result()); });
          });
  }

  void decide(bool savedExists, const std::optional<QString>& recorded) {
    if (!shown()) return m_end.finish(kLibraryCancelled);
    const std::optional<QString> normalized = recorded ? std::optional(normalizeForOpen(*recorded)) : std::nullopt;
    switch (decideImportDestination(savedExists, sourcePath(), normalized)) {
      case ImportDestination::writeUnique: return writeUnique();
      case ImportDestination::openSaved: return sameSource(m_saved);
      case ImportDestination::ask: return askAboutSaved();
    }
  }

  // The plain name is missing or records another source, yet a numbered copy may still record this
  // one. If rose.oxs comes from a.pdf and rose-2.oxs from b.pdf, importing b.pdf again finds
  // rose-2.oxs and goes to sameSource() instead of adding a third file.
  void writeUnique() {
    if (!m_request.sourcePath) return m_end.finish(LibraryWrite{uniquePath()});
    after(numberedCopyRecording(m_request.base, m_request.sourceName, sourcePath(), m_charts),
          [self = shared_from_this()](std::exception_ptr error, const QFuture<std::optional<QString>>& found) {
            // Comes from testing a copy's name on disk, since failed lookups are already turned
            // into none. It fails the choice, because an overlooked copy would lead to a
            // duplicate.
            if (error) return self->m_end.fail(error);
            self->m_end.guard([&] {
              if (!self->shown()) return self->m_end.finish(kLibraryCancelled);
              if (const std::optional<QString> copy = found.result()) return self->sameSource(*copy);
              self->m_end.finish(LibraryWrite{self->uniquePath()});
            });
          });
  }

  // The chart at `path` records the same source.
  void sameSource(const QString& path) {
    if (!m_request.replaceWhenSame) return m_end.finish(LibraryOpenSaved{path});
    if (!m_questions.confirmReplaceSaved) return m_end.finish(kLibraryCancelled);
    after(m_questions.confirmReplaceSaved(pathFileName(path)),
          [self = shared_from_this(), path](std::exception_ptr error, const QFuture<bool>& answer) {
            // result() rethrows a stored failure, so the error is tested first. A failed question,
            // a closed screen and a refusal all cancel: only a clear yes overwrites the chart.
            const bool replace = !error && self->shown() && answer.result();
            self->m_end.finish(replace ? LibraryTarget(LibraryWrite{path}) : LibraryTarget(kLibraryCancelled));
          });
  }

  void askAboutSaved() {
    if (!m_questions.askAboutSaved) return m_end.finish(kLibraryCancelled);
    after(m_questions.askAboutSaved(m_saved),
          [self = shared_from_this()](std::exception_ptr error, const QFuture<std::optional<ImportDestination>>& answer) {
            self->m_end.guard([&] {
              if (error || !self->shown()) return self->m_end.finish(kLibraryCancelled);
              // A dismissed question gives no value and is read as ask, which at this point means
              // cancel.
              switch (answer.result().value_or(ImportDestination::ask)) {
                case ImportDestination::openSaved: return self->m_end.finish(LibraryOpenSaved{self->m_saved});
                // The stitcher asked for a copy, so the name is picked directly, without the
                // search writeUnique() makes for one from the same source.
                case ImportDestination::writeUnique: return self->m_end.finish(LibraryWrite{self->uniquePath()});
                case ImportDestination::ask: return self->m_end.finish(kLibraryCancelled);
              }
            });
          });
  }

  LibraryQuestions m_questions;
  LibraryTargetRequest m_request;
  ChartService* m_charts;
  QString m_saved;
  Ending<LibraryTarget> m_end;
};

}  // namespace

// The order of the tests matters: a record is ignored when no chart is saved, and a blank one
// leads to ask before paths are compared, so it cannot match an empty sourcePath.
ImportDestination decideImportDestination(bool savedExists, const QString& sourcePath,
                                          const std::optional<QString>& recordedSource) {
  if (!savedExists) return ImportDestination::writeUnique;
  const QString recorded = recordedSource.value_or(QString()).trimmed();
  if (recorded.isEmpty()) return ImportDestination::ask;
  if (samePath(recorded, sourcePath)) return ImportDestination::openSaved;
  return ImportDestination::writeUnique;
}

QFuture<LibraryTarget> chooseLibraryTarget(const LibraryQuestions& questions, const LibraryTargetRequest& request,
                                           ChartService* charts) {
  return std::make_shared<TargetChoice>(questions, request, charts)->start();
}

QFuture<std::optional<QString>> numberedCopyRecording(const QString& base, const QString& sourceName,
                                                      const QString& sourcePath, ChartService* charts) {
  return std::make_shared<NumberedCopySearch>(base, sourceName, sourcePath, charts)->start();
}

QFuture<std::optional<QString>> oxsPathToOpen(const QString& path) {
  return QtFuture::makeReadyFuture(std::optional<QString>(path));
}

QFuture<std::optional<QString>> savedChartPathToOpen(const QString& path) {
  if (path.endsWith(QLatin1String(".oxs"), Qt::CaseInsensitive)) return oxsPathToOpen(path);
  return QtFuture::makeReadyFuture(std::optional<QString>(path));
}

}  // namespace velmorin::app
