// The desktop application's entry point: the toolkit, the fonts and their
// licences, the theme, the window, then start-up (engine, data directory,
// shell) once the window has drawn its first frame.

#include "app/navigation/app_launcher.h"
#include "app/navigation/app_routes.h"
#include "app/navigation/velmorin_app.h"
#include "app/platform/heap_policy.h"
#include "app/services/image_transcode.h"
#include "app/services/incoming_files.h"
#include "app/theme/app_fonts.h"
#include "app/theme/theme_controller.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

namespace {

// Exit status of --quit-after-start when the failure view was shown.
constexpr int kStartupFailedStatus = 3;

}  // namespace

int main(int argc, char* argv[]) {
  // Before the toolkit and the engine start their threads.
  velmorin::app::keepFreedHeapForReuse();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velmorin"));
  QApplication::setApplicationDisplayName(QStringLiteral("Velmorin"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Velmorin, for counted cross-stitch."));
  parser.addHelpOption();
  const QCommandLineOption quitAfterStart(
      QStringLiteral("quit-after-start"),
      QStringLiteral("Start, show the first window, then quit (status 0 when the shell opened)."));
  parser.addOption(quitAfterStart);
  const QCommandLineOption quitAfterFirstFrame(
      QStringLiteral("quit-after-first-frame"),
      QStringLiteral("Show the first window, then quit at once (status 0; for timing the start)."));
  parser.addOption(quitAfterFirstFrame);
  parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A chart, pattern PDF or picture to open."),
                               QStringLiteral("[file]"));
  parser.process(app);
  // A file named on the command line (the desktop's "open with" too) opens once the shell shows.
  velmorin::app::IncomingFileService::instance().setArguments(parser.positionalArguments());
  // Pictures converted in an earlier run go; not waited for.
  velmorin::app::sweepTranscodeDir();

  // The desktop's own palette tells light from dark where no portal answers;
  // read it before the theme replaces it.
  const QPalette desktopPalette = QApplication::palette();
  velmorin::app::registerApplicationFonts();
  velmorin::app::registerFontLicences();
  velmorin::app::ThemeController theme(desktopPalette);
  theme.start();

  velmorin::app::registerAppRoutes();
  velmorin::app::AppLauncher launcher(velmorin::app::StartupSteps::standard());
  if (parser.isSet(quitAfterStart)) {
    QObject::connect(&launcher, &velmorin::app::AppLauncher::windowShown, &app, [&app](bool ok) {
      // Let the first frame be drawn, then leave through the normal event-loop exit.
      QTimer::singleShot(200, &app, [&app, ok] { app.exit(ok ? 0 : kStartupFailedStatus); });
    });
  }
  if (parser.isSet(quitAfterFirstFrame)) {
    QObject::connect(&launcher, &velmorin::app::AppLauncher::firstFrameShown, &app, [&app] { app.exit(0); });
  }
  launcher.start();
  const int status = QApplication::exec();
  return status;
}
