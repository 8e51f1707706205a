// The sentences shown for failed engine calls, by what the user was doing and
// by what went wrong: one table for every screen.
#pragma once

#include "app/bridge/bridge_records.h"
#include "app/bridge/engine_error.h"

#include <QString>

#include <optional>

namespace velmorin::app {

// What the user was doing when a call failed.
enum class Operation {
  mark,           // a single stitch
  rectangleMark,  // a dragged rectangle
  bulkMark,       // a whole colour
  filter,         // a colour filter
  undo,
  edit,           // a cell given another colour or cleared
  save,           // an editable copy
  open,           // opening or drawing a chart, importing a file
};

// The operation's name in the sentences and the debug console ("Rectangle mark").
QString operationName(Operation operation);

// The sentence for a failed operation. Edits are told by the cause their
// text names, else "<operation> failed. ..."; opening a file by its kind.
QString errorMessage(const EngineError& error, Operation operation);

// What went wrong in the engine's own words, for a details line under the
// sentence: its text without the kind token and the stack backtrace.
QString errorDetails(const EngineError& error);

// Whether an import report tells a stitcher to check the chart before
// trusting it: no chart found, a verdict other than "compatible", colours
// not bound to the legend or matched to the nearest shade, a confidence
// note, warnings.
bool importReportNeedsReview(const AnalysisReport& report);

// What the report card does not say of such a report: the colours to check
// and why its confidence was not measured; empty when there is nothing more.
QStringList importReportCheckLines(const AnalysisReport& report);

}  // namespace velmorin::app
