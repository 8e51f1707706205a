// Moving a library left in the documents folder: the pure plan, the moves
// (never over an existing file, across volumes by a verified copy), failed
// moves left whole at their old place, and the emptied folders removed.
//
// Run through run_in_mount_namespace.sh, the program mounts a tmpfs of its
// own as a second volume, and a read-only one; elsewhere it uses /dev/shm as
// the second volume when that is another file system, and skips what it
// cannot set up, saying why.

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/platform/file_io.h"
#include "app/services/file_store.h"
#include "app/services/library_migration.h"
#include "app_test_support.h"
#include "support/shell_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using velmorin::apptest::MessageRecorder;
using velmorin::apptest::waitFor;

namespace {

// Parent folders are made first because QFile does not create them. An existing file is truncated,
// and the bytes are flushed when file goes out of scope, so they are on disk when put returns. A
// failed open is not reported here; the test notices it later as a missing file.
void put(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// The marker text keeps a file that cannot be opened apart from an empty one, so a comparison
// fails with a readable reason.
QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Hidden and System are asked for so that leftovers such as dot files and dangling links show up
// too. The result is sorted by name, so expected lists must be written in that order. A folder
// that does not exist gives an empty list, the same as an empty folder.
QStringList namesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The value must be exactly 1. With anything else the tests take their fallback or skip, and mount
// is not called.
bool privateMounts() { return qEnvironmentVariable("VELMORIN_TEST_PRIVATE_MOUNTS") == QLatin1String("1"); }

// Mounts a fresh tmpfs on the folder (only inside the program's own mount
// namespace); true when it worked.
bool mountScratchVolume(const QString& folder) {
  // The mount point must exist before mount is called. Whatever was in the folder is hidden while
  // the tmpfs lies on it, so test files have to be put there after this call.
  QDir().mkpath(folder);
  return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=16m") == 0;
}

// MS_REMOUNT changes the flags of the mount that is already there, so files written before stay
// readable while later renames, writes and deletes fail. Source, type and data are not needed for
// that and stay null.
bool remountReadOnly(const QString& folder) {
  return ::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Follows links. A path that cannot be examined gives 0, so two such paths compare as the same
// device.
dev_t deviceOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(0);
}

// One legacy and one new base folder with the files a test names.
struct Bases {
  // The base folder files are moved from; base below is the one they are moved to. Both are bases
  // in the sense of libraryDir and projectPhotosDir, which add the subfolders.
  QString legacy;
  QString base;
  QString oldLibrary() const { return libraryDir(legacy); }
  QString oldPhotos() const { return projectPhotosDir(legacy); }
  QString newLibrary() const { return libraryDir(base); }
  QString newPhotos() const { return projectPhotosDir(base); }
};

// The file store's operations, with a failure planted on a path.
struct FailingOps {
  // Each operation is noted before its planted failure is checked, so failed attempts are listed
  // as well. The entries hold the file name without its folder: the old and the new Rose.oxs look
  // alike here. Read it after the migration has finished.
  QStringList calls;
  QString renameFailsFor;  // as across volumes
  // Like the other two, this is compared with the operation's first argument as a full path, so a
  // file of the same name in the other folder is not affected.
  QString copyFailsFor;
  QString removeFailsFor;
  // The three functions capture this, so the FailingOps object must outlive the migration that
  // uses them. Where no failure is planted they pass the work on to the standard operations and
  // touch real files.
  MoveOps ops() {
    const MoveOps real = MoveOps::standard();
    return {[this, real](const QString& from, const QString& to) {
              calls << "rename " + QFileInfo(from).fileName();
              // Thrown before the real rename runs, so the file is still at its old place and the
              // migration has to fall back to copying.
              if (from == renameFailsFor) throw KindedErrorLike("cannot move: Invalid cross-device link");
              return real.rename(from, to);
            },
            [this, real](const QString& from, const QString& to) {
              calls << "copy " + QFileInfo(from).fileName();
              if (from == copyFailsFor) {
                // A broken copy leaves part of its output behind, as a full disk would, so that
                // the clean-up by the migration can be checked.
                put(to, "half");
                throw KindedErrorLike("cannot write: No space left on device");
              }
              real.copy(from, to);
            },
            [this, real](const QString& path) {
              calls << "remove " + QFileInfo(path).fileName();
              if (path == removeFailsFor) throw KindedErrorLike("cannot delete: Read-only file system");
              real.remove(path);
            }};
  }
  // Derives from std::runtime_error so that the message reaches the migration through what(); the
  // log line checked below quotes it in brackets.
  struct KindedErrorLike : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
};

class LibraryMigrationTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  // Numbers the folders handed out by newBases, so tests that share m_dir do not meet each other's
  // files.
  int m_cases = 0;

  // Forms paths and creates nothing; neitherOldFolderIsNoWork relies on that when it checks that
  // the new base is absent. The third call, for example, gives documents3 and support3. A
  // legacyRoot puts the old base on another volume while the new one stays under m_dir.
  Bases newBases(const QString& legacyRoot = QString()) {
    ++m_cases;
    const QString root = legacyRoot.isEmpty() ? m_dir.path() : legacyRoot;
    return {QDir(root).filePath(QStringLiteral("documents%1").arg(m_cases)),
            m_dir.filePath(QStringLiteral("support%1").arg(m_cases))};
  }

  // Gives the number of files moved. When the wait fails it returns -1, which cannot be mistaken
  // for the valid answer 0. An exception held by the future is thrown again by result().
  static int migrate(const Bases& bases, MoveOps ops = MoveOps::standard()) {
    QFuture<int> moved = migrateLibrary(bases.legacy, bases.base, std::move(ops));
    if (!waitFor(moved)) return -1;
    return moved.result();
  }

 private slots:
  // The moves column is in the order of the plan: a chart, then its font, then the next chart, and
  // the photos last.
  void plans_data() {
    QTest::addColumn<QStringList>("library");
    QTest::addColumn<QStringList>("photos");
    QTest::addColumn<QStringList>("existing");  // names already at the new place
    QTest::addColumn<QStringList>("moves");     // "library/<name>" or "photos/<name>"
    // notes.txt is neither a chart nor a chart's font, so it does not appear among the moves.
    QTest::newRow("charts, fonts, other files, photos")
        << QStringList{"Rose.oxs", "Rose.oxs.font.ttf", "notes.txt"} << QStringList{"a.jpg", "b.png"} << QStringList{}
        << QStringList{"library/Rose.oxs", "library/Rose.oxs.font.ttf", "photos/a.jpg", "photos/b.png"};
    // The chart comes first whatever the listing order, since the font's move depends on it.
    // Tulip.OXS shows that the chart extension is matched without regard to case and that the name
    // is kept as it was.
    QTest::newRow("font listed before its chart")
        << QStringList{"Rose.oxs.font.ttf", "Rose.oxs", "Tulip.OXS"} << QStringList{} << QStringList{}
        << QStringList{"library/Rose.oxs", "library/Rose.oxs.font.ttf", "library/Tulip.OXS"};
    // Rose.oxs is taken at the new place, so its font is held back too and just Tulip.oxs moves.
    // Moving the font alone would put it beside a different chart.
    QTest::newRow("chart already there") << QStringList{"Rose.oxs", "Rose.oxs.font.ttf", "Tulip.oxs"} << QStringList{}
                                         << QStringList{"library/Rose.oxs"} << QStringList{"library/Tulip.oxs"};
    // The pair is held back the other way round as well: a taken font name keeps its chart in the
    // old place, which leaves the plan empty.
    QTest::newRow("font already there") << QStringList{"Rose.oxs", "Rose.oxs.font.ttf"} << QStringList{}
                                        << QStringList{"library/Rose.oxs.font.ttf"} << QStringList{};
    // Such names would be a single file on a file system that ignores case, so the first one
    // listed is planned and the second stays where it is.
    QTest::newRow("names differing in case") << QStringList{"Rose.oxs", "ROSE.OXS"} << QStringList{"x.JPG", "x.jpg"}
                                             << QStringList{} << QStringList{"library/Rose.oxs", "photos/x.JPG"};
    // A font whose chart is not listed stays. The font ending is matched with its case, so
    // a.oxs.font.TTF is not taken for the font of a.oxs, which moves alone.
    QTest::newRow("font without its chart") << QStringList{"Gone.oxs.font.ttf", "a.oxs.font.TTF", "a.oxs"}
                                            << QStringList{} << QStringList{} << QStringList{"library/a.oxs"};
    // Photos are not chosen by extension: even c, which has none, is moved. A taken name holds
    // back that one photo.
    QTest::newRow("photo already there") << QStringList{} << QStringList{"a.jpg", "b.heic", "c"}
                                         << QStringList{"photos/a.jpg"} << QStringList{"photos/b.heic", "photos/c"};
  }
  void plans() {
    QFETCH(QStringList, library);
    QFETCH(QStringList, photos);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, moves);
    // These folders are not touched. The plan works from the given listings and the callback
    // alone.
    const Bases b{QStringLiteral("/home/ann/Documents"), QStringLiteral("/home/ann/.local/share/Velmorin")};
    QStringList asked;
    // The callback stands in for the disk at the new place: it answers true for the names in
    // existing, so "photos/a.jpg" means velmorin/photos/a.jpg under the new base.
    const LibraryMigrationPlan plan = planLibraryMigration(
        [&](const QString& path) {
          asked << path;
          for (const QString& name : existing) {
            if (path == joinPath(joinPath(b.base, QStringLiteral("velmorin")), name)) return true;
          }
          return false;
        },
        b.base, b.legacy, library, photos);
    // The velmorin folder is written out here instead of using libraryDir, so the row also pins
    // the layout of both bases.
    LibraryMigrationPlan expected;
    for (const QString& move : moves) {
      expected.append({joinPath(joinPath(b.legacy, QStringLiteral("velmorin")), move),
                       joinPath(joinPath(b.base, QStringLiteral("velmorin")), move)});
    }
    QCOMPARE(plan, expected);
  }

  void sameBasePlansNothing() {
    const auto none = [](const QString&) { return false; };
    // "/a/./c/../b/" cleans to "/a/b", so old and new base are the same folder and each file would
    // be moved onto itself.
    QVERIFY(planLibraryMigration(none, "/a/b", "/a/./c/../b/", {"Rose.oxs"}, {"a.jpg"}).isEmpty());
    // The second path is "/a/b" behind a long-path prefix. The prefix has to be dropped before the
    // comparison for the two to count as equal.
    QVERIFY(planLibraryMigration(none, "/a/b", "\\\\?\\/a/b", {"Rose.oxs"}, {}).isEmpty());
    QCOMPARE(LibraryMove({"/old/a.oxs", "/new/a.oxs"}).toString(), QStringLiteral("LibraryMove(/old/a.oxs -> /new/a.oxs)"));
  }

  void movesALegacyLibrary() {
    const Bases b = newBases();
    put(b.oldLibrary() + "/Rose.oxs", "rose chart");
    put(b.oldLibrary() + "/Rose.oxs.font.ttf", "rose font");
    put(b.oldLibrary() + "/notes.txt", "notes");
    put(b.oldPhotos() + "/a.jpg", "photo a");
    put(b.oldPhotos() + "/b.png", "photo b");
    // A folder and a link are laid beside the charts. The link has a chart's extension and leads
    // to a regular file, so a check by name alone would move it.
    QVERIFY(QDir().mkpath(b.oldLibrary() + "/folder"));
    QVERIFY(QFile::link(b.oldLibrary() + "/notes.txt", b.oldLibrary() + "/link.oxs"));
    MessageRecorder debug;
    // Two library files and two photos. The notes, the folder and the link are not counted.
    QCOMPARE(migrate(b), 4);
    QCOMPARE(namesIn(b.newLibrary()), (QStringList{"Rose.oxs", "Rose.oxs.font.ttf"}));
    QCOMPARE(namesIn(b.newPhotos()), (QStringList{"a.jpg", "b.png"}));
    QCOMPARE(bytesOf(b.newLibrary() + "/Rose.oxs"), QByteArray("rose chart"));
    QCOMPARE(bytesOf(b.newPhotos() + "/b.png"), QByteArray("photo b"));
    // What is not a chart, its font or a photo stays; so do links and folders.
    QCOMPARE(namesIn(b.oldLibrary()), (QStringList{"folder", "link.oxs", "notes.txt"}));
    // The photos folder was emptied and is removed, while the library folder still has entries and
    // has to stay.
    QVERIFY(!QFileInfo::exists(b.oldPhotos()));
    QVERIFY(debug.contains(QStringLiteral("library migration: moved 4 file(s) from %1 to %2").arg(b.legacy, b.base)));
    // A second start-up finds nothing more to move and says nothing.
    MessageRecorder again;
    // The three entries left in the old library are not movable, so the old folder still existing
    // does not make a new start-up count anything.
    QCOMPARE(migrate(b), 0);
    QVERIFY(!again.contains(QStringLiteral("library migration: moved")));
  }

  void removesEmptiedFoldersButKeepsThePortableLibrary() {
    const Bases b = newBases();
    put(b.oldLibrary() + "/Rose.oxs", "rose");
    put(b.oldPhotos() + "/a.jpg", "a");
    // The portable library lies beside the library and photos folders, inside the velmorin folder
    // that the clean-up would otherwise remove.
    put(b.legacy + "/velmorin/portable/library.json", "{}");
    QCOMPARE(migrate(b), 2);
    QVERIFY(!QFileInfo::exists(b.oldLibrary()));
    QVERIFY(!QFileInfo::exists(b.oldPhotos()));
    QCOMPARE(namesIn(b.legacy + "/velmorin"), QStringList{"portable"});

    // With nothing else in it, the velmorin folder goes as well once its library folder has been
    // removed.
    const Bases emptied = newBases();
    put(emptied.oldLibrary() + "/Rose.oxs", "rose");
    QCOMPARE(migrate(emptied), 1);
    QVERIFY(!QFileInfo::exists(emptied.legacy + "/velmorin"));
  }

  void neverOverwritesAndKeepsClashesInPlace() {
    const Bases b = newBases();
    put(b.oldLibrary() + "/Rose.oxs", "old rose");
    put(b.oldLibrary() + "/Rose.oxs.font.ttf", "old font");
    put(b.oldLibrary() + "/Tulip.oxs", "old tulip");
    put(b.oldLibrary() + "/Tulip.oxs.font.ttf", "old tulip font");
    put(b.oldLibrary() + "/Lily.oxs", "lily");
    put(b.oldLibrary() + "/LILY.oxs", "LILY");
    put(b.newLibrary() + "/Rose.oxs", "new rose");
    put(b.newLibrary() + "/Tulip.oxs.font.ttf", "new tulip font");
    // Only one of the Lily pair moves. Rose is held back by the chart at the new place, Tulip by
    // the font there, and each keeps its partner with it.
    QCOMPARE(migrate(b), 1);
    QCOMPARE(bytesOf(b.newLibrary() + "/Rose.oxs"), QByteArray("new rose"));
    QCOMPARE(bytesOf(b.newLibrary() + "/Tulip.oxs.font.ttf"), QByteArray("new tulip font"));
    QCOMPARE(bytesOf(b.newLibrary() + "/LILY.oxs"), QByteArray("LILY"));
    QCOMPARE(namesIn(b.oldLibrary()),
             (QStringList{"Lily.oxs", "Rose.oxs", "Rose.oxs.font.ttf", "Tulip.oxs", "Tulip.oxs.font.ttf"}));
  }

  void aPartialEarlierMigrationIsFinished() {
    const Bases b = newBases();
    // Moved before: gone from the old place. Copied before but not removed:
    // in both places, so it stays. Never reached: moves now.
    put(b.newLibrary() + "/Done.oxs", "done");
    put(b.oldLibrary() + "/Both.oxs", "both");
    put(b.newLibrary() + "/Both.oxs", "both");
    put(b.oldLibrary() + "/Left.oxs", "left");
    // A leftover .part file does not count as Left.oxs being there, so it must not hold the chart
    // back.
    put(b.newLibrary() + "/Left.oxs.part", "stale");
    QCOMPARE(migrate(b), 1);
    QCOMPARE(bytesOf(b.newLibrary() + "/Left.oxs"), QByteArray("left"));
    // Both.oxs stays although the bytes are equal: a taken name is enough, and the old copy is not
    // deleted on the strength of a match.
    QCOMPARE(namesIn(b.oldLibrary()), QStringList{"Both.oxs"});
  }

  void aFailedMoveLeavesTheFileAndItsFontInPlace() {
    const Bases b = newBases();
    put(b.oldLibrary() + "/Rose.oxs", "rose");
    put(b.oldLibrary() + "/Rose.oxs.font.ttf", "font");
    put(b.oldLibrary() + "/Tulip.oxs", "tulip");
    put(b.oldPhotos() + "/a.jpg", "a");
    FailingOps failing;
    // Rose crosses volumes and its source cannot be deleted; Tulip's copy breaks.
    failing.renameFailsFor = b.oldLibrary() + "/Rose.oxs";
    failing.removeFailsFor = b.oldLibrary() + "/Rose.oxs";
    MessageRecorder debug;
    // Tulip.oxs and a.jpg are moved; one failed chart does not stop the files after it.
    QCOMPARE(migrate(b, failing.ops()), 2);
    // The refused rename leads to a copy under a .part name, which is then renamed to Rose.oxs.
    // Deleting the source fails, so the second remove takes back the new copy and the chart is
    // left in one place only. No call names Rose's font, because it is skipped once its chart has
    // failed.
    QCOMPARE(failing.calls, (QStringList{"rename Rose.oxs", "copy Rose.oxs", "rename Rose.oxs.part", "remove Rose.oxs",
                                         "remove Rose.oxs", "rename Tulip.oxs", "rename a.jpg"}));
    QCOMPARE(namesIn(b.oldLibrary()), (QStringList{"Rose.oxs", "Rose.oxs.font.ttf"}));
    QCOMPARE(namesIn(b.newLibrary()), QStringList{"Tulip.oxs"});
    QVERIFY(debug.contains(QStringLiteral("library migration: leaving %1/Rose.oxs in place (cannot delete: Read-only file system)")
                               .arg(b.oldLibrary())));

    const Bases c = newBases();
    put(c.oldLibrary() + "/Tulip.oxs", "tulip");
    FailingOps broken;
    // Both failures are planted on one file: the failing rename forces the copy, and the copy then
    // breaks after writing "half".
    broken.renameFailsFor = broken.copyFailsFor = c.oldLibrary() + "/Tulip.oxs";
    QCOMPARE(migrate(c, broken.ops()), 0);
    // Neither the half-written file nor a chart under the final name may remain at the new place.
    QCOMPARE(namesIn(c.newLibrary()), QStringList{});
    QCOMPARE(bytesOf(c.oldLibrary() + "/Tulip.oxs"), QByteArray("tulip"));
  }

  void neitherOldFolderIsNoWork() {
    const Bases b = newBases();
    // This makes the old velmorin folder exist while it has neither a library nor a photos folder.
    put(b.legacy + "/velmorin/portable/library.json", "{}");
    MessageRecorder debug;
    QCOMPARE(migrate(b), 0);
    QVERIFY(debug.lines().filter(QStringLiteral("library migration")).isEmpty());
    // Folders at the new place are not made ahead of need, so a start-up without old files leaves
    // no trace.
    QVERIFY(!QFileInfo::exists(b.base));
  }

  void aLibraryThatIsNoFolderIsLeftAlone() {
    const Bases b = newBases();
    // Written first because it creates the velmorin folder in which the link is placed, and
    // because the link needs a file to lead to.
    put(b.oldPhotos() + "/a.jpg", "a");
    // The library's name is a link to a file: nothing is listed through it.
    QVERIFY(QFile::link(b.oldPhotos() + "/a.jpg", b.oldLibrary()));
    QCOMPARE(migrate(b), 1);
    // The photo has moved away, so the link now leads nowhere. exists() follows links and would
    // answer false here; isSymLink looks at the link itself.
    QVERIFY(QFileInfo(b.oldLibrary()).isSymLink());
    QCOMPARE(bytesOf(b.newPhotos() + "/a.jpg"), QByteArray("a"));
  }

  void movesAcrossVolumesByAVerifiedCopy() {
    QString volume;
    // Declared outside the branch so that the folder in /dev/shm lives until the test ends and is
    // then removed by its destructor.
    std::unique_ptr<QTemporaryDir> shm;
    if (privateMounts()) {
      volume = m_dir.filePath(QStringLiteral("volume"));
      QVERIFY(mountScratchVolume(volume));
    } else {
      shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/velmorin-migration-XXXXXX"));
      // On the same device a plain rename would succeed and the copy would not be exercised, so
      // the test is skipped instead of passing without checking it.
      if (!shm->isValid() || deviceOf(shm->path()) == deviceOf(m_dir.path())) {
        QSKIP("no second file system: not in a mount namespace of its own and /dev/shm is no other volume");
      }
      volume = shm->path();
    }
    const Bases b = newBases(volume);
    put(b.oldLibrary() + "/Rose.oxs", QByteArray(300000, 'r'));
    put(b.oldLibrary() + "/Rose.oxs.font.ttf", "font");
    put(b.oldPhotos() + "/a.jpg", "photo");
    // Sets mode 0640, which is 0400 + 0200 + 0040. A copy creates a new file, so the mode must be
    // carried over explicitly; the check further down expects the same value.
    QVERIFY(QFile::setPermissions(b.oldPhotos() + "/a.jpg", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // Placed under the very name the font's copy is written to. It must be replaced, and no .part
    // file may be left in the listing below.
    put(b.newLibrary() + "/Rose.oxs.font.ttf.part", "stale");
    QCOMPARE(migrate(b), 3);
    QCOMPARE(bytesOf(b.newLibrary() + "/Rose.oxs"), QByteArray(300000, 'r'));
    QCOMPARE(namesIn(b.newLibrary()), (QStringList{"Rose.oxs", "Rose.oxs.font.ttf"}));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(b.newPhotos() + "/a.jpg").constData(), &st), 0);
    // st_mode also holds the file type, which the mask 0777 removes before the comparison.
    QCOMPARE(st.st_mode & 0777, mode_t(0640));
    QVERIFY(!QFileInfo::exists(b.legacy + "/velmorin"));
    // Confirms that the two places really were on different devices, so the moves could not have
    // been plain renames.
    QVERIFY(deviceOf(b.newLibrary()) != deviceOf(b.legacy));
    // MNT_DETACH takes the mount out of the tree at once even if something still holds it open, so
    // that m_dir can clean up its folder.
    if (privateMounts()) ::umount2(QFile::encodeName(volume).constData(), MNT_DETACH);
  }

  void aReadOnlySourceStaysWhole() {
    if (!privateMounts()) {
      // Root is not bound by folder permissions, so the fallback that takes away the write right
      // would not stop the moves.
      if (::geteuid() == 0) QSKIP("a read-only source needs a mount namespace of its own when run as root");
    }
    const QString volume = m_dir.filePath(QStringLiteral("readonly"));
    const Bases b = newBases(volume);
    // Has to come before the files are put, or the mount would hide them. The call to newBases
    // above is harmless because it just forms the paths.
    if (privateMounts()) QVERIFY(mountScratchVolume(volume));
    put(b.oldLibrary() + "/Rose.oxs", "rose");
    put(b.oldLibrary() + "/Rose.oxs.font.ttf", "font");
    put(b.oldPhotos() + "/a.jpg", "photo");
    if (privateMounts()) {
      QVERIFY(remountReadOnly(volume));
    } else {
      // Without the write right on a folder its entries cannot be renamed or deleted, yet they can
      // still be listed and read. The migration therefore finds the files and can copy them, but
      // cannot remove the originals.
      QVERIFY(QFile::setPermissions(b.oldLibrary(), QFile::ReadOwner | QFile::ExeOwner));
      QVERIFY(QFile::setPermissions(b.oldPhotos(), QFile::ReadOwner | QFile::ExeOwner));
    }
    MessageRecorder debug;
    QCOMPARE(migrate(b), 0);
    QCOMPARE(namesIn(b.oldLibrary()), (QStringList{"Rose.oxs", "Rose.oxs.font.ttf"}));
    // Any copy already made is taken back when its source cannot be deleted, so nothing ends up in
    // both places.
    QCOMPARE(namesIn(b.newLibrary()), QStringList{});
    QCOMPARE(namesIn(b.newPhotos()), QStringList{});
    QVERIFY(debug.contains(QStringLiteral("library migration: leaving %1/Rose.oxs in place").arg(b.oldLibrary())));
    // The font is not tried after its chart has failed, so there is no log line of its own for it.
    QVERIFY(!debug.contains(QStringLiteral("library migration: leaving %1/Rose.oxs.font.ttf").arg(b.oldLibrary())));
    // A read-only volume keeps its folders too, and says so.
    if (privateMounts()) QVERIFY(debug.contains(QStringLiteral("library migration: keeping %1").arg(b.oldPhotos())));
    if (privateMounts()) {
      ::umount2(QFile::encodeName(volume).constData(), MNT_DETACH);
    } else {
      // The write right is given back so that m_dir can delete these folders at the end.
      QFile::setPermissions(b.oldLibrary(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      QFile::setPermissions(b.oldPhotos(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
  }

  void startUpMovesFromTheDocumentsFolder() {
    // The per-user folders as the system names them.
    const QString home = m_dir.filePath(QStringLiteral("home"));
    // QStandardPaths reads these variables at each call, so the old and the new base both land
    // under m_dir and the real home folder is left out of it. The change lasts for the rest of the
    // process; Qt Test runs the slots in declaration order, so the tests above have not seen it.
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Checked before anything is written: if the system named another documents folder, the test
    // stops here.
    QCOMPARE(documents, home + "/Documents");
    put(libraryDir(documents) + "/Rose.oxs", "rose");
    // Takes no folders, unlike migrateLibrary: it must find the old and the new base itself, which
    // is what this test adds.
    QFuture<int> moved = migrateLegacyLibrary();
    QVERIFY(waitFor(moved));
    QCOMPARE(moved.result(), 1);
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QCOMPARE(bytesOf(libraryDir(support) + "/Rose.oxs"), QByteArray("rose"));
  }
};

}  // namespace

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included below,
// after the class is complete.
VELMORIN_APP_SUITE_GUILESS_MAIN("library_migration", LibraryMigrationTest)
#include "library_migration_test.moc"
