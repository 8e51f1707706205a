/*
 * Turns dialogs that answer through a callback into futures, so that the choice of a library
 * target can wait for them. Each question made by libraryQuestions creates a promise with
 * answerSlot, passes its setter to the dialog and returns the future at once. chooseLibraryTarget
 * joins these questions to the chart service.
 */
#include "app/widgets/library_dialogs.h"

#include "app/util/platform_paths.h"
#include "app/widgets/palette_widgets.h"

#include <QPromise>

#include <memory>

namespace velmorin::app {
namespace {

// A future that a callback-style dialog answers once.
template <class T>
std::pair<QFuture<T>, std::function<void(T)>> answerSlot() {
  // The promise is shared because std::function needs a copyable callable and QPromise can only be
  // moved. When the last copy of the setter goes without an answer, the promise's destructor
  // cancels the future.
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  return {promise->future(), [promise](T value) {
            promise->addResult(std::move(value));
            promise->finish();
          }};
}

}  // namespace

void askAboutSaved(QWidget* context, const QString& savedPath,
                   std::function<void(std::optional<ImportDestination>)> answer) {
  showChoiceDialog(context,
                   {QStringLiteral("askAboutSaved"),
                    QStringLiteral("This chart is already saved"),
                    QStringLiteral("A saved chart named ") + pathFileName(savedPath) +
                        QStringLiteral(" already exists. Opening it keeps the stitches you have marked. Importing again "
                                       "saves this file as a separate copy."),
                    {{QStringLiteral("askAboutSavedCancel"), QStringLiteral("Cancel")},
                     {QStringLiteral("askAboutSavedCopy"), QStringLiteral("Import as a copy")},
                     {QStringLiteral("askAboutSavedOpen"), QStringLiteral("Open saved progress")}},
                    460},
                   [answer = std::move(answer)](std::optional<int> button) {
                     // The number is the button's place in the list above (0 Cancel, 1 copy, 2
                     // open), so reordering the buttons means changing these tests. A dismissal
                     // holds no number, matches neither and ends as nullopt, like Cancel.
                     if (!answer) return;
                     if (button == 1) return answer(ImportDestination::writeUnique);
                     if (button == 2) return answer(ImportDestination::openSaved);
                     answer(std::nullopt);
                   });
}

LibraryQuestions libraryQuestions(QWidget* screen) {
  // A question may be asked after the screen is deleted; the QPointer is null by then, and the
  // lambdas answer at once with the cancelling value (nullopt or false) instead of opening a
  // dialog.
  QPointer<QWidget> context(screen);
  LibraryQuestions questions;
  questions.screen = screen;
  questions.askAboutSaved = [context](const QString& savedPath) {
    auto [future, give] = answerSlot<std::optional<ImportDestination>>();
    if (!context) {
      give(std::nullopt);
    } else {
      askAboutSaved(context, savedPath, give);
    }
    return future;
  };
  questions.confirmReplaceSaved = [context](const QString& fileName) {
    auto [future, give] = answerSlot<bool>();
    if (!context) {
      give(false);
    } else {
      confirmReplaceSaved(context, fileName, give);
    }
    return future;
  };
  return questions;
}

QFuture<LibraryTarget> chooseLibraryTarget(QWidget* screen, const LibraryTargetRequest& request,
                                           EngineServices services) {
  return chooseLibraryTarget(libraryQuestions(screen), request, services.chart);
}

}  // namespace velmorin::app
