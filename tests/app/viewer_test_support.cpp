/*
 * Generates small cross-stitch charts, opens them in a real viewer window and lets a test compare
 * what the viewer reports with what the engine reads from the same file. The test bed has to start
 * first, since the viewer and the cell queries both rely on the engine it loads. A chart then
 * travels as a path: written to the scratch folder, opened in the screen, and passed to the cell
 * queries. Work finishes asynchronously, so the helpers run the event loop until a condition holds
 * or the time limit passes.
 */
#include "viewer_test_support.h"

#include <QDir>
#include <QFile>

#include "app/bridge/api_wrappers.h"
#include "app/bridge/native_lib.h"
#include "app/widgets/snack_bar.h"
#include "app_test_support.h"
#include "support/shell_test_support.h"

namespace velmorin::apptest {

using velmorin::app::Cell;
using velmorin::app::ChartViewerScreen;

// `palindex` must be set for a chart that has cells, because calling an empty std::function
// throws. Title and comment go into the XML attributes unescaped, so keep quotes, ampersands and
// angle brackets out of them.
QByteArray viewerChartXml(const ViewerChart& chart) {
  static const char* const kThreads[] = {
      R"(<palette_item index="1" number="DMC 310" name="Black" color="000000" symbol="X"/>)",
      R"(<palette_item index="2" number="DMC 321" name="Red" color="C72B3B" symbol="O"/>)",
      R"(<palette_item index="3" number="DMC 699" name="Green" color="05652E" symbol="+"/>)",
      R"(<palette_item index="4" number="DMC 797" name="Blue" color="13477D" symbol="#"/>)",
  };
  // Cloth takes index 0, so thread indices start at 1: with two colours the valid values are 0, 1
  // and 2, while palettecount says 2.
  QByteArray palette(R"(<palette_item index="0" number="cloth" name="White" color="FFFFFF" symbol=""/>)");
  for (int i = 0; i < chart.colours && i < 4; ++i) palette += kThreads[i];
  QByteArray stitches;
  for (int y = 0; y < chart.rows; ++y) {
    for (int x = 0; x < chart.columns; ++x) {
      const int palindex = chart.palindex(x, y);
      // Empty cells get no element at all; a chart whose only non-zero cell is (3, 2) has a single
      // stitch.
      if (palindex == 0) continue;
      stitches += QStringLiteral("<stitch x=\"%1\" y=\"%2\" palindex=\"%3\"/>").arg(x).arg(y).arg(palindex).toUtf8();
    }
  }
  const QString properties =
      QStringLiteral(R"(<properties oxs_version="1.0" software="velmorin-core" software_version="0.1" chartwidth="%1" chartheight="%2" charttitle="%3" author="Test" copyright="" stitchesperinch="14" stitchesperinch_y="14" palettecount="%4"/>)")
          .arg(chart.columns)
          .arg(chart.rows)
          .arg(chart.title)
          .arg(chart.colours);
  return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<chart><format comments=")") +
         chart.comment.toUtf8() + QByteArray(R"("/>)") + properties.toUtf8() + QByteArray("<palette>") + palette +
         QByteArray("</palette><fullstitches>") + stitches + QByteArray("</fullstitches></chart>\n");
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool ViewerTestBed::start() {
  if (!m_dir.isValid()) return false;
  // Set before init() so that code reading TMPDIR while the engine loads already sees the scratch
  // folder.
  qputenv("TMPDIR", m_dir.filePath(QStringLiteral("tmp")).toUtf8());
  if (!QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")))) return false;
  auto initialised = velmorin::app::NativeLib::instance().init();
  if (!waitFor(initialised)) return false;
  if (const auto error = failureOf(initialised)) {
    qWarning().noquote() << describe(error);
    return false;
  }
  if (!QDir().mkpath(m_dir.filePath(QStringLiteral("data")))) return false;
  auto dataDir = velmorin::app::setDataDir(m_dir.filePath(QStringLiteral("data")));
  return waitFor(dataDir) && !failureOf(dataDir);
}

QString ViewerTestBed::newChart() {
  // The counter goes up first, giving chart_1.oxs, then chart_2.oxs, so charts of one test bed
  // never overwrite each other.
  const QString file = m_dir.filePath(QStringLiteral("chart_%1.oxs").arg(++m_charts));
  QFile out(file);
  if (out.open(QIODevice::WriteOnly)) out.write(viewerChartXml(m_chart));
  return file;
}

std::unique_ptr<ChartViewerScreen> openViewer(const QString& path, int width, int height) {
  auto screen = std::make_unique<ChartViewerScreen>();
  screen->resize(width, height);
  screen->show();
  if (!QTest::qWaitForWindowExposed(screen.get())) qWarning("viewer window not exposed");
  screen->document()->open(path);
  // An idle document is not enough, as it may have loaded nothing; the summary shows that a chart
  // is there. The screen is returned even when the wait times out.
  waitUntil([&] { return !screen->document()->busy() && screen->document()->summary().has_value(); }, kEngineAnswerMs);
  return screen;
}

bool settled(const ChartViewerScreen& screen) {
  const velmorin::app::ChartDocument& document = *screen.document();
  return !document.busy() && !document.rendering() && document.pendingEdits() == 0;
}

bool waitSettled(const ChartViewerScreen& screen, const std::function<bool()>& also) {
  // `also` is called only once the viewer is settled, so it may rely on that.
  return waitUntil([&] { return settled(screen) && (!also || also()); }, kEngineAnswerMs);
}

bool undoWhenOffered(ChartViewerScreen& screen) {
  velmorin::app::ChartDocument& document = *screen.document();
  if (!waitUntil([&] { return document.canUndo(); }, kEngineAnswerMs)) return false;
  const int before = document.undoHistory().size();
  document.undo();
  // Checked straight after undo() without running the event loop: a history of 3 must already be
  // 2.
  return document.undoHistory().size() == before - 1;
}

ShownMessages::ShownMessages(const ChartViewerScreen& screen) {
  // Connected after the screen's own handlers, which show the message first.
  const velmorin::app::ChartDocument* document = screen.document();
  // The lambda shares ownership of the list but holds the screen by address. With m_listener as
  // context, the connections end with this object.
  const auto record = [texts = m_texts, shown = &screen] { texts->append(velmorin::app::currentSnackBarText(shown)); };
  QObject::connect(document, &velmorin::app::ChartDocument::notice, &m_listener, record);
  QObject::connect(document, &velmorin::app::ChartDocument::failed, &m_listener, record);
}

bool ShownMessages::waitFor(const QString& text) const {
  // Looks through the whole list for an exact match, so a message shown before the call counts at
  // once.
  return waitUntil([&] { return m_texts->contains(text); }, kEngineAnswerMs);
}

// An unmarked stitch gives an optional holding false, which itself tests as true; compare the
// value. No value can also mean that the call failed or timed out.
std::optional<bool> markedInEngine(const QString& path, Cell cell) {
  auto future = velmorin::app::stitchesAtCells(path, QList<Cell>{cell});
  if (!waitFor(future) || failureOf(future) || future.result().isEmpty()) return std::nullopt;
  return future.result().first().marked();
}

std::optional<qint64> palindexInEngine(const QString& path, Cell cell) {
  auto future = velmorin::app::stitchesAtCells(path, QList<Cell>{cell});
  if (!waitFor(future) || failureOf(future) || future.result().isEmpty()) return std::nullopt;
  return future.result().first().palindex();
}

}  // namespace velmorin::apptest
