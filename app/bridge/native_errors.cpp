/*
 * Builds what() as the class name with the text in parentheses, such as
 * "NativeCallError([io_error] x)", and keeps the bare text separately so that text() returns it
 * without the prefix.
 */
#include "app/bridge/native_errors.h"

namespace velmorin::app {

namespace {
std::string withClassName(const char* name, const QString& text) {
  return std::string(name) + "(" + text.toStdString() + ")";
}
}  // namespace

NativeCallError::NativeCallError(const QString& engineText)
    : NativeError(withClassName("NativeCallError", engineText)), m_text(engineText) {}

NativeCallPanic::NativeCallPanic(const QString& message)
    : NativeError(withClassName("NativeCallPanic", message)), m_text(message) {}

}  // namespace velmorin::app
