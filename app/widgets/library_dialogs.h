// The chart library's questions asked over a screen, and the choice of a
// library destination with them.
//
//   Task(this, chooseLibraryTarget(this, {base, source, picked}))
//       .then([this](const LibraryTarget& target) { ... });
#pragma once

#include "app/services/library_destination.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmorin::app {

// "This chart is already saved" about the saved chart at `savedPath`:
// writeUnique for "Import as a copy", openSaved for "Open saved progress",
// none for "Cancel" or a dismissal.
void askAboutSaved(QWidget* context, const QString& savedPath,
                   std::function<void(std::optional<ImportDestination>)> answer);

// The library questions asked over `screen`; its closing cancels the choice.
LibraryQuestions libraryQuestions(QWidget* screen);

// chooseLibraryTarget with its questions asked over `screen`.
QFuture<LibraryTarget> chooseLibraryTarget(QWidget* screen, const LibraryTargetRequest& request,
                                           EngineServices services = engineServices());

}  // namespace velmorin::app
