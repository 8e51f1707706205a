// The chart library's folder, its file names formed from source names, path
// cleaning and comparison, the file helpers and the change counters.

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include "app/bridge/engine_error.h"
#include "app/services/library_events.h"
#include "app/services/library_location.h"
#include "app/util/project_photos.h"
#include "app_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using velmorin::apptest::failureOf;
using velmorin::apptest::waitFor;

namespace {

// Used for forming paths only. Tests that write files take a base under m_dir.
const QString kBase = QStringLiteral("/home/ann/.local/share/Velmorin");
// Spelled out rather than asked from libraryDir, so that the function is checked against a fixed
// layout.
const QString kLibrary = kBase + QStringLiteral("/velmorin/library");

// An exception_ptr can be read only by throwing it again. A null pointer gives an empty text, and
// something not derived from std::exception passes through to the caller.
QString failureText(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return QString();
}

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole text. "/a/b.oxs" gives
// "b.oxs".
QString nameOf(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

}  // namespace

class LibraryPathsTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;

 private slots:
  void countersStartAtZeroAndTellEveryChange() {
    for (Revision* counter : {&patternLibraryRevision(), &recentChartsRevision()}) {
      // The counters are reached through functions and shared by the whole process, so zero holds
      // only while nothing has raised them before. This slot stands first for Qt Test, which runs
      // slots in declaration order.
      QCOMPARE(counter->value(), 0);
      QSignalSpy changes(counter, &Revision::changed);
      counter->raise();
      counter->raise();
      QCOMPARE(counter->value(), 2);
      QCOMPARE(changes.size(), 2);
      // The signal carries the new value: the second of the two signals brings 2.
      QCOMPARE(changes.at(1).at(0).toInt(), 2);
    }
    QVERIFY(&patternLibraryRevision() != &recentChartsRevision());
  }

  void foldersOfABase() {
    QCOMPARE(libraryDir(kBase), kLibrary);
    QCOMPARE(projectPhotosDir(kBase), kBase + QStringLiteral("/velmorin/photos"));
    QCOMPARE(sampleOxsPath(kBase), kLibrary + QStringLiteral("/sample.oxs"));
    // The root already ends in a separator, so simply adding another would give
    // "//velmorin/library".
    QCOMPARE(libraryDir(QStringLiteral("/")), QStringLiteral("/velmorin/library"));
    QCOMPARE(joinPath(QStringLiteral("/a/"), QStringLiteral("b")), QStringLiteral("/a/b"));
  }

  void libraryNamesFromSourceNames_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    const QString longStem(300, QLatin1Char('x'));
    // The letter takes two bytes in UTF-8. That lets the rows tell a limit counted in bytes from
    // one counted in characters.
    const QString roses = QString(100, QChar(0x00E9));  // 200 bytes of UTF-8
    struct Case {
      const char* tag;
      QString source;
      QString name;
    };
    // The stem is cut to at most 240 bytes of UTF-8. In the last row "a" and the first 100 letters
    // take 201 bytes and 19 more make 239; a twentieth would reach 241, so the cut falls before it
    // and no letter is split. Names that come out empty, or with nothing but dots or spaces,
    // become "chart". The row with a NUL gives its length, 10, because the text would otherwise
    // end at the NUL.
    const QList<Case> cases = {
        {"path", "/home/ann/Downloads/Rose Garden.pdf", "Rose Garden.oxs"},
        {"last extension only", "chart.final.pdf", "chart.final.oxs"},
        {"no extension", "/tmp/sampler", "sampler.oxs"},
        {"already oxs", "x.oxs", "x.oxs"},
        {"leading dot is no extension", "/tmp/.notes", ".notes.oxs"},
        {"trailing separator", "/tmp/Rose.pdf/", "Rose.oxs"},
        {"unicode kept", QString::fromUtf8("/tmp/Érable 🌹 été.png"), QString::fromUtf8("Érable 🌹 été.oxs")},
        {"punctuation kept", "!!!.pdf", "!!!.oxs"},
        {"empty", "", "chart.oxs"},
        {"only dots", "...", "chart.oxs"},
        {"only spaces", "/tmp/   .pdf", "chart.oxs"},
        {"dot dot", "/tmp/..", "chart.oxs"},
        {"separator in the name", "evil/../../../etc/passwd.pdf", "passwd.oxs"},
        {"NUL and controls", QString::fromUtf8("Ro\0se\n.pdf", 10), "Ro_se_.oxs"},
        {"300 characters", longStem + ".pdf", QString(240, QLatin1Char('x')) + ".oxs"},
        {"cut between characters", "a" + roses + roses + ".pdf", "a" + roses + QString(19, QChar(0x00E9)) + ".oxs"},
    };
    for (const Case& c : cases) QTest::newRow(c.tag) << c.source << c.name;
  }
  void libraryNamesFromSourceNames() {
    QFETCH(QString, source);
    QFETCH(QString, name);
    const QString path = libraryOxsPath(kBase, source);
    QCOMPARE(nameOf(path), name);
    QCOMPARE(path, kLibrary + QLatin1Char('/') + name);
    // 255 bytes is the usual limit for a file name on Linux. The 11 spare bytes leave room for the
    // longest number suffix, "-2147483647": a full stem of 240 bytes, the suffix and ".oxs" make
    // exactly 255.
    QVERIFY(nameOf(path).toUtf8().size() + 11 <= 255);
  }

  void longAndOddNamesCanBeWritten() {
    // Every name the library forms is one the file system takes, in the folder.
    const QString base = m_dir.filePath(QStringLiteral("odd"));
    QVERIFY(waitFor(ensureDirectory(libraryDir(base))));
    // The sources cover a stem that must be cut, NULs together with a separator, a name of dots
    // alone and a plain name. The second gives its length, 11, so that the NULs do not end it.
    for (const QString& source : {QString(300, QChar(0x00E9)) + ".pdf", QString::fromUtf8("a\0b/c\0d.pdf", 11),
                                  QString(".."), QString("x.oxs")}) {
      // The largest int gives the longest suffix. The first source then yields 120 two-byte
      // letters, 11 bytes of number and 4 of extension, which is 255 bytes and just fits.
      const QString path = libraryOxsPathNumbered(base, source, 2147483647);
      QFuture<void> written = writeFileBytes(path, "<chart/>");
      QVERIFY(waitFor(written));
      QVERIFY2(!failureOf(written), qPrintable(failureText(failureOf(written))));
      // A separator surviving in the name would put the file into some other folder.
      QCOMPARE(QFileInfo(path).absolutePath(), libraryDir(base));
    }
    // Four sources must give four files; fewer would mean that two names had fallen together.
    QCOMPARE(QDir(libraryDir(base)).entryList(QDir::Files | QDir::Hidden).size(), 4);
  }

  void uniqueNamesAreNumberedFromTwo_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("name");
    QTest::newRow("free") << "Rose.pdf" << QStringList{} << "Rose.oxs";
    QTest::newRow("two taken") << "Rose.pdf" << QStringList{"Rose.oxs", "Rose-2.oxs"} << "Rose-3.oxs";
    // The plain name is tried first, so a higher number already in use does not matter.
    QTest::newRow("gap at the plain name") << "Rose.pdf" << QStringList{"Rose-2.oxs"} << "Rose.oxs";
    // A number that belongs to the source name is not counted up: the suffix is added behind it,
    // giving Rose-2-2 and not Rose-3.
    QTest::newRow("stem ending in a number") << "Rose-2.pdf" << QStringList{"Rose-2.oxs"} << "Rose-2-2.oxs";
    QTest::newRow("letter case counts") << "Rose.pdf" << QStringList{"rose.oxs"} << "Rose.oxs";
    // Goes past nine, where the number gains a digit. The search tries the names by number and not
    // in text order, in which a-10 would come before a-2.
    QTest::newRow("many") << "a.pdf" << QStringList{"a.oxs", "a-2.oxs", "a-3.oxs", "a-4.oxs", "a-5.oxs", "a-6.oxs",
                                                    "a-7.oxs", "a-8.oxs", "a-9.oxs", "a-10.oxs"}
                          << "a-11.oxs";
  }
  void uniqueNamesAreNumberedFromTwo() {
    QFETCH(QString, source);
    QFETCH(QStringList, taken);
    QFETCH(QString, name);
    QStringList asked;
    // The callback receives full paths and answers whether each is taken. The names are noted so
    // that the end of the search can be checked.
    const QString unique = libraryOxsPathUnique(kBase, source, [&](const QString& path) {
      asked << nameOf(path);
      return taken.contains(nameOf(path));
    });
    QCOMPARE(unique, kLibrary + QLatin1Char('/') + name);
    // The search stops at the first free name.
    QCOMPARE(asked.last(), name);
  }

  void normalizeDropsOnlyALeadingLongPathPrefix_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("normalized");
    // With the escapes resolved, the prefix is two backslashes, a question mark and one more
    // backslash. All four characters must stand at the very start of the path.
    QTest::newRow("prefix") << "\\\\?\\C:\\Charts\\Rose.oxs" << "C:\\Charts\\Rose.oxs";
    QTest::newRow("posix") << "/home/ann/Rose.oxs" << "/home/ann/Rose.oxs";
    QTest::newRow("prefix inside") << "/home/\\\\?\\Rose.oxs" << "/home/\\\\?\\Rose.oxs";
    QTest::newRow("three of four") << "\\\\?Rose.oxs" << "\\\\?Rose.oxs";
    // The leading space keeps the prefix from being at the start, and neither space is trimmed,
    // since both can belong to a file name.
    QTest::newRow("spaces kept") << " \\\\?\\a " << " \\\\?\\a ";
    // Nothing is left after the prefix, so the result is empty; it is not treated as a special
    // case.
    QTest::newRow("prefix alone") << "\\\\?\\" << "";
  }
  void normalizeDropsOnlyALeadingLongPathPrefix() {
    QFETCH(QString, path);
    QFETCH(QString, normalized);
    QCOMPARE(normalizeForOpen(path), normalized);
  }

  void pathsCompareAsPaths_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    const QString here = QDir::currentPath();
    QTest::newRow("equal") << "/a/b.pdf" << "/a/b.pdf" << true;
    QTest::newRow("dot segments") << "/a/./c/../b.pdf" << "/a/b.pdf" << true;
    QTest::newRow("doubled separators") << "/a//b.pdf" << "/a/b.pdf" << true;
    QTest::newRow("trailing separator") << "/a/b/" << "/a/b" << true;
    QTest::newRow("relative from here") << "b.pdf" << here + "/b.pdf" << true;
    QTest::newRow("letter case counts") << "/a/B.pdf" << "/a/b.pdf" << false;
    // On this platform a backslash is an ordinary character in a file name, so turning it into a
    // slash would make two different files compare as one.
    QTest::newRow("backslash is a letter here") << "/a\\b.pdf" << "/a/b.pdf" << false;
    // An empty path names no file, so it is not the same as anything, not even another empty path.
    // Cleaning alone would make the two equal.
    QTest::newRow("empty names nothing") << "" << "" << false;
  }
  void pathsCompareAsPaths() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(samePath(a, b), same);
    // The comparison must not depend on which path comes first.
    QCOMPARE(samePath(b, a), same);
  }

  void ensureDirectoryMakesParentsAndAcceptsAnExistingFolder() {
    const QString deep = m_dir.filePath(QStringLiteral("e/f/g"));
    QVERIFY(waitFor(ensureDirectory(deep)));
    QVERIFY(QFileInfo(deep).isDir());
    // An existing folder, here also written with a trailing separator, is a success and not an
    // error, so callers need not check for it first.
    QFuture<void> again = ensureDirectory(deep + QLatin1Char('/'));
    QVERIFY(waitFor(again));
    QVERIFY(!failureOf(again));
    // A link to a folder is a folder.
    QVERIFY(QFile::link(deep, m_dir.filePath(QStringLiteral("g-link"))));
    QFuture<void> linked = ensureDirectory(m_dir.filePath(QStringLiteral("g-link/h")));
    QVERIFY(waitFor(linked));
    QVERIFY(!failureOf(linked));
    // The new folder was asked for through the link and must appear in the folder the link leads
    // to.
    QVERIFY(QFileInfo(deep + QStringLiteral("/h")).isDir());
  }

  void ensureDirectorySaysWhatIsInTheWay_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("a file") << "file" << "is a file, not a folder";
    QTest::newRow("a dangling link") << "dangling" << "is a link that leads nowhere";
  }
  void ensureDirectorySaysWhatIsInTheWay() {
    QFETCH(QString, kind);
    QFETCH(QString, says);
    const QString root = m_dir.filePath(QStringLiteral("way-") + kind);
    QVERIFY(QDir().mkpath(root));
    // The obstacle sits one level above the folder being asked for. The message must name this
    // path, since that is what the user has to move away, and not the library folder below it.
    const QString blocker = root + QStringLiteral("/velmorin");
    if (kind == QLatin1String("file")) {
      QFile file(blocker);
      QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
      // The target gone is not created, so the link exists while leading nowhere.
      QVERIFY(QFile::link(root + QStringLiteral("/gone"), blocker));
    }
    QFuture<void> made = ensureDirectory(libraryDir(root));
    QVERIFY(waitFor(made));
    const std::exception_ptr error = failureOf(made);
    QVERIFY(error);
    // The failure is reported as an ioError, the kind that callers can tell from others without
    // reading the text.
    QCOMPARE(EngineError::of(error).kind, ErrorKind::ioError);
    QVERIFY2(failureText(error).contains(blocker + QLatin1Char(' ') + says), qPrintable(failureText(error)));
    QVERIFY(!QFileInfo::exists(libraryDir(root)));
  }

  void fileExistsOnlyForFiles() {
    const QString root = m_dir.filePath(QStringLiteral("exists"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/folder.oxs")));
    QFile file(root + QStringLiteral("/file.oxs"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QFile::link(root + QStringLiteral("/file.oxs"), root + QStringLiteral("/link.oxs")));
    QVERIFY(QFile::link(root + QStringLiteral("/gone.oxs"), root + QStringLiteral("/dangling.oxs")));
    // Links count by what they lead to: one to a file is a file, a dangling one is not. The last
    // case goes through a file as if it were a folder and must answer false instead of failing.
    const QList<std::pair<QString, bool>> cases = {
        {"file.oxs", true},   {"link.oxs", true},       {"folder.oxs", false},
        {"missing.oxs", false}, {"dangling.oxs", false}, {"file.oxs/below", false}};
    for (const auto& [name, exists] : cases) {
      QFuture<bool> answer = fileExists(root + QLatin1Char('/') + name);
      QVERIFY(waitFor(answer));
      QVERIFY2(answer.result() == exists, qPrintable(name));
    }
  }

  void writeFileBytesReplacesTheWholeFile() {
    const QString path = m_dir.filePath(QStringLiteral("bytes/chart.oxs"));
    // writeFileBytes does not create folders, as the next test shows, so the folder is made first.
    QVERIFY(waitFor(ensureDirectory(QFileInfo(path).absolutePath())));
    // The first content is longer than the second, so a write that did not drop the old bytes
    // would leave a tail of them behind "short".
    QVERIFY(waitFor(writeFileBytes(path, QByteArray(4096, 'a'))));
    QFuture<void> second = writeFileBytes(path, "short");
    QVERIFY(waitFor(second));
    QVERIFY(!failureOf(second));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("short"));
    // Nothing but the file is left in its folder.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"chart.oxs"});
  }

  void writeFileBytesIntoAMissingFolderFails() {
    QFuture<void> written = writeFileBytes(m_dir.filePath(QStringLiteral("nowhere/chart.oxs")), "x");
    QVERIFY(waitFor(written));
    // The write fails through its future and is not silently dropped, so callers have to look at
    // the outcome.
    QVERIFY(failureOf(written));
    QCOMPARE(EngineError::of(failureOf(written)).kind, ErrorKind::ioError);
  }

  void photoCopiesAreNamedByTheClock() {
    // The number becomes the whole stem and just the extension is kept from the source, with its
    // case: IMG_1.JPG turns into 1700000000123456.JPG.
    QCOMPARE(projectPhotoDest(kBase, "/pics/IMG_1.JPG", 1700000000123456),
             kBase + QStringLiteral("/velmorin/photos/1700000000123456.JPG"));
    QCOMPARE(projectPhotoDest(kBase, "/pics/scan", 7), kBase + QStringLiteral("/velmorin/photos/7"));
    // A leading dot starts a hidden name and not an extension, so nothing is added after the
    // number.
    QCOMPARE(projectPhotoDest(kBase, "/pics/.hidden", 7), kBase + QStringLiteral("/velmorin/photos/7"));
  }

  void onlyPhotosInsideThePhotosFolderAreTheApplications() {
    const QString base = m_dir.filePath(QStringLiteral("photos-base"));
    const QString photos = projectPhotosDir(base);
    const QString outside = m_dir.filePath(QStringLiteral("outside.jpg"));
    QVERIFY(QDir().mkpath(photos + QStringLiteral("/sub")));
    for (const QString& file : {photos + "/a.jpg", photos + "/sub/b.jpg", outside}) {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Both links lie inside the photos folder but lead out of it, one to a file and one to the
    // folder above everything here. The text of their paths alone would make them look like the
    // application's own.
    QVERIFY(QFile::link(outside, photos + QStringLiteral("/leads-out.jpg")));
    QVERIFY(QFile::link(m_dir.path(), photos + QStringLiteral("/up")));
    struct Case {
      QString path;
      bool owned;
    };
    // A path counts when it lies below the photos folder once dots and links are resolved. The
    // folder itself does not, however it is written, and "photosx" does not either, because
    // sharing the first letters is not lying inside. A missing file does count: the answer is
    // about the place and not about existence.
    const QList<Case> cases = {
        {photos + "/a.jpg", true},
        {photos + "/sub/b.jpg", true},
        {photos + "/sub/../a.jpg", true},
        {photos + "/missing.jpg", true},
        {photos, false},
        {photos + "/", false},
        {photos + "/sub/..", false},
        {photos + "/../photos-elsewhere/a.jpg", false},
        {photos + "/../../outside.jpg", false},
        {photos + "/leads-out.jpg", false},
        {photos + "/up/outside.jpg", false},
        {photos + "x/a.jpg", false},
        {"  ", false},
        {outside, false},
    };
    for (const Case& c : cases) QVERIFY2(isAppOwnedPhoto(base, c.path) == c.owned, qPrintable(c.path));
  }

  void removingAPhotoDeletesOnlyTheApplicationsCopy() {
    const QString base = m_dir.filePath(QStringLiteral("remove-base"));
    const QString photos = projectPhotosDir(base);
    QVERIFY(QDir().mkpath(photos));
    const QString mine = photos + QStringLiteral("/1.jpg");
    const QString theirs = m_dir.filePath(QStringLiteral("theirs.jpg"));
    for (const QString& file : {mine, theirs}) {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(theirs, photos + QStringLiteral("/2.jpg")));
    // True only if the call finished without failure and reports a deletion, so a false covers
    // refusals and errors alike.
    const auto removed = [](const QString& base, const QString& path) {
      QFuture<bool> done = removeAppOwnedPhoto(base, path);
      return waitFor(done) && !failureOf(done) && done.result();
    };
    // The link lies in the photos folder but leads to a file outside it, so neither the link's
    // target nor the link counts as the application's copy.
    QVERIFY(!removed(base, photos + QStringLiteral("/2.jpg")));
    QVERIFY(!removed(base, photos + QStringLiteral("/../../theirs.jpg")));
    QVERIFY(!removed(base, theirs));
    QVERIFY(!removed(base, photos));
    // Checked after the four refusals, since a wrong deletion through the link would show up here.
    QVERIFY(QFileInfo::exists(theirs));
    QVERIFY(removed(base, mine));
    QVERIFY(!QFileInfo::exists(mine));
    // With the file gone there is nothing left to delete, so a repeated call gives false.
    QVERIFY(!removed(base, mine));
  }
};

VELMORIN_APP_SUITE_GUILESS_MAIN("library_paths", LibraryPathsTest)
#include "library_paths_test.moc"
