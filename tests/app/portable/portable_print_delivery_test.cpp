// Delivering text files and the printable chart: the save dialog's answer,
// the atomic write, and the errors that reach the caller.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include "app/widgets/portable_download_native.h"
#include "app/widgets/portable_print_native.h"
#include "app/widgets/text_save_target.h"
#include "app/services/file_store.h"
#include "portable_test_support.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// A save target whose dialog answers `path` (cancelled when empty) and that
// notes what it was asked and what it wrote.
struct RecordingTarget {
  // Left unset, it makes the dialog answer as if the user had cancelled.
  std::optional<QString> path;
  QStringList suggested;
  int writes = 0;

  // Both callbacks hold a pointer to this object, so it must outlive the returned target and any
  // delivery still using it.
  TextSaveTarget target() {
    return TextSaveTarget{
        [this](const QString& name) {
          suggested.push_back(name);
          return path;
        },
        [this](const QString& to, const QByteArray& bytes) {
          // Counted before the write, so an attempt that throws is counted as well.
          ++writes;
          writeFileAtomically(to, bytes);
        },
    };
  }
};

QByteArray contentOf(const QString& path) {
  QFile file(path);
  // The marker tells a file that can't be opened from one that is empty.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The error message a finished future holds (empty when it holds none).
template <class T>
QString deliveryFailureOf(QFuture<T> future) {
  // Waiting on the future rethrows an exception stored in it, and this works for QFuture<void> too
  // because no result is read. Only the wait is inside the try: an exception thrown while the
  // future is being made, in the caller's argument, is not caught here and fails the test.
  try {
    future.waitForFinished();
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  }
  return QString();
}

}  // namespace

class PortablePrintDeliveryTest : public QObject {
  Q_OBJECT

 private slots:
  // A cancelled dialog is a normal outcome: the future holds false rather than an error. The name
  // was still suggested once, which shows that the dialog was really asked.
  void cancellingWritesNothing() {
    RecordingTarget dialog;
    QFuture<bool> saved = downloadText(QStringLiteral("chart.svg"), QStringLiteral("<svg/>"), dialog.target());
    QCOMPARE(saved.result(), false);
    QCOMPARE(dialog.suggested, QStringList{QStringLiteral("chart.svg")});
    QCOMPARE(dialog.writes, 0);
  }

  void aChosenFileIsReplacedWithTheUtf8Text() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("existing.html"));
    {
      QFile existing(path);
      QVERIFY(existing.open(QIODevice::WriteOnly));
      // The old content is much longer than the new text, so a write that failed to shorten the
      // file would leave a tail of x and the comparison would fail.
      existing.write(QByteArray(4096, 'x'));
    }
    RecordingTarget dialog;
    dialog.path = path;
    // The text mixes characters of two, three and four UTF-8 bytes; the last is a surrogate pair
    // in the QString, so a conversion made unit by unit would show.
    const QString text = QStringLiteral("Stitch \u2014 \u00e9t\u00e9 \U0001F33C");
    QCOMPARE(downloadText(QStringLiteral("a.html"), text, dialog.target()).result(), true);
    QCOMPARE(contentOf(path), text.toUtf8());
    // Nothing is left beside it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("existing.html")});
  }

  void aFailedWriteReachesTheCaller() {
    QTemporaryDir folder;
    RecordingTarget dialog;
    // The parent folder doesn't exist, so there is nowhere to create the file.
    dialog.path = folder.filePath(QStringLiteral("no such folder/chart.html"));
    const QString failure = deliveryFailureOf(downloadText(QStringLiteral("chart.html"), QStringLiteral("x"), dialog.target()));
    // Only the start of the message is fixed; the reason after the colon comes from the failed
    // write and may differ between systems.
    QVERIFY2(failure.startsWith(QStringLiteral("cannot write ") + *dialog.path + QStringLiteral(": ")),
             qPrintable(failure));
    QVERIFY(!QFile::exists(*dialog.path));
  }

  void aFailedDialogReachesTheCaller() {
    // The dialog throws before there is a path, and the write callback fails the test if it is
    // reached at all. The error must arrive through the future, not out of the downloadText call.
    TextSaveTarget broken{[](const QString&) -> std::optional<QString> { throw std::runtime_error("no dialog here"); },
                          [](const QString&, const QByteArray&) { QFAIL("nothing may be written"); }};
    QCOMPARE(deliveryFailureOf(downloadText(QStringLiteral("a.txt"), QStringLiteral("x"), broken)),
             QStringLiteral("no dialog here"));
  }

  void thePrintableChartIsSavedWithItsPrintScript() {
    QTemporaryDir folder;
    RecordingTarget dialog;
    dialog.path = folder.filePath(QStringLiteral("printed.html"));
    const QString html = QStringLiteral("<!doctype html><html><body></body></html>");
    QFuture<void> done = openPrintableChart(html, dialog.target());
    // An empty string means that the future finished without an exception; a QFuture<void> has no
    // other result to check.
    QCOMPARE(deliveryFailureOf(done), QString());
    QCOMPARE(dialog.suggested, QStringList{QStringLiteral("Velmorin-printable-chart.html")});
    // The whole file is compared byte for byte, so the script must follow the closing html tag
    // directly, with nothing between them and nothing after it.
    QCOMPARE(
        contentOf(*dialog.path),
        html.toUtf8() +
            R"(<script>document.getElementById("velmorin-print").addEventListener("click",function(){window.print();});</script>)");
  }

  // With no result to carry a false, a cancelled save looks like a finished one to the caller;
  // only the count of writes tells them apart.
  void aCancelledPrintableChartCompletesQuietly() {
    RecordingTarget dialog;
    QCOMPARE(deliveryFailureOf(openPrintableChart(QStringLiteral("<html></html>"), dialog.target())), QString());
    QCOMPARE(dialog.writes, 0);
  }

  void aFailedPrintableChartPassesItsErrorOn() {
    RecordingTarget dialog;
    // Linux doesn't let ordinary files be created in /proc, even by root, so this write fails
    // whatever rights the test runs with.
    dialog.path = QStringLiteral("/proc/velmorin-cannot-write-here.html");
    QVERIFY(deliveryFailureOf(openPrintableChart(QStringLiteral("<html></html>"), dialog.target()))
                .startsWith(QStringLiteral("cannot write ")));
  }
};

VELMORIN_PORTABLE_SUITE(PortablePrintDeliveryTest)
#include "portable_print_delivery_test.moc"
