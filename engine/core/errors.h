#pragma once
// Error kinds of the engine. A failure that callers tell apart by kind is one
// text led by its kind token in square brackets ("[io_error] ..."), which the
// application maps to its own messages. Code names a kind; only kind_message
// and kind_error spell its token.

#include <string>
#include <string_view>

namespace velmorin {

enum class ErrorKind {
  IoError,
  TooLarge,
  NotAnOxs,
  NotAPdf,
  NotAnImage,
  UnsupportedFormat,
  UnsupportedFeature,
  NoChartFound,
  TooComplex,
  Timeout,
  BadOption,
  EncodeFailed,
};

// The bare token of a kind, such as "io_error".
std::string_view kind_token(ErrorKind kind);

// "[kind] text".
std::string kind_message(ErrorKind kind, std::string_view text);

// "[kind] context: cause", the form of loading, import and rendering errors.
std::string kind_error(ErrorKind kind, std::string_view context, std::string_view cause);

// The kind token at the start of an error text, or an empty view when the text
// does not begin with one.
std::string_view error_kind_token(std::string_view error_text);

}  // namespace velmorin
