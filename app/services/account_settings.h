// The account service's address and request time-out, from the user's settings.
#pragma once

#include "app/services/auth_service.h"

namespace velmorin::app {

// Settings keys (the user's Velmorin/Velmorin.conf): "account/service_url",
// an https:// address with no default, and "account/timeout_ms".
AuthConfig accountServiceConfig();

}  // namespace velmorin::app
