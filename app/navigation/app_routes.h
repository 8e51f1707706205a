// Registers the page of every route the program builds (router.h). Run once,
// before the first page opens: by main, and by tests that open pages.
#pragma once

namespace velmorin::app {

void registerAppRoutes();

}  // namespace velmorin::app
