/*
 * Gathers the route registrations of the screens into one function, which calls them one after
 * another. Each call leaves the work to the screen's own code; AppShell's, for one, hands its
 * opener to the Router.
 */
#include "app/navigation/app_routes.h"

#include "app/navigation/app_shell.h"
#include "app/screens/auth_screen.h"
#include "app/screens/browser_supplies_screen.h"
#include "app/screens/fabric_calculator_screen.h"
#include "app/screens/import_screen.h"
#include "app/screens/manual_corner_screen.h"
#include "app/screens/open_chart.h"
#include "app/screens/palette_editor_screen.h"
#include "app/screens/password_reset_screen.h"
#include "app/screens/pdf_setup_screen.h"
#include "app/screens/portable_chart_screen.h"
#include "app/screens/portable_library_screen.h"
#include "app/screens/portable_open.h"
#include "app/screens/project_metadata_screen.h"
#include "app/screens/project_plan_screen.h"
#include "app/screens/thread_estimate_screen.h"

namespace velmorin::app {

// No call returns a result to check. A screen that brings a route of its own needs its call in
// this list, or this function leaves that route without a page.
void registerAppRoutes() {
  AppShell::registerRoutes();
  registerChartViewerRoute();
  ImportScreen::registerRoutes();
  PaletteEditorScreen::registerRoutes();
  AuthScreen::registerRoutes();
  PasswordResetScreen::registerRoutes();
  ThreadEstimateScreen::registerRoutes();
  PortableChartScreen::registerRoutes();
  PortableLibraryScreen::registerRoutes();
  registerPortableOpenRoutes();
  PdfSetupScreen::registerRoutes();
  ManualCornerScreen::registerRoutes();
  BrowserSuppliesScreen::registerRoutes();
  FabricCalculatorScreen::registerRoutes();
  ProjectPlanScreen::registerRoutes();
  ProjectMetadataScreen::registerRoutes();
}

}  // namespace velmorin::app
