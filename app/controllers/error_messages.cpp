/*
 * Chooses the sentence for a failed engine call and condenses engine errors and import reports
 * into text for the user. A failed opening is explained by the error's kind through the import
 * sentences; other operations go by its cause, with a general sentence when the cause has none. Of
 * the two report functions, one decides whether the chart needs checking and the other words some
 * of the reasons, so a report can need checking and still yield no lines.
 */
#include "app/controllers/error_messages.h"

#include "app/controllers/import_errors.h"

#include <QRegularExpression>
#include <QStringList>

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
  // Each enumerator returns above, so this covers only a value from outside the enumeration.
  return QStringLiteral("Edit");
}

QString errorMessage(const EngineError& error, Operation operation) {
  if (operation == Operation::open) {
    // Opening and importing share the import errors' sentences.
    const QString token = errorKindToken(error.kind);
    // A kind without a token is passed as absent, which ends in the general import sentence.
    return importErrorExplanation(token.isEmpty() ? std::nullopt : std::optional<QString>(token));
  }
  for (const CauseSentence& entry : kEditSentences) {
    if (entry.cause == error.cause) return QString::fromUtf8(entry.sentence);
  }
  return operationName(operation) + QStringLiteral(" failed. The file may have been moved, or is read-only.");
}

QString errorDetails(const EngineError& error) {
  QString text = error.text;
  const qsizetype backtrace = text.indexOf(QStringLiteral("Stack backtrace:"));
  if (backtrace >= 0) text.truncate(backtrace);
  // The leading kind token is for the program, not for the reader.
  static const QRegularExpression kLeadingToken(QStringLiteral(R"(^\s*\[[a-z][a-z0-9_]*\]\s*)"));
  // The pattern is anchored, so only a token at the start goes: "[io_error] read failed" becomes
  // "read failed", while brackets further on stay.
  text.remove(kLeadingToken);
  return text.simplified();
}

bool importReportNeedsReview(const AnalysisReport& report) {
  const BindingSummary& binding = report.binding();
  const auto& note = report.confidenceNote();
  return report.parseError() || report.verdict() != QLatin1String("compatible") || binding.notMatched() > 0 ||
         binding.nearestShade() > 0 || (note && !note->trimmed().isEmpty()) || !report.warnings().list().isEmpty();
}

QStringList importReportCheckLines(const AnalysisReport& report) {
  QStringList lines;
  // A failed reading gives no lines, although importReportNeedsReview() is true for it.
  if (report.parseError()) return lines;
  const BindingSummary& binding = report.binding();
  if (binding.notMatched() > 0) {
    lines << QStringLiteral("%1 of %2 colors could not be matched to the pattern's legend: check their thread numbers.")
                 .arg(binding.notMatched())
                 .arg(binding.totalColors());
  }
  if (const auto& note = report.confidenceNote(); note && !note->trimmed().isEmpty()) {
    QString text = note->trimmed();
    // The condition above leaves at least one character, so text[0] exists; "no legend read" ends
    // up as "No legend read."
    text[0] = text[0].toUpper();
    lines << text + (text.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
  }
  return lines;
}

}  // namespace velmorin::app
