// The portable project store: projects read and written as the library file
// keeps them, the revision check, damaged entries and damaged files kept as
// they were, and several processes on one library, one of them killed while
// it saves.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/portable/portable_project_store.h"
#include "app/util/json_text.h"
#include "app_test_support.h"
#include "portable_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// Fills every cell, so the text grows with the square of the side: a side of 3 gives 9 stitches, a
// side of 40 gives 1600. The cases use this in two ways, to make the library file large beside the
// journal, and to tell from the chart's width which save a stored chart came from.
QByteArray smallChart(int side, int colour = 1) {
  QByteArray body = "<fullstitches>";
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      body += "<stitch x=\"" + QByteArray::number(x) + "\" y=\"" + QByteArray::number(y) + "\" palindex=\"" +
              QByteArray::number(colour) + "\"/>";
    }
  }
  return chartText(side, side, body + "</fullstitches>");
}

// The revision here is the one the project will have once stored. The call to save names the
// revision it replaces as well, so a normal step is save(project(id, n), n - 1), and a project not
// stored yet replaces revision 0.
PortableProject project(const QString& id, qint64 revision, const QByteArray& oxs = smallChart(2)) {
  PortableProject p{id, oxs, revision, ProjectTime::now(), {}};
  return p;
}

// A file that is missing or cannot be opened gives the same empty bytes as an empty one, so cases
// that care whether a file is there ask QFile::exists instead.
QByteArray storeFileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes over the file in place and does not create its folder, so a case that writes before the
// store has saved anything calls mkpath first. The bytes reach the disk file when the QFile goes
// out of scope and closes.
void writeAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// Replaces the file as another process does: a new file under the name.
void replaceAll(const QString& path, const QByteArray& bytes) {
  // The new file lies in the same folder as its target, so the rename stays within one file system
  // and swaps the name in one step: a reader opens the old file or the new one, not a half-written
  // one.
  writeAll(path + QStringLiteral(".new"), bytes);
  // The system's rename is used because it replaces an existing target, where QFile::rename
  // refuses to when a file of that name exists.
  QVERIFY(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), QFile::encodeName(path).constData()) == 0);
}

// Waits for a store operation and hands back its value. If the operation failed, result() throws
// its exception here, so a case that expects a refusal uses failure() instead. A wait that does
// not end stops the whole program, as there is no value to return.
template <class T>
T finished(const QFuture<T>& future) {
  if (!waitFor(future)) qFatal("store operation did not finish");
  return future.result();
}

// The message of the failure a store future ends with (empty when it succeeds).
template <class T>
QString failure(const QFuture<T>& future) {
  // Turns the outcome into text that can be compared in one line, without a try block in the case.
  // The cases below expect the text "<no error>" from an operation that succeeded.
  if (!waitFor(future)) qFatal("store operation did not finish");
  return describe(failureOf(future));
}

// Keeps the order load() gave, which is newest first. Cases whose projects are saved within
// moments of each other sort the list before comparing it.
QStringList idsOf(const PortableLibrary& library) {
  QStringList ids;
  for (const PortableProject& p : library.projects) ids << p.id;
  return ids;
}

// A project object as written, with one field's value replaced.
QByteArray entryWith(const QByteArray& key, const QByteArray& value) {
  // Builds the text by hand rather than through toJson(), so that fields can be given values the
  // store itself would not write. A key that matches no field, as in entryWith("", ""), gives the
  // plain valid entry.
  QByteArray oxs;
  // The chart is XML full of quotes and has to be escaped before it can stand as a JSON string.
  // The other values in the list are already written as JSON.
  appendJsonStringUtf8(oxs, smallChart(1));
  QList<std::pair<QByteArray, QByteArray>> fields{{"id", "\"e\""},
                                                  {"oxs", oxs},
                                                  {"revision", "1"},
                                                  {"updatedAt", "\"2024-03-05T14:07:09.123456\""},
                                                  {"settings", "{}"}};
  QByteArray out = "{";
  for (const auto& [name, written] : fields) {
    // A null value leaves the field out, while an empty but non-null one would be written as it
    // is. QByteArray() is null and "" is not, so the two cannot be swapped in the tables below.
    if (name == key && value.isNull()) continue;
    // The opening brace makes the size 1, so the comma appears only once a field has been written.
    // This also holds when the first field, the id, is the one left out.
    if (out.size() > 1) out += ',';
    out += '"' + name + "\":" + (name == key ? value : written);
  }
  return out + "}";
}

// Child roles: the store used from other processes.

// The limits a child is told to use: "journal" sends every save into a
// library file of several projects to the journal, "fold" also folds it
// after every save of a second project.
PortableStoreLimits childLimits(const QString& word) {
  // The two words differ only in the second limit: 2 to the power of 40 is far beyond what these
  // tests write, so no save reaches it, while 1 is reached at once. The 1 is widened to 64 bits
  // before the shift, since shifting a 32-bit int by 40 is undefined. Another word, or none, gives
  // the default limits.
  if (word == u"journal") return PortableStoreLimits{1, qint64(1) << 40};
  if (word == u"fold") return PortableStoreLimits{1, 1};
  return PortableStoreLimits{};
}

// Saves project <id> again and again with a chart that grows with its
// revision, printing "saving <revision>" before each save.
int saveForever(const QStringList& arguments) {
  // The arguments are the library path, the project id and the word for the limits.
  // QStringList::value gives an empty string for one that was not passed, which childLimits takes
  // as the default.
  PortableProjectStore store(arguments.value(0), childLimits(arguments.value(2)));
  const QString id = arguments.value(1);
  QTextStream out(stdout);
  for (qint64 revision = 1;; ++revision) {
    // Qt::endl flushes, so the parent can read the number before the save begins. Were the line
    // held in a buffer, the parent would count too few saves, and its check of the stored revision
    // against the last number read would fail.
    out << "saving " << revision << Qt::endl;
    // The side follows from the revision alone, so the parent can work it out again: revision 1
    // gives 9, revision 23 gives 31, and revision 24 starts over at 8. A chart of one revision
    // stored under the number of another would show.
    QFuture<QStringList> saved = store.save(project(id, revision, smallChart(int(8 + revision % 24))), revision - 1);
    saved.waitForFinished();
    if (saved.isCanceled()) return 1;
  }
}
VELMORIN_PORTABLE_CHILD_ROLE("save-forever", saveForever)

// Saves projects <prefix>-0 … -2 new, then each once more at revision 2.
int saveSome(const QStringList& arguments) {
  // Any refused save throws out of result() and ends the child with 1. The message goes to the
  // error channel, which startChild forwards to the output of the test itself.
  PortableProjectStore store(arguments.value(0), childLimits(arguments.value(2)));
  const QString prefix = arguments.value(1);
  try {
    // The number follows the prefix directly, so the prefix "theirs-" gives theirs-0 to theirs-2.
    // Waiting for each result before asking for the next save leaves room for the saves of other
    // processes to come in between.
    for (int i = 0; i < 3; ++i) store.save(project(prefix + QString::number(i), 1), 0).result();
    // Replacing revision 1 is accepted only if the first round is still stored. A project wiped
    // out by another process writing the library would therefore show as a refusal here, not only
    // as a wrong count at the end.
    for (int i = 0; i < 3; ++i) store.save(project(prefix + QString::number(i), 2, smallChart(3)), 1).result();
  } catch (const std::exception& error) {
    QTextStream(stderr) << error.what() << Qt::endl;
    return 1;
  }
  return 0;
}
VELMORIN_PORTABLE_CHILD_ROLE("save-some", saveSome)

// Saves projects <id>-a and <id>-b in turn, again and again, each with a
// chart that grows with its revision, printing "saving <n>" before the n-th
// save; with "fold" every save of the second is followed by a fold.
int saveTwoForever(const QStringList& arguments) {
  // The parent relies on the numbering: even n saves the first project and odd n the second, and
  // each pair of saves shares one revision. Changing the order here means changing the sums in
  // aFoldKilledMidwayLosesNothing.
  PortableProjectStore store(arguments.value(0), childLimits(arguments.value(2)));
  const QString id = arguments.value(1);
  // Three projects that are never saved again keep the journal small
  // beside the library file.
  for (int i = 0; i < 3; ++i) store.save(project(id + QStringLiteral("-still%1").arg(i), 1, smallChart(12)), 0).waitForFinished();
  QTextStream out(stdout);
  for (qint64 n = 0;; ++n) {
    // n = 0 and n = 1 give revision 1 of the two projects, n = 2 and n = 3 give revision 2, and so
    // on.
    const qint64 revision = n / 2 + 1;
    out << "saving " << n << Qt::endl;
    const QString which = id + (n % 2 == 0 ? QStringLiteral("-a") : QStringLiteral("-b"));
    // The side runs from 2 to 10, below the 12 of the projects that stay still: revision 1 gives
    // 3, revision 8 gives 10 and revision 9 gives 2. The parent works out the same number from the
    // revision it finds.
    QFuture<QStringList> saved = store.save(project(which, revision, smallChart(int(2 + revision % 9))), revision - 1);
    saved.waitForFinished();
    if (saved.isCanceled()) return 1;
  }
}
VELMORIN_PORTABLE_CHILD_ROLE("save-two-forever", saveTwoForever)

// Saves three projects <prefix>-still0 … 2 that make the library file
// large, then asks for saves of <prefix>-a and <prefix>-b and ends at once,
// without waiting for them: it returns from main ("return", the application
// object destroyed) or calls std::exit ("exit"). With "fold" the second save
// asks for the journal to be folded.
int saveAndLeave(const QStringList& arguments) {
  // The fourth argument chooses the ending. Everything before it is the same for both, so a
  // difference in what is stored can only come from how the process ends.
  PortableProjectStore store(arguments.value(0), childLimits(arguments.value(2)));
  const QString prefix = arguments.value(1);
  for (int i = 0; i < 3; ++i) {
    // These three are waited for, so the library file is on disk before the two saves that are
    // meant to be still under way when the process ends.
    store.save(project(prefix + QStringLiteral("still%1").arg(i), 1, smallChart(12)), 0).waitForFinished();
  }
  // The returned futures are dropped on purpose. Destroying a QFuture neither waits for the work
  // nor cancels it, so the two saves are left to whatever the store does at the end of the
  // process.
  store.save(project(prefix + QStringLiteral("a"), 1, smallChart(3)), 0);
  store.save(project(prefix + QStringLiteral("b"), 1, smallChart(4)), 0);
  // std::exit does not unwind the stack: local objects such as the store here, and the application
  // object if it lives in main, are not destroyed, while static objects are. Returning destroys
  // the local ones first, so the two endings take the process down in different orders.
  if (arguments.value(3) == u"exit") std::exit(0);
  return 0;
}
VELMORIN_PORTABLE_CHILD_ROLE("save-and-leave", saveAndLeave)

QProcess* startChild(const QString& role, const QStringList& arguments, QObject* parent) {
  // Starts this test program again with the role named in an environment variable and returns
  // without waiting for it. The parent object owns the process, so a case has to wait for the
  // child itself before it looks at the files.
  auto* child = new QProcess(parent);
  // The variable is added to a copy of the current environment, so the child keeps the settings,
  // such as search paths, that the test program was started with.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("VELMORIN_TEST_CHILD"), role);
  child->setProcessEnvironment(environment);
  // Only the error channel is passed through. Standard output stays with the QProcess, because the
  // parent reads the "saving" lines from it.
  child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The child runs this same suite of the test program.
  child->start(QCoreApplication::applicationFilePath(), QStringList{QString::fromUtf8(runningAppSuite())} + arguments);
  return child;
}

}  // namespace

// Each case gets a library path of its own from init(). Requests go through short-lived store
// objects, yet the cases count on requests for the same path running in the order asked, whichever
// object they came through. What a case expects is checked both through load() and in the raw
// bytes of the files.
class PortableProjectStoreTest : public QObject {
  Q_OBJECT

 private:
  // One temporary folder serves the whole suite and is removed with this object. The folders of
  // the cases lie inside it, so the files of one case stay there while the next ones run.
  QTemporaryDir m_dir;
  QString m_path;

  // Returned by value and usually gone at the end of the statement. The futures it hands out are
  // used after that, so an operation must not depend on the object that asked for it.
  PortableProjectStore store() const { return PortableProjectStore(m_path); }
  // The journal lies beside the library file, under its full name with an ending added:
  // library.json.journal.
  QString journalPath() const { return m_path + QStringLiteral(".journal"); }

  // The state of a library file as its journal names it: its size and the
  // digest of its entries' ids, revisions and sizes.
  struct Written {
    // The id as UTF-8 bytes, and the size as the length of the entry's JSON text, without the
    // commas and brackets around it.
    QByteArray id;
    qint64 revision;
    qsizetype size;
  };
  // Has to match what the store works out, byte for byte, or the handwritten journals below would
  // be taken for those of another library. The order of the entries counts, and bytes is the size
  // of the whole file with its brackets and commas.
  static QByteArray stateJson(const QList<Written>& entries, qsizetype bytes) {
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const Written& entry : entries) {
      digest.addData(entry.id);
      // A zero byte ends the id, so it cannot run into the number after it. The length is given
      // because "\0" read as an ordinary C string would be empty.
      digest.addData(QByteArrayView("\0", 1));
      // An entry "a" at revision 1 with 200 bytes adds the letter a, a zero byte, the text "1 200"
      // and a line end.
      digest.addData(QByteArray::number(entry.revision) + ' ' + QByteArray::number(entry.size) + '\n');
    }
    return "{\"bytes\":" + QByteArray::number(bytes) + ",\"digest\":\"" + digest.result().toHex() + "\"}";
  }

 private slots:
  void init() {
    // Runs before each case and each data row. It only chooses the path and does not create the
    // folder, so the cases that start with a plain save also show that the store creates it.
    QVERIFY(m_dir.isValid());
    // A library of its own for each case and row.
    m_path = m_dir.filePath(QStringLiteral("%1-%2/library.json")
                                .arg(QString::fromUtf8(QTest::currentTestFunction()),
                                     QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
  }

  void projectRoundTripsThroughTheFile() {
    // The id has the form newPortableProjectId() gives. Its first part matches the save time set
    // below: 1709647629 seconds after the start of 1970 is 14:07:09 on 5 March 2024 in UTC,
    // followed by 123456 microseconds.
    PortableProject saved = project(QStringLiteral("1709647629123456-42"), 1, smallChart(3));
    // The quotes and the line end have to be escaped in the file and come back as they were.
    saved.settings.insert(portable_settings::notes, QStringLiteral("Start \"top\" left\n"));
    saved.settings.insert(portable_settings::grid, false);
    saved.updatedAt = *ProjectTime::fromIso(u"2024-03-05T14:07:09.123456");
    // The value of a save is a list of notes for the user. Empty means that it was stored and
    // there was nothing to report.
    QVERIFY(finished(store().save(saved, 0)).isEmpty());

    const QByteArray file = storeFileBytes(m_path);
    // Fixes the exact text and the order of the fields, not only their values. The settings come
    // out as grid before notes, although notes was put in first.
    QVERIFY(file.startsWith("[{\"id\":\"1709647629123456-42\",\"oxs\":\"<?xml version=\\\"1.0\\\""));
    QVERIFY(file.endsWith(",\"revision\":1,\"updatedAt\":\"2024-03-05T14:07:09.123456\","
                          "\"settings\":{\"grid\":false,\"notes\":\"Start \\\"top\\\" left\\n\"}}]"));
    // Line ends inside the chart or the notes are written as escapes, so the whole library is a
    // single line.
    QVERIFY(!file.contains('\n'));
    QVERIFY(!QFile::exists(m_path + QStringLiteral(".tmp")));

    const PortableLibrary library = finished(store().load());
    QCOMPARE(library.problems, QStringList());
    QCOMPARE(library.projects.size(), 1);
    const PortableProject& read = library.projects.front();
    QCOMPARE(read.id, saved.id);
    QCOMPARE(read.oxs, saved.oxs);
    QCOMPARE(read.revision, 1);
    QCOMPARE(read.updatedAt, saved.updatedAt);
    QCOMPARE(read.settings, saved.settings);
  }

  // An empty text in the second column means that the entry is accepted. Each row changes one
  // field of an otherwise valid entry, so a refusal can only come from that field.
  void projectObjectsAreCheckedAsTheyAreWritten_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("expected");
    QTest::newRow("as written") << entryWith("", "") << QString();
    QTest::newRow("no settings") << entryWith("settings", QByteArray()) << QString();
    QTest::newRow("null settings") << entryWith("settings", "null") << QString();
    QTest::newRow("time with a zone") << entryWith("updatedAt", "\"2024-03-05T14:07:09Z\"") << QString();
    QTest::newRow("negative revision") << entryWith("revision", "-1") << "Invalid project backup.";
    QTest::newRow("fractional revision") << entryWith("revision", "1.5") << "Invalid project backup.";
    // Equal to 1 as a number, yet refused: a revision has to be written as a whole number, without
    // a fraction.
    QTest::newRow("revision written 1.0") << entryWith("revision", "1.0") << "Invalid project backup.";
    QTest::newRow("revision as text") << entryWith("revision", "\"1\"") << "Invalid project backup.";
    QTest::newRow("empty id") << entryWith("id", "\"\"") << "Invalid project backup.";
    QTest::newRow("numeric updatedAt") << entryWith("updatedAt", "20240305") << "Invalid project backup.";
    QTest::newRow("settings a list") << entryWith("settings", "[]") << "Invalid project backup.";
    QTest::newRow("no oxs") << entryWith("oxs", QByteArray()) << "Invalid project backup.";
    QTest::newRow("not a chart") << entryWith("oxs", R"("<notachart/>")") << "This file is not an OXS chart.";
    QTest::newRow("not a date") << entryWith("updatedAt", "\"yesterday\"")
                                << "A project has a save time that is not a date.";
    // Has the form of a date, but February has no 30th day, so looking at the form alone would let
    // it through.
    QTest::newRow("no such day") << entryWith("updatedAt", "\"2024-02-30T10:00:00\"")
                                 << "A project has a save time that is not a date.";
  }
  void projectObjectsAreCheckedAsTheyAreWritten() {
    QFETCH(QByteArray, entry);
    QFETCH(QString, expected);
    QCOMPARE(refusal([&] { PortableProject::fromJson(entry); }), expected);
  }

  void missingSettingsAreWrittenBackEmpty() {
    const PortableProject read = PortableProject::fromJson(entryWith("settings", QByteArray()));
    QVERIFY(read.settings.isEmpty());
    // An entry without settings does not come back byte for byte. It gains the empty object as its
    // last field when it is written again.
    QVERIFY(read.toJson().endsWith(",\"settings\":{}}"));
  }

  void textStartingWithU_FEFFReadsBackUnchanged() {
    // A string starting with U+FEFF, raw or escaped, keeps it through every
    // read and write (Qt's UTF-8 and JSON readers drop one as a byte-order mark).
    const QString bom(QChar(0xFEFF));
    // The three bytes of U+FEFF in UTF-8. Two of them are put at the start of the id and the
    // notes, so a reader that drops one leaves a string that still starts with a mark but is one
    // character short.
    const QByteArray raw = "\xEF\xBB\xBF";
    QByteArray entry = entryWith("id", "\"" + raw + raw + "e\"");
    // Covers a value with raw marks and a key with an escaped one. A JSON escape takes exactly
    // four hex digits, so the k after feff is a letter of the key and not part of the escape.
    entry.replace("\"settings\":{}", "\"settings\":{\"notes\":\"" + raw + raw + "n\",\"\\ufeffk\":1}");
    PortableProject read = PortableProject::fromJson(entry);
    // The first round checks what was read from the handwritten text, the second what was read
    // from the store's own toJson(), so a mark lost in writing shows as well.
    for (int round = 0; round < 2; ++round) {
      QCOMPARE(read.id, bom + bom + QStringLiteral("e"));
      QCOMPARE(read.settings.value(portable_settings::notes).toString(), bom + bom + QStringLiteral("n"));
      QCOMPARE(read.settings.value(bom + QStringLiteral("k")).toInt(), 1);
      read = PortableProject::fromJson(read.toJson());
    }
  }

  void timesKeepTheirMicroseconds() {
    const ProjectTime time = *ProjectTime::fromIso(u"2024-03-05T14:07:09.123456");
    QCOMPARE(time.toIso(), QStringLiteral("2024-03-05T14:07:09.123456"));
    // Six digits are expected only where there is something below the millisecond: .120 stays at
    // three digits, and a time without seconds gains ":00.000". A space between date and time is
    // read like the T.
    QCOMPARE(ProjectTime::fromIso(u"2024-03-05T14:07:09.120")->toIso(), QStringLiteral("2024-03-05T14:07:09.120"));
    QCOMPARE(ProjectTime::fromIso(u"2024-03-05 14:07")->toIso(), QStringLiteral("2024-03-05T14:07:00.000"));
  }

  void projectIdsAreTimeAndRandomNumber() {
    const QRegularExpression form(QStringLiteral(R"(^\d{16}-(\d{1,10})$)"));
    const QString first = newPortableProjectId();
    const QRegularExpressionMatch match = form.match(first);
    QVERIFY2(match.hasMatch(), qPrintable(first));
    // The limit of 2 to the power of 30 is 1073741824, a number of ten digits, which is why the
    // pattern allows one to ten. Two ids made in the same microsecond differ by this part.
    QVERIFY(match.captured(1).toLongLong() < (1LL << 30));
    QVERIFY(newPortableProjectId() != first);
  }

  void aSaveOverAChangedProjectIsRefused() {
    QVERIFY(finished(store().save(project(QStringLiteral("a"), 1), 0)).isEmpty());
    const QByteArray before = storeFileBytes(m_path);
    // Asks to store the project as new while revision 1 is already there, as an editor would that
    // did not know of the stored copy.
    const QString refused = failure(store().save(project(QStringLiteral("a"), 1, smallChart(4)), 0));
    QCOMPARE(refused, QStringLiteral("The saved project changed. Reopen it before saving."));
    QCOMPARE(storeFileBytes(m_path), before);
    try {
      // The number being saved does not matter, only the one it claims to replace: 3 is not the
      // stored 1. The exception is caught by its type here because its reason is checked, not its
      // text.
      store().save(project(QStringLiteral("a"), 5), 3).result();
      QFAIL("a save over another revision was accepted");
    } catch (const PortableStoreError& error) {
      QCOMPARE(error.reason(), PortableStoreError::Reason::projectChanged);
    }
  }

  void aSaveReplacesItsProjectInPlaceAndCopiesTheOthers() {
    for (const char* id : {"a", "b", "c"}) QVERIFY(finished(store().save(project(QString::fromLatin1(id), 1), 0)).isEmpty());
    QVERIFY(finished(store().save(project(QStringLiteral("b"), 2), 1)).isEmpty());
    const QByteArray before = storeFileBytes(m_path);
    // The elements are views into the bytes they were parsed from, so the file's contents are kept
    // in a named variable for as long as the elements are used.
    const auto elementsBefore = *jsonArrayElements(before);
    QVERIFY(finished(store().save(project(QStringLiteral("b"), 3, smallChart(5)), 2)).isEmpty());
    const QByteArray after = storeFileBytes(m_path);
    const auto elementsAfter = *jsonArrayElements(after);
    QCOMPARE(elementsAfter.size(), 3u);
    // Compared as bytes, not as projects: the entries beside the saved one have to be copied as
    // they stand, not read and written anew.
    QCOMPARE(elementsAfter[0], elementsBefore[0]);
    QCOMPARE(elementsAfter[2], elementsBefore[2]);
    QCOMPARE(PortableProject::fromJson(elementsAfter[1]).revision, 3);
  }

  void loadGivesTheNewestFirst() {
    // The times are neither in the order of saving nor in the reverse of it, so load() cannot pass
    // by keeping or turning round the order of the file. 12:00 belongs to project 1, 11:00 to 2
    // and 10:00 to 0.
    const char* times[] = {"2024-03-05T10:00:00", "2024-03-05T12:00:00", "2024-03-05T11:00:00"};
    for (int i = 0; i < 3; ++i) {
      PortableProject p = project(QString::number(i), 1);
      p.updatedAt = *ProjectTime::fromIso(QString::fromLatin1(times[i]));
      QVERIFY(finished(store().save(p, 0)).isEmpty());
    }
    QCOMPARE(idsOf(finished(store().load())), (QStringList{"1", "2", "0"}));
  }

  void changesRunInTheOrderAskedAndAFailureStopsOnlyItself() {
    // All four requests are made before any is waited for. The third can replace revision 1 only
    // if the second has run before it, and the first is refused only if the second has not.
    QFuture<QStringList> first = store().save(project(QStringLiteral("x"), 2), 1);  // refused: nothing stored
    QFuture<QStringList> second = store().save(project(QStringLiteral("x"), 1), 0);
    QFuture<QStringList> third = store().save(project(QStringLiteral("x"), 2), 1);
    // Removing an id that is not stored counts as a success.
    QFuture<QStringList> removed = store().remove(QStringLiteral("nothing"));
    QCOMPARE(failure(first), QStringLiteral("The saved project changed. Reopen it before saving."));
    QCOMPARE(failure(second), QStringLiteral("<no error>"));
    QCOMPARE(failure(third), QStringLiteral("<no error>"));
    QCOMPARE(failure(removed), QStringLiteral("<no error>"));
    const PortableLibrary library = finished(store().load());
    QCOMPARE(library.projects.size(), 1);
    QCOMPARE(library.projects.front().revision, 2);
  }

  void aDamagedEntryIsSkippedAndKeptWhileTheOthersChange() {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QByteArray good = project(QStringLiteral("good"), 1).toJson();
    // Valid JSON around a chart that is refused, so the fault lies in the project and not in the
    // file as a whole. The other two entries fail earlier, one for want of an id and one for not
    // being an object.
    const QByteArray brokenChart =
        entryWith("oxs", "\"<chart><properties chartwidth=\\\"0\\\" chartheight=\\\"1\\\"/></chart>\"");
    const QByteArray noId = entryWith("id", QByteArray());
    const QByteArray notAnObject = "[1,2]";
    // The spaces round one comma are there on purpose: they lie between two elements and must not
    // be taken as part of either.
    writeAll(m_path, "[" + good + "," + brokenChart + " , " + noId + "," + notAnObject + "]");

    PortableLibrary library = finished(store().load());
    QCOMPARE(idsOf(library), QStringList{"good"});
    QCOMPARE(library.problems.size(), 3);
    QVERIFY(library.problems.front().endsWith(QStringLiteral("could not be read and was left as it is: Chart dimensions "
                                                             "must be between 1 and 8192.")));

    // Save, restore and remove each change the library once, so all three ways of changing it are
    // shown to carry the damaged entries along.
    QVERIFY(finished(store().save(project(QStringLiteral("good"), 2), 1)).isEmpty());
    QVERIFY(finished(store().restore({project(QStringLiteral("restored"), 1)})).isEmpty());
    QVERIFY(finished(store().remove(QStringLiteral("good"))).isEmpty());
    const QByteArray file = storeFileBytes(m_path);
    const auto elements = *jsonArrayElements(file);
    // The three damaged entries in their old order, then the restored project. The good one, which
    // stood first, has been removed.
    QCOMPARE(elements.size(), 4u);
    QCOMPARE(elements[0], QByteArrayView(brokenChart));
    QCOMPARE(elements[1], QByteArrayView(noId));
    QCOMPARE(elements[2], QByteArrayView(notAnObject));
    library = finished(store().load());
    QCOMPARE(idsOf(library), QStringList{"restored"});
    QCOMPARE(library.problems.size(), 3);
  }

  void aLibraryFileThatDoesNotParseIsKeptAside() {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // The closing bracket is missing. The one project inside is whole, but the file is not taken
    // apart to save it: the library comes back empty and the file is kept.
    const QByteArray damaged = "[" + project(QStringLiteral("lost"), 1).toJson();  // cut short
    writeAll(m_path, damaged);
    const PortableLibrary library = finished(store().load());
    QVERIFY(library.projects.isEmpty());
    QCOMPARE(library.problems.size(), 1);
    QVERIFY2(library.problems.front().startsWith(QStringLiteral("Your portable library file could not be read. It was "
                                                                "kept as library-damaged-")),
             qPrintable(library.problems.front()));
    // Reading alone moves the damaged file away, so the next change starts from an empty library
    // instead of writing over it.
    QVERIFY(!QFile::exists(m_path));
    const QStringList kept = QDir(QFileInfo(m_path).absolutePath())
                                 .entryList({QStringLiteral("library-damaged-*.json")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    const QString keptPath = QFileInfo(m_path).absolutePath() + QLatin1Char('/') + kept.front();
    QCOMPARE(storeFileBytes(keptPath), damaged);

    // A second damaged file takes another name; a save in the meantime
    // keeps the editor's project.
    writeAll(m_path, "{\"not\":\"an array\"}");
    // Revision 3 is not stored anywhere, which would normally be a refusal, as in
    // changesRunInTheOrderAskedAndAFailureStopsOnlyItself. It is accepted because this same save
    // found the library damaged and put it aside, and the one note says so.
    const QStringList notes = finished(store().save(project(QStringLiteral("open"), 4), 3));
    QCOMPARE(notes.size(), 1);
    QCOMPARE(idsOf(finished(store().load())), QStringList{"open"});
    QCOMPARE(QDir(QFileInfo(m_path).absolutePath()).entryList({QStringLiteral("library-damaged-*.json")}).size(), 2);
    QCOMPARE(storeFileBytes(keptPath), damaged);
  }

  void aTemporaryFileLeftBehindIsNeverRead() {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // Stands for a save that stopped halfway. The rest of the case shows that it is not read as a
    // library, and that it does not stop the next save, after which it is gone.
    writeAll(m_path + QStringLiteral(".tmp"), "[{\"half");
    QVERIFY(finished(store().load()).projects.isEmpty());
    QVERIFY(finished(store().save(project(QStringLiteral("a"), 1), 0)).isEmpty());
    QVERIFY(!QFile::exists(m_path + QStringLiteral(".tmp")));
    QCOMPARE(finished(store().load()).projects.size(), 1);
  }

  void aLockFolderOpenToOthersRefusesEveryChange() {
    const QString locks = QFileInfo(m_path).absolutePath() + QStringLiteral("/locks");
    QVERIFY(QDir().mkpath(locks));
    // The rights are set after the folder is made, so the result does not depend on the umask the
    // tests run under.
    QVERIFY(QFile::setPermissions(locks, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                             QFile::WriteOther | QFile::ExeOther));
    const QString refused = failure(store().save(project(QStringLiteral("a"), 1), 0));
    QVERIFY2(refused.startsWith(QStringLiteral("Your portable library cannot be used safely, so nothing was changed.")),
             qPrintable(refused));
    QVERIFY(refused.contains(QStringLiteral("is open to other users")));
    // The refusal comes before anything is written, so not even an empty library file appears.
    QVERIFY(!QFile::exists(m_path));
  }

  void changesOfAnotherProcessAreSeen() {
    QVERIFY(finished(store().save(project(QStringLiteral("mine"), 1), 0)).isEmpty());
    QProcess* child = startChild(QStringLiteral("save-some"), {m_path, QStringLiteral("theirs-")}, this);
    QVERIFY(child->waitForFinished(30000));
    QCOMPARE(child->exitCode(), 0);
    // This process knew the file before the child rewrote it.
    QVERIFY(finished(store().save(project(QStringLiteral("mine"), 2), 1)).isEmpty());
    // The project of this process and the three of the child. A save that started from what this
    // process remembered would have written the child's three away.
    QCOMPARE(finished(store().load()).projects.size(), 4);
  }

  void eightProcessesSavingTogetherLoseNothing_data() {
    QTest::addColumn<QString>("limits");
    QTest::newRow("library file rewritten") << QString();
    QTest::newRow("into the journal") << "journal";
    QTest::newRow("journal folded") << "fold";
  }
  void eightProcessesSavingTogetherLoseNothing() {
    QFETCH(QString, limits);
    QList<QProcess*> children;
    for (int i = 0; i < 8; ++i) {
      // All eight are started before any is waited for, so that their saves overlap. Each has a
      // prefix of its own, which makes every refusal an error and not a rightful conflict.
      children << startChild(QStringLiteral("save-some"), {m_path, QStringLiteral("p%1-").arg(i), limits}, this);
    }
    for (QProcess* child : children) {
      QVERIFY(child->waitForFinished(60000));
      QCOMPARE(child->exitStatus(), QProcess::NormalExit);
      QCOMPARE(child->exitCode(), 0);
    }
    const PortableLibrary library = finished(store().load());
    QCOMPARE(library.problems, QStringList());
    // Eight children with three projects each. Together with revision 2 for all of them, this
    // shows that no save was lost to another process writing the same file.
    QCOMPARE(library.projects.size(), 24);
    for (const PortableProject& p : library.projects) QCOMPARE(p.revision, 2);
  }

  // There is no row for the journal alone, because the case reads only the library file, where
  // saves that stay in the journal would not show.
  void aProcessEndingFinishesTheSavesItAskedFor_data() {
    QTest::addColumn<QString>("limits");
    QTest::addColumn<QString>("ending");
    QTest::newRow("library file rewritten, main returns") << QString() << "return";
    QTest::newRow("library file rewritten, exit") << QString() << "exit";
    QTest::newRow("journal folded, main returns") << "fold" << "return";
    QTest::newRow("journal folded, exit") << "fold" << "exit";
  }
  void aProcessEndingFinishesTheSavesItAskedFor() {
    // The child ends while its last saves (and the fold they ask for) are
    // still queued: none of them is lost or cut off halfway.
    QFETCH(QString, limits);
    QFETCH(QString, ending);
    QProcess* child = startChild(QStringLiteral("save-and-leave"), {m_path, QStringLiteral("e-"), limits, ending}, this);
    QVERIFY(child->waitForFinished(60000));
    QCOMPARE(child->exitStatus(), QProcess::NormalExit);
    QCOMPARE(child->exitCode(), 0);
    // Read from the files alone: what this process knows plays no part.
    const QByteArray file = storeFileBytes(m_path);
    const auto elements = *jsonArrayElements(file);
    // Three projects that were waited for and two that were not. The journal has to be gone as
    // well: with "fold" its contents must have reached the library file before the process ended.
    QCOMPARE(elements.size(), 5u);
    QVERIFY(!QFile::exists(journalPath()));
    QStringList ids;
    for (const QByteArrayView element : elements) {
      const PortableProject p = PortableProject::fromJson(element);
      QCOMPARE(p.revision, 1);
      ids << p.id;
    }
    // Also fixes the order: the two last saves stand behind the others in the order they were
    // asked for.
    QCOMPARE(ids, (QStringList{"e-still0", "e-still1", "e-still2", "e-a", "e-b"}));
  }

  void aSaveKilledMidwayLeavesTheOldOrTheNewFile_data() {
    QTest::addColumn<QString>("limits");
    QTest::newRow("library file rewritten") << QString();
    QTest::newRow("into the journal") << "journal";
  }
  void aSaveKilledMidwayLeavesTheOldOrTheNewFile() {
    QFETCH(QString, limits);
    // Killed at a different save each time: the file is always one the
    // child wrote whole, at the revision it was saving or the one before.
    for (const int killAt : {1, 2, 3, 5, 8}) {
      // Two charts of 1600 stitches each stand against a child's chart of at most 31 by 31, that
      // is 961. They are put back in every round, because the end of the round deletes the files.
      if (!limits.isEmpty()) {
        // Projects never saved again make the library file large enough
        // for the journal.
        QVERIFY(finished(store().restore({project(QStringLiteral("s1"), 1, smallChart(40)),
                                          project(QStringLiteral("s2"), 1, smallChart(40))}))
                    .isEmpty());
      }
      QProcess* child = startChild(QStringLiteral("save-forever"), {m_path, QStringLiteral("k"), limits}, this);
      QVERIFY(child->waitForStarted());
      qint64 saving = 0;
      QByteArray line;
      while (saving < killAt) {
        // Waits only when no whole line is there yet. A line may have come in together with an
        // earlier one, and waiting for new data then could run into the time limit.
        if (!child->canReadLine()) QVERIFY(child->waitForReadyRead(30000));
        while (child->canReadLine() && saving < killAt) {
          line = child->readLine().trimmed();
          // "saving " is seven characters long, so the rest of the line is the number. The inner
          // loop stops at killAt and leaves later lines unread until the child is dead.
          saving = line.mid(7).toLongLong();
        }
      }
      ::kill(pid_t(child->processId()), SIGKILL);
      QVERIFY(child->waitForFinished(30000));
      // QProcess reports an end by signal as a crash. A normal exit would mean that the child had
      // stopped by itself after a failed save, before the signal reached it.
      QCOMPARE(child->exitStatus(), QProcess::CrashExit);
      // It may have gone on to later saves before the signal landed.
      while (child->canReadLine()) saving = child->readLine().trimmed().mid(7).toLongLong();

      const PortableLibrary library = finished(store().load());
      QCOMPARE(library.problems, QStringList());
      const auto saved = std::find_if(library.projects.begin(), library.projects.end(),
                                      [](const PortableProject& p) { return p.id == u"k"; });
      if (saved == library.projects.end()) {
        // No project "k" at all is right only while its very first save was under way. Once
        // "saving 2" has been printed, revision 1 must be stored.
        QVERIFY(saving <= 1);  // killed before the first save ended
      } else {
        const qint64 revision = saved->revision;
        // The number is printed before the save, so with 5 as the last number read, revision 4 is
        // finished and 5 may or may not be.
        QVERIFY2(revision == saving || revision == saving - 1, qPrintable(QString::number(revision)));
        // Ties the chart to the revision beside it: revision 5 has to come with a width of 13.
        QCOMPARE(PortableChart::fromOxsUtf8(saved->oxs).width(), int(8 + revision % 24));
      }
      QCOMPARE(library.projects.size(), (limits.isEmpty() ? 0 : 2) + (saved == library.projects.end() ? 0 : 1));
      // Every save of the child went to the journal.
      if (!limits.isEmpty() && saving >= 2) QVERIFY(QFile::exists(journalPath()));
      // Files put aside as damaged have names of this form. One of them would mean that the kill
      // had left something the next reading could not use.
      QVERIFY(QDir(QFileInfo(m_path).absolutePath()).entryList({QStringLiteral("library-*.json")}).isEmpty());
      // The journal is deleted with the library file it belongs to. The next child starts again at
      // revision 1 replacing 0, which would be refused if project "k" were still stored.
      QFile::remove(m_path);
      QFile::remove(journalPath());
    }
  }

  void aFoldKilledMidwayLosesNothing() {
    // The child saves two projects in turn, folding the journal into the
    // library file after each save of the second: killed anywhere, each
    // project is at the revision being saved or the one before, and
    // nothing is left over that the next reading reports.
    for (const int killAt : {2, 3, 4, 7, 12, 21}) {
      QProcess* child = startChild(QStringLiteral("save-two-forever"), {m_path, QStringLiteral("f"), QStringLiteral("fold")},
                                   this);
      QVERIFY(child->waitForStarted());
      // The numbers start at 0 here, so "nothing read yet" has to be something below that.
      qint64 saving = -1;
      while (saving < killAt) {
        if (!child->canReadLine()) QVERIFY(child->waitForReadyRead(30000));
        while (child->canReadLine() && saving < killAt) saving = child->readLine().trimmed().mid(7).toLongLong();
      }
      ::kill(pid_t(child->processId()), SIGKILL);
      QVERIFY(child->waitForFinished(30000));
      while (child->canReadLine()) saving = child->readLine().trimmed().mid(7).toLongLong();

      const PortableLibrary library = finished(store().load());
      QCOMPARE(library.problems, QStringList());
      // The three projects that stay still and the two saved in turn. None of the five may be
      // missing, wherever the fold was cut off.
      QCOMPARE(library.projects.size(), 5);
      for (const PortableProject& p : library.projects) {
        if (p.id.contains(u"still")) continue;
        // The n-th save stores revision n / 2 + 1 of project a (n even) or b.
        const qint64 last = p.id.endsWith(u"-a") ? saving / 2 + 1 : (saving + 1) / 2;
        // The expected number is the newest revision the child had asked for. With 6 as the last
        // number read, that is 4 for the first project, just being saved, and 3 for the second,
        // stored by save 5. With 7 it is 4 for both.
        QVERIFY2(p.revision == last || p.revision == last - 1,
                 qPrintable(QStringLiteral("%1 at %2 after save %3").arg(p.id).arg(p.revision).arg(saving)));
        QCOMPARE(PortableChart::fromOxsUtf8(p.oxs).width(), int(2 + p.revision % 9));
      }
      QVERIFY(QDir(QFileInfo(m_path).absolutePath()).entryList({QStringLiteral("library-*.json")}).isEmpty());
      QFile::remove(m_path);
      QFile::remove(journalPath());
    }
  }

  // The journal.

  void aSaveIntoALargeLibraryGoesToTheJournal() {
    // With these limits a save goes to the journal and is not folded in by its size. The restore
    // that follows still fills the library file itself, which gives the journal something to stand
    // beside.
    const PortableProjectStore journalled(m_path, PortableStoreLimits{1, qint64(1) << 40});
    QVERIFY(finished(journalled.restore({project(QStringLiteral("a"), 1, smallChart(8)), project(QStringLiteral("b"), 1, smallChart(8)),
                                         project(QStringLiteral("c"), 1, smallChart(8))}))
                .isEmpty());
    const QByteArray before = storeFileBytes(m_path);
    QVERIFY(finished(journalled.save(project(QStringLiteral("b"), 2, smallChart(3)), 1)).isEmpty());
    QVERIFY(finished(journalled.save(project(QStringLiteral("d"), 1), 0)).isEmpty());
    // The library file is as it was, still a whole library; the journal
    // holds the changed and the new project.
    QCOMPARE(storeFileBytes(m_path), before);
    const QByteArray journal = storeFileBytes(journalPath());
    // The journal names the size of the library file it belongs to. That ties the two together,
    // and a journal whose library file does not match is not applied.
    QVERIFY(journal.startsWith("{\"format\":\"velmorin-library-journal\",\"library\":{\"bytes\":" +
                               QByteArray::number(before.size())));
    QVERIFY(!QFile::exists(journalPath() + QStringLiteral(".tmp")));

    PortableLibrary library = finished(journalled.load());
    QCOMPARE(library.problems, QStringList());
    QStringList ids = idsOf(library);
    ids.sort();
    QCOMPARE(ids, (QStringList{"a", "b", "c", "d"}));
    // The revision check sees the journal's revision.
    QCOMPARE(failure(journalled.save(project(QStringLiteral("b"), 2), 1)),
             QStringLiteral("The saved project changed. Reopen it before saving."));
    QCOMPARE(storeFileBytes(journalPath()), journal);

    // Another process sees it, and its own saves reach this one.
    QProcess* child = startChild(QStringLiteral("save-some"), {m_path, QStringLiteral("theirs-"), QStringLiteral("journal")},
                                 this);
    QVERIFY(child->waitForFinished(30000));
    QCOMPARE(child->exitCode(), 0);
    QVERIFY(finished(journalled.save(project(QStringLiteral("b"), 3), 2)).isEmpty());
    library = finished(journalled.load());
    QCOMPARE(library.problems, QStringList());
    // The four projects from before and the three of the child, which wrote to the same journal
    // between two saves of this process.
    QCOMPARE(library.projects.size(), 7);

    // Removing folds the journal into the library file.
    QVERIFY(finished(journalled.remove(QStringLiteral("a"))).isEmpty());
    QVERIFY(!QFile::exists(journalPath()));
    const QByteArray file = storeFileBytes(m_path);
    const auto elements = *jsonArrayElements(file);
    // Seven projects less the removed one. The first place now belongs to "b", which took over its
    // old entry in the file at the journal's revision 3, while the new projects came after the old
    // ones.
    QCOMPARE(elements.size(), 6u);
    QCOMPARE(PortableProject::fromJson(elements[0]).id, QStringLiteral("b"));
    QCOMPARE(PortableProject::fromJson(elements[0]).revision, 3);
  }

  void aLibraryFileRewrittenWithKnownEntriesReadsTheSame() {
    // Rewritten by another process with the same entries, or with the
    // journal folded in: what this process knows stands, the journal over it.
    const PortableProjectStore journalled(m_path, PortableStoreLimits{1, qint64(1) << 40});
    QVERIFY(finished(journalled.restore({project(QStringLiteral("a"), 1, smallChart(8)),
                                         project(QStringLiteral("b"), 1, smallChart(8)),
                                         project(QStringLiteral("c"), 1, smallChart(8))}))
                .isEmpty());
    QVERIFY(finished(journalled.save(project(QStringLiteral("b"), 2, smallChart(3)), 1)).isEmpty());
    // The same bytes in a new file: the store may notice that the file was replaced, but must not
    // drop the journal or go back to revision 1 of "b" because of it.
    replaceAll(m_path, storeFileBytes(m_path));
    QCOMPARE(failure(journalled.save(project(QStringLiteral("b"), 2), 1)),
             QStringLiteral("The saved project changed. Reopen it before saving."));
    QVERIFY(finished(journalled.save(project(QStringLiteral("b"), 3, smallChart(4)), 2)).isEmpty());
    // The same library with the journal folded in, as another process writes it.
    const QByteArray file = storeFileBytes(m_path), journal = storeFileBytes(journalPath());
    const auto elements = *jsonArrayElements(file);
    const auto members = *jsonObjectMembers(journal);
    // The projects in the journal are written as full entries, like those of the library file, so
    // a fold by hand only has to put the changed entry in the place of the old one.
    const auto changed = *jsonArrayElements(*jsonMember(members, u"projects"));
    QCOMPARE(changed.size(), 1u);
    // The views are copied before they are joined, and the new library is in place before the
    // journal is removed. The other way round, there would be a moment in which revision 3 of "b"
    // was in neither file.
    replaceAll(m_path, "[" + elements[0].toByteArray() + "," + changed[0].toByteArray() + "," + elements[2].toByteArray() + "]");
    QVERIFY(QFile::remove(journalPath()));
    const PortableLibrary library = finished(journalled.load());
    QCOMPARE(library.problems, QStringList());
    QCOMPARE(library.projects.size(), 3);
    for (const PortableProject& p : library.projects) QCOMPARE(p.revision, p.id == u"b" ? 3 : 1);
    // Accepted only if the store has taken revision 3 from the new library file, now that the
    // journal that used to hold it is gone.
    QVERIFY(finished(journalled.save(project(QStringLiteral("b"), 4), 3)).isEmpty());
    QCOMPARE(finished(journalled.load()).projects.size(), 3);
  }

  void aJournalOfSeveralProjectsIsFoldedIntoTheLibraryFile() {
    // The second limit of 1 is already passed by the smallest journal, so what holds back the
    // first fold is that the journal has a single project.
    const PortableProjectStore folding(m_path, PortableStoreLimits{1, 1});
    QVERIFY(finished(folding.restore({project(QStringLiteral("a"), 1, smallChart(8)), project(QStringLiteral("b"), 1, smallChart(8)),
                                      project(QStringLiteral("c"), 1, smallChart(8)), project(QStringLiteral("d"), 1, smallChart(8))}))
                .isEmpty());
    QVERIFY(finished(folding.save(project(QStringLiteral("c"), 2, smallChart(3)), 1)).isEmpty());
    // The fold runs after the save that asked for it has finished, so waiting for the save is not
    // enough. Without this wait the checks on the journal would depend on timing.
    PortableProjectStore::waitForIdle();
    QVERIFY(QFile::exists(journalPath()));  // one project: not folded
    QVERIFY(finished(folding.save(project(QStringLiteral("a"), 2, smallChart(4)), 1)).isEmpty());
    PortableProjectStore::waitForIdle();
    QVERIFY(!QFile::exists(journalPath()));
    const QByteArray file = storeFileBytes(m_path);
    const auto elements = *jsonArrayElements(file);
    QCOMPARE(elements.size(), 4u);
    QStringList order;
    for (const QByteArrayView element : elements) {
      const PortableProject p = PortableProject::fromJson(element);
      order << QStringLiteral("%1%2").arg(p.id).arg(p.revision);
    }
    // Each changed project stays in its place in the library file, although "c" went into the
    // journal before "a".
    QCOMPARE(order, (QStringList{"a2", "b1", "c2", "d1"}));
  }

  void aJournalLeftByAStoppedFoldIsNotAppliedAgain() {
    // Stopped after the library file was replaced: the journal, marked with
    // the state the library file now has, goes without a word and is not
    // applied again.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // The exact texts are kept because their lengths go into the states below. A project built a
    // second time carries a new save time, so an entry of the library file has to be the very text
    // that was measured.
    const QByteArray a1 = project(QStringLiteral("a"), 1).toJson(), b1 = project(QStringLiteral("b"), 1).toJson();
    const QByteArray a2 = project(QStringLiteral("a"), 2, smallChart(3)).toJson();
    const QByteArray before = "[" + a1 + "," + b1 + "]", after = "[" + a2 + "," + b1 + "]";
    writeAll(m_path, after);
    // The "library" part describes the file the journal was written for, and "next" the file the
    // fold was about to write. The library on disk matches "next", so the projects in the journal
    // are already in it.
    writeAll(journalPath(), "{\"format\":\"velmorin-library-journal\",\"library\":" +
                                stateJson({{"a", 1, a1.size()}, {"b", 1, b1.size()}}, before.size()) + ",\"next\":" +
                                stateJson({{"a", 2, a2.size()}, {"b", 1, b1.size()}}, after.size()) +
                                ",\"projects\":[" + project(QStringLiteral("a"), 2, smallChart(3)).toJson() + "]}");
    const PortableLibrary library = finished(store().load());
    QCOMPARE(library.problems, QStringList());
    QCOMPARE(library.projects.size(), 2);
    QVERIFY(!QFile::exists(journalPath()));
    // The stored library must not be written again either, as there was nothing left to add.
    QCOMPARE(storeFileBytes(m_path), after);

    // Stopped before: the marked journal still belongs to the library file.
    writeAll(m_path, before);
    // The same journal, but now the library on disk matches "library" and not "next". Its changes
    // are therefore still wanted, and "a" has to come out at revision 2.
    writeAll(journalPath(), "{\"format\":\"velmorin-library-journal\",\"library\":" +
                                stateJson({{"a", 1, a1.size()}, {"b", 1, b1.size()}}, before.size()) + ",\"next\":" +
                                stateJson({{"a", 2, a2.size()}, {"b", 1, b1.size()}}, after.size()) +
                                ",\"projects\":[" + a2 + "]}");
    const PortableLibrary again = finished(store().load());
    QCOMPARE(again.problems, QStringList());
    for (const PortableProject& p : again.projects) QCOMPARE(p.revision, p.id == u"a" ? 2 : 1);
  }

  void aJournalThatCannotBeUsedIsKeptAsideAndReported_data() {
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<QString>("sentence");
    const QByteArray a2 = project(QStringLiteral("a"), 2, smallChart(3)).toJson();
    QTest::newRow("cut short") << QByteArray("{\"format\":\"velmorin-library-journal\",\"library\":{\"bytes\":1,")
                               << "The latest changes to your portable library could not be read. They were kept as "
                                  "library-changes-";
    // A valid JSON array of projects, as the library file would hold it, but not the object with a
    // format name that a journal has to be.
    QTest::newRow("another format") << QByteArray("[" + a2 + "]")
                                    << "The latest changes to your portable library could not be read.";
    // Whole and in the right format, but it names a library of 5 bytes, which is not the one on
    // disk. It has its own sentence, because the text can be read and only does not belong here.
    QTest::newRow("another library file")
        << QByteArray("{\"format\":\"velmorin-library-journal\",\"library\":{\"bytes\":5,\"digest\":\"00\"},"
                      "\"projects\":[" + a2 + "]}")
        << "The latest changes to your portable library do not match its library file, so they were not used. They "
           "were kept as library-changes-";
  }
  void aJournalThatCannotBeUsedIsKeptAsideAndReported() {
    QFETCH(QByteArray, journal);
    QFETCH(QString, sentence);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    writeAll(m_path, "[" + project(QStringLiteral("a"), 1).toJson() + "]");
    writeAll(journalPath(), journal);
    const PortableLibrary library = finished(store().load());
    QCOMPARE(library.projects.size(), 1);
    // The newer revision in the journal is not used, even where its text could be read, because
    // there is no proof that it follows on from this library file.
    QCOMPARE(library.projects.front().revision, 1);
    QCOMPARE(library.problems.size(), 1);
    QVERIFY2(library.problems.front().startsWith(sentence), qPrintable(library.problems.front()));
    QVERIFY(!QFile::exists(journalPath()));
    const QStringList kept =
        QDir(QFileInfo(m_path).absolutePath()).entryList({QStringLiteral("library-changes-*.json")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    // What was put aside has the same bytes as before, so nothing that could still be recovered
    // from it is lost.
    QCOMPARE(storeFileBytes(QFileInfo(m_path).absolutePath() + QLatin1Char('/') + kept.front()), journal);
    // The library goes on from its file.
    QVERIFY(finished(store().save(project(QStringLiteral("a"), 2), 1)).isEmpty());
    // The problem is reported once. The file put aside stays in the folder but is not brought up
    // again on later readings.
    QCOMPARE(finished(store().load()).problems, QStringList());
  }

  void aDamagedProjectInTheJournalIsKeptAndReported() {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const PortableProjectStore journalled(m_path, PortableStoreLimits{1, qint64(1) << 40});
    QVERIFY(finished(journalled.restore({project(QStringLiteral("a"), 1, smallChart(8)), project(QStringLiteral("b"), 1, smallChart(8)),
                                         project(QStringLiteral("c"), 1, smallChart(8))}))
                .isEmpty());
    QVERIFY(finished(journalled.save(project(QStringLiteral("b"), 2, smallChart(3)), 1)).isEmpty());
    // Its chart damaged in place, the journal still a valid journal.
    QByteArray journal = storeFileBytes(journalPath());
    // The chart is a JSON string inside the journal, so its quotes appear with a backslash before
    // them and have to be searched for in that form. The side of 3 occurs only in the changed
    // project.
    const QByteArray width = "chartwidth=\\\"3\\\"";
    const qsizetype at = journal.indexOf(width);
    QVERIFY(at > 0);
    // The same length as before, and only the width changes. A width of 0 makes the chart
    // unreadable while the journal's JSON and its description of the library file stay valid.
    journal.replace(at, width.size(), "chartwidth=\\\"0\\\"");
    replaceAll(journalPath(), journal);
    PortableLibrary library = finished(journalled.load());
    QStringList ids = idsOf(library);
    ids.sort();
    // Project "b" is left out altogether, although the library file still has a good revision 1 of
    // it. Showing that one would pass off an old state as the current one.
    QCOMPARE(ids, (QStringList{"a", "c"}));
    QCOMPARE(library.problems.size(), 1);
    QVERIFY(library.problems.front().contains(QStringLiteral("could not be read and was left as it is")));
    // The others still change; folding keeps the damaged entry as it was.
    QVERIFY(finished(journalled.remove(QStringLiteral("c"))).isEmpty());
    QVERIFY(storeFileBytes(m_path).contains("chartwidth=\\\"0\\\""));
    library = finished(journalled.load());
    QCOMPARE(idsOf(library), QStringList{"a"});
    QCOMPARE(library.problems.size(), 1);
  }

  void sourceFilesAreStandardBase64_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("refused");
    QTest::newRow("padded") << "aGVsbG8=" << QByteArray("hello") << false;
    // An empty text is a source file without contents, not a missing one. Only a project without
    // this setting has no source file.
    QTest::newRow("empty") << "" << QByteArray() << false;
    // Five bytes are 40 bits and take seven characters, so the eighth must be "=". Decoders often
    // accept the text without it; here it counts as damage.
    QTest::newRow("unpadded") << "aGVsbG8" << QByteArray() << true;
    QTest::newRow("one character") << "a" << QByteArray() << true;
    QTest::newRow("foreign character") << "aGVs*G8=" << QByteArray() << true;
    QTest::newRow("space inside") << "aGVs bG8=" << QByteArray() << true;
  }
  void sourceFilesAreStandardBase64() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, refused);
    PortableProject p = project(QStringLiteral("s"), 1);
    QVERIFY(!p.sourceFile().has_value());
    p.settings.insert(portable_settings::sourceBytes, text);
    const QString refusalText = refusal([&] { QCOMPARE(p.sourceFile().value_or(QByteArray("-")), bytes); });
    QCOMPARE(refusalText, refused ? QStringLiteral("The source file saved with this project is damaged.") : QString());
  }
};

// The class has Q_OBJECT and is defined in a .cpp file, so the code moc makes from it has to be
// included after the class, as the last line does.
VELMORIN_PORTABLE_SUITE(PortableProjectStoreTest)
#include "portable_project_store_test.moc"
