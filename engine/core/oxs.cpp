#include "engine/core/oxs.h"

namespace velmorin {

std::string OxsError::to_string() const {
  switch (kind) {
    case Kind::Xml: return "OXS XML error: " + message;
    case Kind::Serialize: return "OXS XML serialize error: " + message;
    case Kind::Io: return "I/O error: " + message;
  }
  return message;
}

Result<Chart, OxsError> parse_oxs(std::string_view) {
  return fail(OxsError::xml("reader not built yet"));
}

Result<std::string, OxsError> write_oxs_string(const Chart&) {
  return fail(OxsError::serialize("writer not built yet"));
}

std::string replace_non_xml_chars(std::string text) { return text; }

}  // namespace velmorin
