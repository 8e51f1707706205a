// The undo snapshot folders: private to the user, never through a link,
// snapshot files created exclusively, and the start-up sweep by age; the file
// store's whole-or-nothing writes; background work apart from Qt's global pool.

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "app/bridge/engine_error.h"
#include "app/services/background_task.h"
#include "app/services/file_store.h"
#include "app/services/undo_snapshots.h"
#include "app_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using velmorin::apptest::failureOf;
using velmorin::apptest::waitFor;

namespace {

// QVERIFY returns only from this helper, so after a failed open the calling test is marked as
// failed but runs on. The file is closed when the function ends, so its bytes can be read by the
// next call.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// An unreadable file and an empty one both give an empty array. Tests that need to know whether a
// file exists ask QFileInfo instead.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Looks at the name itself and does not follow a link. The status starts zeroed, so a failed call
// gives mode 0, which matches none of the modes expected below. The mask keeps only the permission
// bits.
mode_t modeOf(const QString& path) {
  struct stat status {};
  ::lstat(QFile::encodeName(path).constData(), &status);
  return status.st_mode & 0777;
}

// Sets the access and modification times to whole seconds. A link would be followed, so the time
// always lands on the file or folder it points to.
void setModified(const QString& path, const QDateTime& when) {
  struct timeval times[2];
  times[0].tv_sec = times[1].tv_sec = when.toSecsSinceEpoch();
  times[0].tv_usec = times[1].tv_usec = 0;
  ::utimes(QFile::encodeName(path).constData(), times);
}

}  // namespace

// Tests the snapshot folders, the file store and the background pool on real files below one
// temporary folder. m_dir is shared by all the tests and removed with the object, so each test
// uses names of its own inside it. Modes and times are read and set through the system calls,
// which makes this a POSIX test. The store and the pool work on other threads: their calls return
// futures, and a result is read only after the wait that proves it is ready.
class UndoSnapshotsTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;

 private slots:
  void rootIsPerUserUnderTheTemporaryFolder() {
    // Set for the whole process, so it also holds for the tests that run later. The folder's name
    // must end in the effective user id, which keeps the roots of two users apart.
    qputenv("TMPDIR", m_dir.path().toUtf8());
    const QString root = undoSnapshotRoot();
    QCOMPARE(QFileInfo(root).absolutePath(), QFileInfo(m_dir.path()).absoluteFilePath());
    QCOMPARE(QFileInfo(root).fileName(), QStringLiteral("velmorin_undo-%1").arg(::geteuid()));
  }

  void foldersArePrivateAndLinksRefused() {
    const QString root = m_dir.filePath(QStringLiteral("root"));
    ensurePrivateFolder(root);
    QCOMPARE(modeOf(root), mode_t(0700));
    // A folder left open to others is narrowed.
    ::chmod(QFile::encodeName(root).constData(), 0777);
    // The second call meets an existing folder with mode 0777. It must bring the mode back to 0700
    // and not merely accept that the folder is there.
    ensurePrivateFolder(root);
    QCOMPARE(modeOf(root), mode_t(0700));
    // A link under the root's name (to a folder elsewhere) is never used.
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    const QString linked = m_dir.filePath(QStringLiteral("linked"));
    QVERIFY(QFile::link(elsewhere, linked));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ensurePrivateFolder(linked));
    // createSnapshotFolder() has to make the same check on its root, or a snapshot would be placed
    // in the folder behind the link.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, createSnapshotFolder(linked));
    // A plain file under the name is refused too.
    const QString file = m_dir.filePath(QStringLiteral("plain"));
    writeFile(file, "x");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ensurePrivateFolder(file));

    const QString first = createSnapshotFolder(root);
    const QString second = createSnapshotFolder(root);
    QVERIFY(first != second);
    // The sweep picks its candidates by this prefix, so the name given here and the one it looks
    // for must change together.
    QVERIFY(QFileInfo(first).fileName().startsWith(QLatin1String("chart_")));
    QCOMPARE(modeOf(first), mode_t(0700));
  }

  void snapshotFilesAreCreatedExclusively() {
    const QString chart = m_dir.filePath(QStringLiteral("chart.oxs"));
    writeFile(chart, QByteArray(100000, 'c'));
    const QString folder = createSnapshotFolder(m_dir.filePath(QStringLiteral("root2")));
    const QString target = QDir(folder).filePath(QStringLiteral("undo_0.oxs"));
    QCOMPARE(copyToNewFile(chart, target), qint64(100000));
    QCOMPARE(modeOf(target), mode_t(0600));
    QFile copy(target);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray(100000, 'c'));
    // An existing file (or a link planted under the name) is never written through.
    QVERIFY_THROWS_EXCEPTION(KindedError, copyToNewFile(chart, target));
    const QString victim = m_dir.filePath(QStringLiteral("victim.txt"));
    writeFile(victim, "keep");
    const QString planted = QDir(folder).filePath(QStringLiteral("undo_1.oxs"));
    // An ordinary open for writing would follow this link and overwrite the victim. Exclusive
    // creation fails as soon as the name exists, links included, so "keep" must survive.
    QVERIFY(QFile::link(victim, planted));
    QVERIFY_THROWS_EXCEPTION(KindedError, copyToNewFile(chart, planted));
    QFile kept(victim);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep"));
    // A missing chart leaves nothing behind.
    const QString none = QDir(folder).filePath(QStringLiteral("undo_2.oxs"));
    QVERIFY_THROWS_EXCEPTION(KindedError, copyToNewFile(m_dir.filePath(QStringLiteral("missing.oxs")), none));
    // The target must not be left as an empty file when the source cannot be opened.
    QVERIFY(!QFileInfo::exists(none));
  }

  void storeWritesWholeFilesInTheOrderAsked() {
    const QString path = m_dir.filePath(QStringLiteral("library.json"));
    writeFile(path, "old");
    FileStore& store = FileStore::instance();
    auto first = store.write(path, "first");
    auto second = store.write(path, QByteArray(200000, 'n'));
    // The second write is asked for before the first is done. As the store keeps the order,
    // waiting for the second is enough to know that both have finished and that its content is the
    // last.
    QVERIFY(waitFor(second) && !failureOf(first) && !failureOf(second));
    QCOMPARE(contents(path), QByteArray(200000, 'n'));
    // No temporary file is left beside it.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("*library.json*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("library.json")});

    // create() writes only where nothing is yet.
    const QString sample = m_dir.filePath(QStringLiteral("sample.oxs"));
    auto made = store.create(sample, "chart");
    auto again = store.create(sample, "other");
    QVERIFY(waitFor(again));
    QCOMPARE(made.result(), true);
    // Finding the file already there is an answer and not a failure: the future holds false, and
    // the first content stays.
    QCOMPARE(again.result(), false);
    QCOMPARE(contents(sample), QByteArray("chart"));

    // A removal after a write of the same file comes after it.
    auto written = store.write(sample, "gone soon");
    auto removed = store.remove(sample);
    QVERIFY(waitFor(removed) && !failureOf(written) && !failureOf(removed));
    QVERIFY(!QFileInfo::exists(sample));
    auto removedAgain = store.remove(sample);  // already gone: no failure
    QVERIFY(waitFor(removedAgain) && !failureOf(removedAgain));

    // A failure is an io_error naming the reason; nothing is written.
    auto nowhere = store.write(m_dir.filePath(QStringLiteral("no_such_folder/x.json")), "x");
    QVERIFY(waitFor(nowhere));
    const EngineError error = EngineError::of(failureOf(nowhere));
    QCOMPARE(error.kind, ErrorKind::ioError);
    QVERIFY2(error.text.contains(QStringLiteral("no_such_folder")), qPrintable(error.text));
  }

  void backgroundWorkGoesOnWhileQtsGlobalPoolIsBusy() {
    // Every thread of Qt's global pool held until the end of the test.
    QThreadPool& global = *QThreadPool::globalInstance();
    QSemaphore release;
    QSemaphore started;
    // One task for each thread the pool may have. Each reports itself and then blocks, so
    // acquiring all the started permits proves that no thread of the pool is free.
    const int held = global.maxThreadCount();
    for (int i = 0; i < held; ++i) {
      global.start([&] {
        started.release();
        release.acquire();
      });
    }
    QVERIFY(started.tryAcquire(held, 20000));
    // The task names the pool that owns the thread it runs on. Running at all while the global
    // pool is full shows half of the point, and the name shows the rest.
    auto ranOn = runInBackground([] {
      return QThreadPool::globalInstance()->contains(QThread::currentThread())
                 ? QStringLiteral("global")
                 : backgroundPool().contains(QThread::currentThread()) ? QStringLiteral("background")
                                                                       : QStringLiteral("other");
    });
    // Kept in a variable and checked only after the release. A failing QVERIFY returns at once,
    // which would leave the held threads waiting on semaphores that no longer exist.
    const bool finished = waitFor(ranOn, 20000);
    release.release(held);
    // The held tasks refer to the local semaphores, so they must have ended before this function
    // does.
    global.waitForDone();
    QVERIFY(finished);
    QCOMPARE(ranOn.result(), QStringLiteral("background"));
  }

  void sweepRemovesOnlyOldChartFolders() {
    const QString root = m_dir.filePath(QStringLiteral("sweep"));
    ensurePrivateFolder(root);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Entry {
      const char* name;
      bool folder;
      int ageMinutes;
      // The first two rows stand one minute on either side of the six hour limit: 5 h 59 min stays
      // and 6 h 1 min goes. What happens at exactly six hours is not fixed here.
      bool survives;
    } entries[] = {
        {"chart_young", true, 5 * 60 + 59, true},
        {"chart_old", true, 6 * 60 + 1, false},
        {"chart_file", false, 7 * 60, true},  // a plain file is left alone
        {"other_old", true, 7 * 60, true},    // other names are left alone
    };
    for (const Entry& e : entries) {
      const QString path = QDir(root).filePath(QString::fromUtf8(e.name));
      if (e.folder) {
        QVERIFY(QDir().mkpath(path));
        writeFile(QDir(path).filePath(QStringLiteral("undo_0.oxs")), "x");
      } else {
        writeFile(path, "x");
      }
      // Done last, because putting a file into a folder renews the folder's own modification time
      // and would make the old one look fresh.
      setModified(path, now.addSecs(-60LL * e.ageMinutes));
    }
    // A link to an old folder outside is not followed.
    const QString outside = m_dir.filePath(QStringLiteral("outside_old"));
    QVERIFY(QDir().mkpath(outside));
    writeFile(QDir(outside).filePath(QStringLiteral("keep")), "x");
    setModified(outside, now.addSecs(-60LL * 60 * 8));
    // The link has the right prefix and points to a folder eight hours old, so a sweep that
    // followed links would count it and could delete the file inside.
    QVERIFY(QFile::link(outside, QDir(root).filePath(QStringLiteral("chart_link"))));

    // The time is passed in, so the ages do not shift while the test runs. Only chart_old counts
    // as removed.
    QCOMPARE(sweepUndoSnapshotsIn(root, now), 1);
    for (const Entry& e : entries) {
      QCOMPARE(QFileInfo::exists(QDir(root).filePath(QString::fromUtf8(e.name))), e.survives);
    }
    QVERIFY(QFileInfo::exists(QDir(outside).filePath(QStringLiteral("keep"))));
    // A root that was never made is a normal state at start-up and gives 0, not an exception.
    QCOMPARE(sweepUndoSnapshotsIn(m_dir.filePath(QStringLiteral("no_such_root")), now), 0);
  }
};

VELMORIN_APP_SUITE_GUILESS_MAIN("undo_snapshots", UndoSnapshotsTest)
#include "undo_snapshots_test.moc"
