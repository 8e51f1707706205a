/*
 * Reads the environment variable on each call; unset or malformed means off.
 */
#include "engine/core/trace.h"

#include <cstdlib>
#include <string_view>

#include "engine/core/utf8.h"

namespace velmorin {

bool debug_switch_on(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && is_utf8(std::string_view(value));
}

}  // namespace velmorin
