// The sentences shown for failed engine calls, by what the user was doing and
// by what went wrong: one table for every screen.
#pragma once

#include "app/bridge/engine_error.h"

#include <QString>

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

}  // namespace velmorin::app
