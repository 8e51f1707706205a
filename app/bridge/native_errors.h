#pragma once
// The errors of engine calls, as the application's code catches them.
//
//   NativeCallError     the engine function failed (its error text, led by a
//                       bracketed kind token such as "[io_error]" where the
//                       engine gives one), or the engine did not answer in time
//   NativeCallPanic     the engine's job failed without an error value
//   NativeStreamClosed  reserved status 2, never sent by this engine
//   NativeStateError    the bridge is in the wrong state for the request (not
//                       initialised, initialised twice, engine out of sync)
//   NativeArgumentError a call's argument cannot be sent (a number outside its
//                       wire range, a request too large), or an export is missing
//   NativeReplyError    a reply the application cannot read (malformed, an
//                       unknown status)
//
// what() of the first two is the class name followed by the text in
// parentheses; EngineError (engine_error.h) reads the kind from the text.

#include <QString>

#include <stdexcept>
#include <string>

namespace velmorin::app {

class NativeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The text without the class name.
  virtual QString text() const { return QString::fromUtf8(what()); }
};

class NativeCallError : public NativeError {
 public:
  explicit NativeCallError(const QString& engineText);
  QString text() const override { return m_text; }

 private:
  QString m_text;
};

class NativeCallPanic : public NativeError {
 public:
  explicit NativeCallPanic(const QString& message);
  QString text() const override { return m_text; }

 private:
  QString m_text;
};

class NativeStreamClosed : public NativeError {
 public:
  NativeStreamClosed() : NativeError("NativeStreamClosed") {}
};

class NativeStateError : public NativeError {
 public:
  using NativeError::NativeError;
};

class NativeArgumentError : public NativeError {
 public:
  using NativeError::NativeError;
};

class NativeReplyError : public NativeError {
 public:
  using NativeError::NativeError;
};

}  // namespace velmorin::app
