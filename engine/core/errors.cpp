/*
 * Writes and reads the bracketed kind that leads an error text. kind_error builds on kind_message,
 * which takes its token from kind_token, and error_kind_token cuts the token out again.
 */
#include "engine/core/errors.h"

namespace velmorin {

std::string_view kind_token(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::IoError: return "io_error";
    case ErrorKind::TooLarge: return "too_large";
    case ErrorKind::NotAnOxs: return "not_an_oxs";
    case ErrorKind::NotAPdf: return "not_a_pdf";
    case ErrorKind::NotAnImage: return "not_an_image";
    case ErrorKind::UnsupportedFormat: return "unsupported_format";
    case ErrorKind::UnsupportedFeature: return "unsupported_feature";
    case ErrorKind::NoChartFound: return "no_chart_found";
    case ErrorKind::TooComplex: return "too_complex";
    case ErrorKind::Timeout: return "timeout";
    case ErrorKind::BadOption: return "bad_option";
    case ErrorKind::EncodeFailed: return "encode_failed";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so compilers can
  // warn about a kind without a case.
  return "io_error";
}

std::string kind_message(ErrorKind kind, std::string_view text) {
  std::string out = "[";
  out += kind_token(kind);
  out += "] ";
  out += text;
  return out;
}

std::string kind_error(ErrorKind kind, std::string_view context, std::string_view cause) {
  std::string out = kind_message(kind, context);
  out += ": ";
  out += cause;
  return out;
}

std::string_view error_kind_token(std::string_view error_text) {
  if (error_text.size() < 3 || error_text.front() != '[') return {};
  const auto close = error_text.find(']');
  if (close == std::string_view::npos) return {};
  // For "[io_error] x" the bracket closes at 9, giving the 8 characters from 1. The token is not
  // checked against the known kinds, and the view lasts only as long as the error text's storage.
  return error_text.substr(1, close - 1);
}

}  // namespace velmorin
