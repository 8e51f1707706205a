// The chart viewer's sentences for failed edits.
#pragma once

#include <QString>

#include <exception>

namespace velmorin::app {

// The message for a failed edit of `action` ("Mark", "Undo", ...), chosen by
// what the error's text says.
QString editErrorMessage(const QString& errorText, const QString& action);
QString editErrorMessage(std::exception_ptr error, const QString& action);

}  // namespace velmorin::app
