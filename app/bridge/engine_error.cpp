/*
 * Reduces a caught exception or a raw error text to a kind, a cause and the text. The kind comes
 * from a bracketed word that matches the kind table, the cause from a phrase search that is
 * independent of the kind. Exceptions that already settle their kind skip the token scan and get
 * only the phrase search. Nothing here keeps state between calls.
 */
#include "app/bridge/engine_error.h"

#include "app/bridge/native_errors.h"

#include <array>

namespace velmorin::app {
namespace {

struct KindToken {
  ErrorKind kind;
  const char* token;
};
#define VELMORIN_APP_KIND_TOKEN(token) {ErrorKind::VELMORIN_APP_NAME(token), #token},
// Generated from the same list as the ErrorKind values, so a new kind needs no edit here; other
// and panic have no entry.
constexpr KindToken kKindTokens[] = {VELMORIN_ERROR_KINDS(VELMORIN_APP_KIND_TOKEN)};
#undef VELMORIN_APP_KIND_TOKEN

struct CausePhrases {
  ErrorCause cause;
  std::array<const char*, 3> phrases;
};
// Compared case-sensitively: the engine's guard against editing other files,
// its error for a cell without a full stitch, and the operating systems' file
// errors carried in its texts.
constexpr CausePhrases kCausePhrases[] = {
    {ErrorCause::notEditable, {"only .oxs is editable", nullptr, nullptr}},
    {ErrorCause::noStitch, {"no FullStitch at", nullptr, nullptr}},
    {ErrorCause::fileMissing, {"No such file", "cannot find the file", "cannot find the path"}},
    {ErrorCause::fileReadOnly, {"Access is denied", "Permission denied", nullptr}},
};

std::optional<ErrorKind> tokenAt(const QString& text, qsizetype open) {
  const qsizetype close = text.indexOf(QLatin1Char(']'), open + 1);
  if (close < 0) return std::nullopt;
  return errorKindOfToken(QStringView(text).mid(open + 1, close - open - 1));
}

// Restarts one character after each opening bracket, not after the closing one, so a stray bracket
// cannot hide a token: "[a [io_error]" first yields "a [io_error", no kind, then "io_error".
ErrorKind kindOf(const QString& text) {
  for (qsizetype open = text.indexOf(QLatin1Char('[')); open >= 0; open = text.indexOf(QLatin1Char('['), open + 1)) {
    if (const auto kind = tokenAt(text, open)) return *kind;
  }
  return ErrorKind::other;
}

// Table order decides, not position in the text: a text with both "Permission denied" and "only
// .oxs is editable" gives notEditable.
ErrorCause causeOf(const QString& text) {
  for (const CausePhrases& rule : kCausePhrases) {
    for (const char* phrase : rule.phrases) {
      // Null entries pad rules that have fewer than three phrases.
      if (phrase != nullptr && text.contains(QLatin1String(phrase), Qt::CaseSensitive)) return rule.cause;
    }
  }
  return ErrorCause::none;
}

}  // namespace

QString errorKindToken(ErrorKind kind) {
  for (const KindToken& entry : kKindTokens) {
    if (entry.kind == kind) return QString::fromLatin1(entry.token);
  }
  return {};
}

std::optional<ErrorKind> errorKindOfToken(QStringView token) {
  for (const KindToken& entry : kKindTokens) {
    if (token == QLatin1String(entry.token)) return entry.kind;
  }
  return std::nullopt;
}

EngineError EngineError::fromText(const QString& text) {
  // The first known token: the leading one when the text has it, else the
  // one after the outer context of a chained text.
  return EngineError{kindOf(text), causeOf(text), text};
}

// The handlers go from derived to base class; NativeError or std::exception placed earlier would
// swallow the specific ones. A null pointer gives the default value with empty text.
EngineError EngineError::of(std::exception_ptr error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const NativeCallPanic& panic) {
    // The kind is fixed, so a bracketed token inside a panic message does not change it.
    return EngineError{ErrorKind::panic, causeOf(panic.text()), panic.text()};
  } catch (const NativeCallError& failed) {
    return fromText(failed.text());
  } catch (const KindedError& failed) {
    const QString text = QString::fromUtf8(failed.what());
    return EngineError{failed.kind(), causeOf(text), text};
  } catch (const NativeError& failed) {
    return EngineError{ErrorKind::other, causeOf(failed.text()), failed.text()};
  } catch (const std::exception& failed) {
    return fromText(QString::fromUtf8(failed.what()));
  } catch (...) {
    return EngineError{ErrorKind::other, ErrorCause::none, QStringLiteral("unknown error")};
  }
}

}  // namespace velmorin::app
