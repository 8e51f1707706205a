#pragma once
// Why an engine call failed, read once from what the call raised: the kind
// token that leads the engine's error text (the kinds of the API definition),
// what the text says went wrong for an edit, and the text itself, which goes
// to the debug console only. Screens turn an EngineError into their sentence
// (app/controllers/error_messages.h); raw texts are never shown.

#include <QString>
#include <QStringView>

#include <exception>
#include <optional>
#include <stdexcept>

#include "app/bridge/table_macros.h"
#include "engine/api/api_table.h"

namespace velmorin::app {

enum class ErrorKind {
#define VELMORIN_APP_ERROR_KIND(token) VELMORIN_APP_NAME(token),
  VELMORIN_ERROR_KINDS(VELMORIN_APP_ERROR_KIND)
#undef VELMORIN_APP_ERROR_KIND
      other,  // no known kind token: the application's own failures, bridge states
  panic,      // the engine's job failed without an error value
};

// What an edit's error text names as the reason, in the order it is looked for.
enum class ErrorCause { none, notEditable, noStitch, fileMissing, fileReadOnly };

struct EngineError {
  ErrorKind kind = ErrorKind::other;
  ErrorCause cause = ErrorCause::none;
  QString text;

  // Reads an engine error text: the kind from its leading token (or, in a
  // text with context before it, from the first known token), the cause from
  // the phrases the engine and the operating system use.
  static EngineError fromText(const QString& text);
  // Reads what a failed call raised (NativeCallError, NativeCallPanic,
  // KindedError or any other exception).
  static EngineError of(std::exception_ptr error);
};

// The token of a kind ("io_error"); empty for other and panic.
QString errorKindToken(ErrorKind kind);
// The kind of a bare token, or none for a word that is not a kind.
std::optional<ErrorKind> errorKindOfToken(QStringView token);

// A failure of the application's own work that belongs to a kind, such as a
// folder that cannot be made (io_error). what() is the text without a token.
class KindedError : public std::runtime_error {
 public:
  KindedError(ErrorKind kind, const QString& text) : std::runtime_error(text.toStdString()), m_kind(kind) {}
  ErrorKind kind() const { return m_kind; }

 private:
  ErrorKind m_kind;
};

}  // namespace velmorin::app
