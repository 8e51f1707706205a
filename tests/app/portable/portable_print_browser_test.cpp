// The printable HTML chart in a real browser: headless Chromium prints it to
// PDF, and poppler's tools read the PDF's pages and text back.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "app/widgets/portable_print_native.h"
#include "app/portable/portable_chart.h"
#include "app/portable/portable_chart_print.h"
#include "portable_print_support.h"
#include "portable_test_support.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// The defaults stand for a program that never started. An exitCode of -1 also covers one that
// crashed or was killed at the time limit, so only a normal exit brings a code from the program
// itself.
struct Run {
  bool started = false;
  int exitCode = -1;
  QByteArray output;
  QByteArray errors;
};

// Runs a program to its end and collects both of its streams. The limit applies to the start and
// to the finish separately, so a call may take about twice timeoutMs.
Run run(const QString& program, const QStringList& arguments, int timeoutMs) {
  QProcess process;
  process.start(program, arguments);
  Run result;
  result.started = process.waitForStarted(timeoutMs);
  if (!result.started) return result;
  if (!process.waitForFinished(timeoutMs)) {
    // A killed process still has to be waited for: only then is its exit status known, and
    // whatever it printed before the kill can be read below. On Unix the kill counts as a crash,
    // so exitCode becomes -1.
    process.kill();
    process.waitForFinished();
  }
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.output = process.readAllStandardOutput();
  result.errors = process.readAllStandardError();
  return result;
}

QByteArray lastLines(const QByteArray& text, int count) {
  // Trimming first keeps a final newline from counting as a line: "a\nb\nc\n" with a count of 2
  // gives "b\nc". A text with fewer lines comes back whole.
  QList<QByteArray> lines = text.trimmed().split('\n');
  if (lines.size() > count) lines = lines.mid(lines.size() - count);
  return lines.join('\n');
}

}  // namespace

class PortablePrintBrowserTest : public QObject {
  Q_OBJECT

 private slots:
  // A 120 × 150 chart prints as nine chart pages and the thread key; every
  // page shows its symbols as text, and the title's markup prints as text.
  void chromiumPrintsThePagesAndTheirSymbols() {
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) QSKIP("chromium is not installed (scripts/setup.sh installs it)");
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdfinfo.isEmpty() || pdftotext.isEmpty()) QSKIP("poppler-utils (pdfinfo, pdftotext) is not installed");

    // The title is already escaped for XML, because denseChartText puts it into the charttitle
    // attribute as it stands. Reading the chart turns it back into real markup. If that markup ran
    // in the browser, it would replace the body and the page texts checked below would be gone.
    const QByteArray title = "&lt;/svg&gt;&lt;script&gt;document.body.innerHTML=&quot;INJECTED&quot;&lt;/script&gt;";
    const PortableChart chart = PortableChart::fromOxsUtf8(denseChartText(120, 150, 6, title));
    const PortableChartPrint print(chart, ChartCopyStyle::color);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString htmlPath = folder.filePath(QStringLiteral("chart.html"));
    const QString pdfPath = folder.filePath(QStringLiteral("chart.pdf"));
    {
      // The inner block closes the file, which flushes it to disk before Chromium opens it.
      QFile file(htmlPath);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(withPrintScript(print.html()).toUtf8());
    }
    // A profile inside the temporary folder keeps the run apart from the user's own browser data
    // and goes away with the folder.
    QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("profile"))));
    const Run browser =
        run(chromium,
            {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
             QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
             QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
             QStringLiteral("--disable-sync"), QStringLiteral("--no-pdf-header-footer"),
             QStringLiteral("--user-data-dir=") + folder.filePath(QStringLiteral("profile")),
             QStringLiteral("--print-to-pdf=") + pdfPath, QUrl::fromLocalFile(htmlPath).toString()},
            120'000);
    // A missing browser start skips the test, and so does a failing exit that left no PDF. A
    // failing exit with a PDF goes on to the checks, while a clean exit without a PDF fails at the
    // next check.
    if (!browser.started || (browser.exitCode != 0 && !QFile::exists(pdfPath))) {
      QSKIP(qPrintable(QStringLiteral("chromium cannot start here (exit %1): %2")
                           .arg(browser.exitCode)
                           .arg(QString::fromLocal8Bit(lastLines(browser.errors, 3)))));
    }
    QVERIFY2(QFile::exists(pdfPath), lastLines(browser.errors, 5).constData());

    const Run info = run(pdfinfo, {pdfPath}, 30'000);
    QCOMPARE(info.exitCode, 0);
    QVERIFY2(info.output.contains("(A4)"), info.output.constData());
    const qsizetype pagesAt = info.output.indexOf("Pages:");
    QVERIFY(pagesAt >= 0);
    // The number is what stands between "Pages:", six characters long, and the end of that line,
    // with the padding trimmed. Ten pages are the nine chart pages and the key.
    QCOMPARE(info.output.mid(pagesAt + 6, info.output.indexOf('\n', pagesAt) - pagesAt - 6).trimmed().toInt(), 10);

    // pdftotext ends every page with a form feed; where it breaks lines and
    // puts spaces depends on the layout, so texts are compared without them.
    const Run text = run(pdftotext, {pdfPath, QStringLiteral("-")}, 30'000);
    QCOMPARE(text.exitCode, 0);
    QStringList pages = QString::fromUtf8(text.output).split(QLatin1Char('\f'));
    // Ten form feeds split the text into eleven parts, the last one being what follows the final
    // page.
    QCOMPARE(pages.size(), 11);
    // Expected texts have to be written without white space too, which is why the headings below
    // read "columns" and "threadkey" straight after the dash.
    const auto packed = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s+"))); };
    for (QString& page : pages) page = packed(page);
    const auto pageText = [&](int page) { return pages[page - 1]; };
    const QString heading = QStringLiteral(R"(</svg><script>document.body.innerHTML="INJECTED"</script>)");
    const QString author = QStringLiteral("A.Designer2024");
    // Every cell of a page window shows its symbol: the symbols A to F take
    // turns along the rows, so each is on a sixth of the page's cells.
    const int cellsOnPage[9] = {3500, 3500, 1400, 3500, 3500, 1400, 500, 500, 200};
    for (int page = 1; page <= 9; ++page) {
      const QString text = pageText(page);
      QVERIFY2(text.contains(heading + QStringLiteral("\u2014columns")), qPrintable(text.left(300)));
      QVERIFY2(text.contains(author), qPrintable(text.left(300)));
      // Counting starts behind the author line, since the title and the author contain capitals
      // from A to F themselves. Other text further down may still add to a count, so the check is
      // a lower bound.
      const QString cells = text.mid(text.indexOf(author) + author.size());
      for (const QChar symbol : QStringLiteral("ABCDEF")) {
        const qsizetype seen = cells.count(symbol);
        // The one below a sixth allows for rows that don't divide by six. On page 9 each of the 10
        // rows holds every symbol three times, plus two extra cells; the least frequent symbol
        // comes to 32, which is 200 / 6 - 1 in whole numbers.
        QVERIFY2(seen >= cellsOnPage[page - 1] / 6 - 1,
                 qPrintable(QStringLiteral("page %1 shows %2 %3 times").arg(page).arg(symbol).arg(seen)));
      }
    }
    const QString key = pageText(10);
    QVERIFY2(key.contains(heading + QStringLiteral("\u2014threadkey")), qPrintable(key.left(300)));
    // Labels go through the same packing as the page, so a label that wraps in the key still
    // matches.
    for (const PaletteEntry& entry : chart.paletteEntries()) {
      QVERIFY2(key.contains(packed(print.keyLabel(entry))), qPrintable(print.keyLabel(entry)));
    }
    QVERIFY(!pages[0].contains(QStringLiteral("PrintorsaveasPDF")));
  }
};

VELMORIN_PORTABLE_SUITE(PortablePrintBrowserTest)
#include "portable_print_browser_test.moc"
