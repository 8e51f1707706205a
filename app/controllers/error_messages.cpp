#include "app/controllers/error_messages.h"

#include "app/controllers/import_errors.h"

namespace velmorin::app {
namespace {

struct CauseSentence {
  ErrorCause cause;
  const char* sentence;
};
constexpr CauseSentence kEditSentences[] = {
    {ErrorCause::notEditable, "Only .oxs charts can be edited. Save an editable copy first."},
    {ErrorCause::noStitch, "There's no stitch in that cell."},
    {ErrorCause::fileMissing, "This chart is no longer where it was. It may have been moved or deleted."},
    {ErrorCause::fileReadOnly, "This chart can't be written to. It may be read-only or open in another app."},
};

}  // namespace

QString operationName(Operation operation) {
  switch (operation) {
    case Operation::mark:
      return QStringLiteral("Mark");
    case Operation::rectangleMark:
      return QStringLiteral("Rectangle mark");
    case Operation::bulkMark:
      return QStringLiteral("Bulk mark");
    case Operation::filter:
      return QStringLiteral("Filter");
    case Operation::undo:
      return QStringLiteral("Undo");
    case Operation::edit:
      return QStringLiteral("Edit");
    case Operation::save:
      return QStringLiteral("Save");
    case Operation::open:
      return QStringLiteral("Open");
  }
  return QStringLiteral("Edit");
}

QString errorMessage(const EngineError& error, Operation operation) {
  if (operation == Operation::open) {
    // Opening and importing share the import errors' sentences.
    const QString token = errorKindToken(error.kind);
    return importErrorExplanation(token.isEmpty() ? std::nullopt : std::optional<QString>(token));
  }
  for (const CauseSentence& entry : kEditSentences) {
    if (entry.cause == error.cause) return QString::fromUtf8(entry.sentence);
  }
  return operationName(operation) + QStringLiteral(" failed. The file may have been moved, or is read-only.");
}

}  // namespace velmorin::app
