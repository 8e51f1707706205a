// The typed engine services (chart, import, library, stash, project): the only callers
// of the bridge's wrappers. Screens and documents take an EngineServices and
// call its services; tests give them doubles of the same interfaces.
#pragma once

#include "app/services/chart_service.h"
#include "app/services/import_service.h"
#include "app/services/library_service.h"
#include "app/services/project_service.h"
#include "app/services/stash_service.h"

namespace velmorin::app {

struct EngineServices {
  ChartService* chart = nullptr;
  ImportService* import = nullptr;
  LibraryService* library = nullptr;
  StashService* stash = nullptr;
  ProjectService* project = nullptr;
};

// The services of the engine behind the bridge (NativeLib); they live until
// the process ends.
EngineServices engineServices();

}  // namespace velmorin::app
