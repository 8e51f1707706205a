// Where a chart written into the library goes (a new name, the chart saved
// from the same source, or over it after confirmation), the "already saved"
// question over a screen, and the registration in the pattern library;
// against doubles of the engine and against the built engine writing the
// charts (NATIVE_LIB_DIR).

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "app/bridge/engine_error.h"
#include "app/services/library_events.h"
#include "app/services/library_location.h"
#include "app/services/pattern_library.h"
#include "app/widgets/library_dialogs.h"
#include "app_test_support.h"
#include "support/engine_doubles.h"
#include "support/shell_test_support.h"
#include "viewer_test_support.h"
#include "tests/support/pdf_fixtures.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

// Test columns and QFETCH carry their values by meta type, and decisionRule_data and titles_data
// both have std::optional<QString> columns. The declaration has to stand at global scope, ahead of
// the first use of the type in a column.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// How the double of the stitcher answers the two questions.
enum class Reply { none, open, copy, replace, cancel };

// Written through a reference held by the callbacks of answering, so it must outlive the
// LibraryQuestions made from it. Questions are appended in the order they are put, and the tests
// compare the whole list, so a question too many fails as surely as one missing.
struct Asked {
  QStringList questions;  // "ask <saved file>", "replace <file>"
};

// Builds questions that answer at once with ready futures, after noting each in asked. Reply::open
// and Reply::copy give the saved-chart question a value; the other replies leave the optional
// empty, which stands for a dismissed question. Only Reply::replace confirms a replacement. The
// reply is captured by value, but asked by reference.
LibraryQuestions answering(QObject* screen, Reply reply, Asked& asked) {
  LibraryQuestions questions;
  questions.screen = screen;
  questions.askAboutSaved = [reply, &asked](const QString& saved) {
    asked.questions << "ask " + pathFileName(saved);
    std::optional<ImportDestination> answer;
    if (reply == Reply::open) answer = ImportDestination::openSaved;
    if (reply == Reply::copy) answer = ImportDestination::writeUnique;
    return QtFuture::makeReadyFuture(answer);
  };
  questions.confirmReplaceSaved = [reply, &asked](const QString& name) {
    asked.questions << "replace " + name;
    return QtFuture::makeReadyFuture(reply == Reply::replace);
  };
  return questions;
}

// Flattens the variant to one line of text, so a data row can state its expected target as a
// string. Only the file name is kept, because the base folder differs for each test; whatever is
// neither a write nor a saved chart to open reads as "cancelled".
QString describeTarget(const LibraryTarget& target) {
  if (const auto* write = std::get_if<LibraryWrite>(&target)) return "write " + pathFileName(write->path);
  if (const auto* saved = std::get_if<LibraryOpenSaved>(&target)) return "open " + pathFileName(saved->path);
  return QStringLiteral("cancelled");
}

// Makes the parent folders first, since opening a file for writing does not create them. The
// default bytes are no real chart: where the doubles answer, the file only has to exist, and its
// recorded source comes from onSourcePath.
void touch(const QString& path, const QByteArray& bytes = "<chart/>") {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// Gives the fields the tests do not choose a recognisable, non-empty value, so that mergedEntries
// can tell a field that was kept from one that was replaced or lost.
PatternEntry pattern(const QString& id, const QString& title, const QString& status, const QString& oxsPath,
                     const QString& source = QStringLiteral("old.pdf")) {
  return PatternEntry(id, title, QStringLiteral("Designer"), source, status, QList<QString>{"gift"},
                      QStringLiteral("notes"), oxsPath, QStringLiteral("/p/photo.jpg"), QStringLiteral("2024-01-01"),
                      QStringLiteral("Aida 14"), QStringLiteral("8x10"), 1700000000);
}

// QtTest runs each private slot as a test, once for each row of the slot with the same name and
// "_data" where there is one. The tests share this one object, so they keep apart by taking a
// fresh base folder from newBase. Only theEngineWritesWhereTheChoiceSays starts m_bed; the others
// that need an engine use EngineDoubles.
class LibraryDestinationTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  ViewerTestBed m_bed{ViewerChart{6, 5, 2, QStringLiteral("Rose"), QStringLiteral("destination test"),
                                  [](int x, int) { return x < 3 ? 1 : 2; }}};
  // Counts up over all tests and rows and is not reset, so folder names do not repeat: the first
  // call of newBase gives base1, the next base2.
  int m_bases = 0;

  // Creates the library folder inside the new base as well, so a test starts from a library that
  // exists and is empty. The base is returned, not the library folder; callers pass it through
  // libraryDir themselves.
  QString newBase() {
    const QString base = m_dir.filePath(QStringLiteral("base%1").arg(++m_bases));
    QDir().mkpath(libraryDir(base));
    return base;
  }

 private slots:
  // Rows for the pure rule. With nothing saved the answer is writeUnique whatever is recorded; a
  // missing or blank record leads to ask; a record naming the same source leads to openSaved, and
  // a different one to writeUnique. The enum travels as an int, and decisionRule casts its result
  // the same way to compare.
  void decisionRule_data() {
    QTest::addColumn<bool>("savedExists");
    QTest::addColumn<QString>("source");
    QTest::addColumn<std::optional<QString>>("recorded");
    QTest::addColumn<int>("destination");
    const int unique = int(ImportDestination::writeUnique);
    const int open = int(ImportDestination::openSaved);
    const int ask = int(ImportDestination::ask);
    QTest::newRow("nothing saved") << false << "/d/Rose.pdf" << std::optional<QString>("/d/Rose.pdf") << unique;
    QTest::newRow("no record") << true << "/d/Rose.pdf" << std::optional<QString>() << ask;
    QTest::newRow("blank record") << true << "/d/Rose.pdf" << std::optional<QString>(" \t ") << ask;
    QTest::newRow("same source") << true << "/d/Rose.pdf" << std::optional<QString>("/d/Rose.pdf") << open;
    // Space and line ends around the recorded path do not count: " /d/Rose.pdf\n" trims to
    // "/d/Rose.pdf" and matches.
    QTest::newRow("same, spaced") << true << "/d/Rose.pdf" << std::optional<QString>(" /d/Rose.pdf\n") << open;
    // Paths are compared after folding: "x/.." drops out of "/d/x/../Rose.pdf", which leaves the
    // source's own spelling.
    QTest::newRow("same, as path") << true << "/d/Rose.pdf" << std::optional<QString>("/d/x/../Rose.pdf") << open;
    QTest::newRow("other source") << true << "/d/Rose.pdf" << std::optional<QString>("/e/Rose.pdf") << unique;
    // An empty source string equals no recorded path, so it counts as another source.
    // chooseLibraryTarget treats a request without a source differently: the row "no source given,
    // saved" below expects the question.
    QTest::newRow("no source given") << true << "" << std::optional<QString>("/d/Rose.pdf") << unique;
  }
  void decisionRule() {
    QFETCH(bool, savedExists);
    QFETCH(QString, source);
    QFETCH(std::optional<QString>, recorded);
    QFETCH(int, destination);
    QCOMPARE(int(decideImportDestination(savedExists, source, recorded)), destination);
  }

  // Each case: the library's charts with the sources they record ("" for
  // none, "!" for an unreadable chart), the request, the stitcher's reply,
  // and the target with the questions asked.
  void targetForEachCase_data() {
    QTest::addColumn<QStringList>("library");  // "name=recorded source"
    QTest::addColumn<bool>("withSource");
    QTest::addColumn<bool>("replaceWhenSame");
    QTest::addColumn<int>("reply");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("questions");
    const QString src = QStringLiteral("/in/Rose.pdf");
    // Keeps the order of the streamed values in one place. It has to follow the addColumn calls
    // above, and the types must match too, hence the casts of the reply to int and of the target
    // to QString.
    const auto row = [](const char* tag, QStringList library, bool withSource, bool replace, Reply reply,
                        const char* target, QStringList questions) {
      QTest::newRow(tag) << library << withSource << replace << int(reply) << QString(target) << questions;
    };
    row("empty library", {}, true, false, Reply::none, "write Rose.oxs", {});
    // The plain name is free here, yet the numbered copy made from this source is opened instead
    // of a second chart being written. So the search has to look at Rose-2.oxs even when there is
    // no Rose.oxs.
    row("numbered copy of the same source", {"Rose-2.oxs=" + src}, true, false, Reply::none, "open Rose-2.oxs", {});
    row("numbered copy replaced", {"Rose-2.oxs=" + src}, true, true, Reply::replace, "write Rose-2.oxs",
        {"replace Rose-2.oxs"});
    row("saved from the same source", {"Rose.oxs=" + src}, true, false, Reply::none, "open Rose.oxs", {});
    row("same source with a long-path prefix", {"Rose.oxs=\\\\?\\" + src}, true, false, Reply::none, "open Rose.oxs",
        {});
    row("same source as another spelling", {"Rose.oxs=/in/./x/../Rose.pdf"}, true, false, Reply::none,
        "open Rose.oxs", {});
    row("replace confirmed", {"Rose.oxs=" + src}, true, true, Reply::replace, "write Rose.oxs", {"replace Rose.oxs"});
    row("replace declined", {"Rose.oxs=" + src}, true, true, Reply::cancel, "cancelled", {"replace Rose.oxs"});
    row("other source, copy of this one", {"Rose.oxs=/other/Rose.pdf", "Rose-2.oxs=" + src}, true, false,
        Reply::none, "open Rose-2.oxs", {});
    // The search ends at the first free number: Rose.oxs belongs to another source and Rose-2.oxs
    // is missing, so Rose-2.oxs is written and the matching Rose-3.oxs is not reached.
    row("other source, stops at the gap", {"Rose.oxs=/other/Rose.pdf", "Rose-3.oxs=" + src}, true, false,
        Reply::none, "write Rose-2.oxs", {});
    // Rose-3.oxs records no source, yet nothing is asked. The question belongs to the plain name;
    // a numbered chart without a record is passed over like one from another source, which leaves
    // Rose-4.oxs.
    row("other sources everywhere", {"Rose.oxs=/a/Rose.pdf", "Rose-2.oxs=/b/Rose.pdf", "Rose-3.oxs="}, true, false,
        Reply::none, "write Rose-4.oxs", {});
    row("unrecorded, opened", {"Rose.oxs="}, true, false, Reply::open, "open Rose.oxs", {"ask Rose.oxs"});
    // The copy goes to the first name not in use, and that need not be the next number: Rose-2.oxs
    // is there already, so Rose-3.oxs is expected.
    row("unrecorded, copied", {"Rose.oxs=", "Rose-2.oxs=/b/Rose.pdf"}, true, false, Reply::copy, "write Rose-3.oxs",
        {"ask Rose.oxs"});
    row("unrecorded, cancelled", {"Rose.oxs="}, true, false, Reply::cancel, "cancelled", {"ask Rose.oxs"});
    // Reply::none leaves the optional empty, as a dialog closed without a choice would, and this
    // has to end as a cancel and not as a write.
    row("unrecorded, dismissed", {"Rose.oxs="}, true, false, Reply::none, "cancelled", {"ask Rose.oxs"});
    row("blank record", {"Rose.oxs=   "}, true, false, Reply::open, "open Rose.oxs", {"ask Rose.oxs"});
    // A chart whose source cannot be read is treated as one without a record: the stitcher is
    // asked, and the engine's failure does not reach the caller.
    row("unreadable chart", {"Rose.oxs=!"}, true, false, Reply::copy, "write Rose-2.oxs", {"ask Rose.oxs"});
    row("no source given, saved", {"Rose.oxs=" + src}, false, false, Reply::open, "open Rose.oxs", {"ask Rose.oxs"});
    // Without a source there is nothing to match Rose-2.oxs against, so the free plain name is
    // used, unlike in "numbered copy of the same source".
    row("no source given, free", {"Rose-2.oxs=" + src}, false, false, Reply::none, "write Rose.oxs", {});
    // The trailing slash makes targetForEachCase create a folder. It takes up the name but is no
    // saved chart, so nothing is asked and the next number is used.
    row("a folder under the name", {"Rose.oxs/"}, true, false, Reply::none, "write Rose-2.oxs", {});
  }
  void targetForEachCase() {
    QFETCH(QStringList, library);
    QFETCH(bool, withSource);
    QFETCH(bool, replaceWhenSame);
    QFETCH(int, reply);
    QFETCH(QString, target);
    QFETCH(QStringList, questions);
    const QString base = newBase();
    QHash<QString, QString> recorded;
    for (const QString& chart : library) {
      // Splits at the first "=": "Rose-2.oxs=/in/Rose.pdf" gives the file name and, further down,
      // the recorded source. "Rose.oxs/" has no "=", so the whole text comes back as the name with
      // its slash.
      const QString name = chart.section(QLatin1Char('='), 0, 0);
      if (name.endsWith(QLatin1Char('/'))) {
        QDir().mkpath(joinPath(libraryDir(base), name));
        continue;
      }
      touch(joinPath(libraryDir(base), name));
      // The keys are spelled with joinPath and libraryDir because the double looks up the exact
      // string it is asked about. A path that is not found gives an empty string, which the double
      // reports as no recorded source.
      recorded.insert(joinPath(libraryDir(base), name), chart.section(QLatin1Char('='), 1));
    }
    EngineDoubles engine;
    // Captures recorded by reference, so the hash has to live until the choice has finished. "!"
    // becomes a failed future, which is something other than a future holding an empty record.
    engine.charts.onSourcePath = [&](const QString& path) {
      const QString source = recorded.value(path);
      if (source == QLatin1String("!")) return engineFailure<std::optional<QString>>("[not_an_oxs] damaged");
      return QtFuture::makeReadyFuture(source.isEmpty() ? std::optional<QString>() : std::optional(source));
    };
    QObject screen;
    Asked asked;
    // The source and the file that names the chart are separate fields. They lie in different
    // folders here, so the name can only come from the file name "Rose", and a row without a
    // source still has a name to look for.
    const LibraryTargetRequest request{base, withSource ? std::optional<QString>("/in/Rose.pdf") : std::nullopt,
                                       QStringLiteral("/picked/Rose.pdf"), replaceWhenSame};
    QFuture<LibraryTarget> chosen = chooseLibraryTarget(answering(&screen, Reply(reply), asked), request, &engine.charts);
    QVERIFY(waitFor(chosen));
    QCOMPARE(describeTarget(chosen.result()), target);
    QCOMPARE(asked.questions, questions);
    // result() returns by value, so the variant is held in a local: std::get_if would otherwise
    // point into a temporary. The folder is checked here because describeTarget compares file
    // names alone.
    const LibraryTarget result = chosen.result();
    if (const auto* write = std::get_if<LibraryWrite>(&result)) {
      QCOMPARE(QFileInfo(write->path).absolutePath(), libraryDir(base));
    }
  }

  // Each row names the step that is still waiting for its answer when the screen goes, so every
  // wait in the choice has to notice the closing.
  void closingTheScreenCancels_data() {
    QTest::addColumn<QString>("pending");
    QTest::newRow("recorded source") << "engine";
    QTest::newRow("already saved question") << "ask";
    QTest::newRow("replace question") << "replace";
    QTest::newRow("numbered copy") << "numbered";
  }
  void closingTheScreenCancels() {
    QFETCH(QString, pending);
    const QString base = newBase();
    const QString saved = joinPath(libraryDir(base), QStringLiteral("Rose.oxs"));
    touch(saved);
    if (pending == QLatin1String("numbered")) touch(joinPath(libraryDir(base), QStringLiteral("Rose-2.oxs")));
    EngineDoubles engine;
    Answer<std::optional<QString>> source;
    Answer<std::optional<ImportDestination>> asked;
    Answer<bool> replace;
    // Steers the choice to the step under test. "engine" leaves the first source read open; "ask"
    // finds no record and so reaches the question; "replace" finds the same source, and the
    // request has replaceWhenSame set; "numbered" finds /other.pdf in Rose.oxs and then waits on
    // the read of Rose-2.oxs.
    engine.charts.onSourcePath = [&](const QString& path) {
      if (pending == QLatin1String("engine") || path.endsWith(QLatin1String("-2.oxs"))) return source.future();
      const bool records = pending == QLatin1String("replace") || pending == QLatin1String("numbered");
      return QtFuture::makeReadyFuture(records ? std::optional<QString>(pending == QLatin1String("numbered")
                                                                            ? QStringLiteral("/other.pdf")
                                                                            : QStringLiteral("/in/Rose.pdf"))
                                               : std::nullopt);
    };
    // Held by a unique_ptr so that the test can destroy the screen while the choice is still under
    // way.
    auto screen = std::make_unique<QObject>();
    LibraryQuestions questions;
    questions.screen = screen.get();
    questions.askAboutSaved = [&](const QString&) { return asked.future(); };
    questions.confirmReplaceSaved = [&](const QString&) { return replace.future(); };
    QFuture<LibraryTarget> chosen =
        chooseLibraryTarget(questions, {base, QStringLiteral("/in/Rose.pdf"), QStringLiteral("Rose.pdf"), true},
                            &engine.charts);
    // Gives the event loop time to carry the choice to its pending step. That it is still
    // unfinished afterwards shows that the closing, and not an earlier answer, is what ends it.
    QTest::qWait(20);
    QVERIFY(!chosen.isFinished());
    screen.reset();
    // Answers that come after the screen has gone count for nothing.
    source.give(QStringLiteral("/in/Rose.pdf"));
    asked.give(ImportDestination::openSaved);
    replace.give(true);
    QVERIFY(waitFor(chosen));
    QCOMPARE(describeTarget(chosen.result()), QStringLiteral("cancelled"));
  }

  void aLinkLoopUnderTheNameIsSteppedAround() {
    const QString base = newBase();
    const QString loop = joinPath(libraryDir(base), QStringLiteral("Rose.oxs"));
    // The link points to itself, so it can never be resolved. An existence test that follows
    // links, as QFileInfo::exists does, reports nothing there and would call the name free.
    QVERIFY(QFile::link(loop, loop));
    EngineDoubles engine;
    QObject screen;
    Asked asked;
    QFuture<LibraryTarget> chosen =
        chooseLibraryTarget(answering(&screen, Reply::none, asked), {base, std::nullopt, QStringLiteral("Rose.pdf"), false},
                            &engine.charts);
    QVERIFY(waitFor(chosen));
    // The link holds the name: the chart goes beside it, never through it.
    QCOMPARE(describeTarget(chosen.result()), QStringLiteral("write Rose-2.oxs"));
  }

  void aFileSystemFailureReachesTheCaller() {
    // A base folder whose path the system refuses as too long.
    QString base = m_dir.path();
    while (base.size() < 5000) base += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    EngineDoubles engine;
    QObject screen;
    Asked asked;
    QFuture<LibraryTarget> chosen =
        chooseLibraryTarget(answering(&screen, Reply::none, asked), {base, std::nullopt, QStringLiteral("Rose.pdf"), false},
                            &engine.charts);
    QVERIFY(waitFor(chosen));
    // The failure has to come through the future as an ioError. Taking the refused lookup for
    // "nothing saved" would instead give a target that cannot be written.
    const std::exception_ptr error = failureOf(chosen);
    QVERIFY(error);
    QCOMPARE(EngineError::of(error).kind, ErrorKind::ioError);
    QVERIFY(asked.questions.isEmpty());
  }

  void askedOverAScreen_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("target");
    QTest::newRow("open") << "askAboutSavedOpen" << "open Rose.oxs";
    QTest::newRow("copy") << "askAboutSavedCopy" << "write Rose-2.oxs";
    QTest::newRow("cancel") << "askAboutSavedCancel" << "cancelled";
  }
  // Uses the overload that takes a widget and puts up the real dialog, where the other tests
  // supply callbacks. The buttons are found by object name, so renaming one breaks this test even
  // if its text stays.
  void askedOverAScreen() {
    QFETCH(QString, button);
    QFETCH(QString, target);
    const QString base = newBase();
    touch(joinPath(libraryDir(base), QStringLiteral("Rose.oxs")));
    EngineDoubles engine;
    QWidget screen;
    screen.resize(700, 500);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QFuture<LibraryTarget> chosen =
        chooseLibraryTarget(&screen, {base, QStringLiteral("/in/Rose.pdf"), QStringLiteral("Rose.pdf"), false}, engine.services());
    QPushButton* pressed = nullptr;
    // The dialog comes up only after the saved chart's source has been asked for, so the button is
    // waited for. The pointer found here is the one clicked at the end.
    QVERIFY(waitUntil([&] { return (pressed = screen.findChild<QPushButton*>(button)) != nullptr; }));
    auto* dialog = screen.findChild<QWidget*>(QStringLiteral("askAboutSaved"));
    QVERIFY(dialog);
    QStringList texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
    // Compares the full list of labels in the order findChildren returns them, so an added,
    // reordered or reworded label fails here; the buttons below are held to the same.
    QCOMPARE(texts, (QStringList{"This chart is already saved",
                                 "A saved chart named Rose.oxs already exists. Opening it keeps the stitches you have "
                                 "marked. Importing again saves this file as a separate copy."}));
    QStringList buttons;
    for (const QPushButton* b : dialog->findChildren<QPushButton*>()) buttons << b->text();
    QCOMPARE(buttons, (QStringList{"Cancel", "Import as a copy", "Open saved progress"}));
    QVERIFY(drawsSomething(&screen));
    // Taken only when the variable is set, and for one row, because the dialog looks the same in
    // all three. It has to come before the click, which closes the question.
    if (!qEnvironmentVariableIsEmpty("VELMORIN_SCREENSHOT_DIR") && button == QLatin1String("askAboutSavedOpen")) {
      screen.grab().save(QDir(qEnvironmentVariable("VELMORIN_SCREENSHOT_DIR")).filePath("already_saved.png"));
    }
    QTest::mouseClick(pressed, Qt::LeftButton);
    QVERIFY(waitFor(chosen));
    QCOMPARE(describeTarget(chosen.result()), target);
  }

  // The order of choice is the chart's title, then the source's file name without its suffix, then
  // a fixed text; each is trimmed and passed over when blank. Only the last suffix goes, so
  // "chart.final.pdf" gives "chart.final", while "   .pdf" leaves only spaces and ends at
  // "Untitled pattern".
  void titles_data() {
    QTest::addColumn<std::optional<QString>>("title");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    QTest::newRow("chart title") << std::optional<QString>("  Rose  ") << "/in/x.pdf" << "Rose";
    QTest::newRow("source stem") << std::optional<QString>() << "/in/ Spring Sampler .pdf" << "Spring Sampler";
    QTest::newRow("blank title") << std::optional<QString>("   ") << "/in/chart.final.pdf" << "chart.final";
    QTest::newRow("nothing") << std::optional<QString>("  ") << "/in/   .pdf" << "Untitled pattern";
  }
  void titles() {
    QFETCH(std::optional<QString>, title);
    QFETCH(QString, source);
    QFETCH(QString, expected);
    QCOMPARE(patternTitleFor(title, source), expected);
  }

  void entriesFoundByChartPath() {
    const QList<PatternEntry> entries = {pattern("a", "A", "owned", "  "), pattern("b", "B", "owned", "/lib/./Rose.oxs"),
                                         pattern("c", "C", "owned", "/lib/Rose.oxs")};
    // Entries b and c both mean this chart, since "/lib/./Rose.oxs" folds to the same path; the
    // first in the list wins. The next check shows that letter case counts.
    QCOMPARE(existingPatternIdFor(entries, QStringLiteral("/lib/Rose.oxs")), std::optional<QString>("b"));
    QCOMPARE(existingPatternIdFor(entries, QStringLiteral("/lib/rose.oxs")), std::nullopt);
    // Entry a has a blank path too, but blank must not match blank, or a chart without a path
    // would take over an unrelated entry.
    QCOMPARE(existingPatternIdFor(entries, QStringLiteral("  ")), std::nullopt);
  }

  // Covers three cases: no entry yet, where the id stays empty and the title and source come from
  // the PDF's name; an entry with its own values, where only the chart path changes and even the
  // spaces in " Mine " stay; and an entry whose title, status and source are blank, which are
  // filled in from the import.
  void mergedEntries() {
    const PatternEntry fresh = mergedPatternEntry(std::nullopt, "/lib/Rose.oxs", "/in/Rose Garden.pdf", std::nullopt);
    // Passing the entry's own tags leaves them out of this comparison; the line after it checks
    // that they are empty.
    QCOMPARE(fresh, PatternEntry(QString(), "Rose Garden", QString(), "Rose Garden.pdf", "active", fresh.tags(),
                                 QString(), "/lib/Rose.oxs", QString(), QString(), QString(), QString(), 0));
    QVERIFY(fresh.tags().isEmpty());
    const PatternEntry kept = pattern("id1", " Mine ", "paused", "/lib/Old.oxs");
    const PatternEntry merged = mergedPatternEntry(kept, "/lib/New.oxs", "/in/New.pdf", QStringLiteral("New"));
    QCOMPARE(merged, PatternEntry("id1", " Mine ", "Designer", "old.pdf", "paused", kept.tags(), "notes",
                                  "/lib/New.oxs", "/p/photo.jpg", "2024-01-01", "Aida 14", "8x10", 1700000000));
    const PatternEntry blank = mergedPatternEntry(pattern("id2", " ", "", "/lib/Old.oxs", " "), "/lib/New.oxs",
                                                  "/in/New.pdf", QStringLiteral("New"));
    QCOMPARE(blank.title(), QStringLiteral("New"));
    QCOMPARE(blank.status(), QStringLiteral("active"));
    QCOMPARE(blank.source(), QStringLiteral("New.pdf"));
  }

  void registrationUpdatesTheEntryOfThePreviousPath() {
    EngineDoubles engine;
    // Two entries could match: "moved" holds the previous path and "new-path" the new one. The
    // previous path has to win, so that the stitcher's own title and status follow the chart to
    // its new file.
    const QList<PatternEntry> stored = {pattern("first", "First", "owned", "/lib/Other.oxs"),
                                        pattern("moved", "Kept title", "finished", "/lib/Old.oxs"),
                                        pattern("new-path", "Stale", "owned", "/lib/New.oxs")};
    engine.library.onPatterns = [&] { return QtFuture::makeReadyFuture(QList<PatternEntry>(stored)); };
    QSignalSpy raised(&patternLibraryRevision(), &Revision::changed);
    const int before = patternLibraryRevision().value();
    QFuture<void> done = registerImportedChart(
        {"/lib/New.oxs", "/in/New.pdf", QStringLiteral("New title"), QStringLiteral("/lib/Old.oxs")}, engine.services());
    QVERIFY(waitFor(done));
    QCOMPARE(engine.library.upserted.size(), 1);
    const PatternEntry& saved = engine.library.upserted.first();
    QCOMPARE(saved.id(), QStringLiteral("moved"));
    QCOMPARE(saved.title(), QStringLiteral("Kept title"));
    QCOMPARE(saved.status(), QStringLiteral("finished"));
    QCOMPARE(saved.oxsPath(), QStringLiteral("/lib/New.oxs"));
    // A successful registration raises the revision by exactly one, with one signal; listeners
    // would otherwise miss the change or reload more than once.
    QCOMPARE(patternLibraryRevision().value(), before + 1);
    QCOMPARE(raised.size(), 1);
  }

  // A previous path was given, but no entry holds it. The search then falls back to the chart's
  // own path, so the entry "here" is updated instead of a second one being added; its empty status
  // becomes "active".
  void registrationWithoutAPreviousEntryMatchesTheChartPath() {
    EngineDoubles engine;
    engine.library.onPatterns = [] {
      return QtFuture::makeReadyFuture(QList<PatternEntry>{pattern("here", "Here", "", "/lib/Rose.oxs")});
    };
    QVERIFY(waitFor(registerImportedChart({"/lib/Rose.oxs", "/in/Rose.pdf", std::nullopt, QStringLiteral("/lib/Gone.oxs")},
                                          engine.services())));
    QCOMPARE(engine.library.upserted.size(), 1);
    QCOMPARE(engine.library.upserted.first().id(), QStringLiteral("here"));
    QCOMPARE(engine.library.upserted.first().status(), QStringLiteral("active"));
  }

  // Two registrations of one chart begun together, as an import's (run after
  // its viewer opens) and that of a re-import of its saved progress begun
  // before it ended: one entry, which the second updates; a first one that
  // fails holds up no later one.
  void registrationsOfOneChartAtOnceMakeOneEntry_data() {
    QTest::addColumn<bool>("firstFails");
    QTest::newRow("both registered") << false;
    QTest::newRow("the first fails") << true;
  }
  void registrationsOfOneChartAtOnceMakeOneEntry() {
    QFETCH(bool, firstFails);
    EngineDoubles engine;
    // The engine's library: each list as it stands when asked for; an entry
    // without an id is added with a new one.
    QList<PatternEntry> stored;
    bool failNext = firstFails;
    engine.library.onPatterns = [&] {
      // std::exchange hands back the flag and clears it in one step, so only the first listing
      // fails and the second registration gets a real list.
      if (std::exchange(failNext, false)) {
        return engineFailure<QList<PatternEntry>>("[io_error] parsing pattern inventory JSON: x");
      }
      return QtFuture::makeReadyFuture(QList<PatternEntry>(stored));
    };
    engine.library.onUpsert = [&](const PatternEntry& entry) {
      const auto same = std::find_if(stored.begin(), stored.end(), [&](const PatternEntry& e) { return e.id() == entry.id(); });
      // Plays the engine's part: without an id the entry is added under a new one, "entry-1" when
      // the list is empty; with a known id it replaces the stored entry. An unknown id changes
      // nothing.
      if (entry.id().isEmpty()) {
        stored << pattern(QStringLiteral("entry-%1").arg(stored.size() + 1), entry.title(), entry.status(), entry.oxsPath());
      } else if (same != stored.end()) {
        *same = entry;
      }
      return QtFuture::makeReadyFuture(QList<PatternEntry>(stored));
    };
    QFuture<void> imported =
        registerImportedChart({"/lib/Rose.oxs", "/in/Rose.pdf", QStringLiteral("Rose"), std::nullopt}, engine.services());
    // Begun before the first has been waited for. If both read the list while it was empty, each
    // would upsert without an id and two entries would result, so the second has to read only
    // after the first is done.
    QFuture<void> reimported =
        registerImportedChart({"/lib/Rose.oxs", "/in/Rose.pdf", QStringLiteral("Rose"), std::nullopt}, engine.services());
    QVERIFY(waitFor(imported));
    QVERIFY(waitFor(reimported));
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().oxsPath(), QStringLiteral("/lib/Rose.oxs"));
    // When the first listing fails, that registration stops before its upsert, which leaves one
    // upsert, without an id. Otherwise there are two, and the second carries "entry-1", which
    // shows that it saw the first one's result.
    QCOMPARE(engine.library.upserted.size(), firstFails ? 1 : 2);
    QCOMPARE(engine.library.upserted.last().id(), firstFails ? QString() : QStringLiteral("entry-1"));
  }

  void failedRegistrationIsQuiet_data() {
    QTest::addColumn<bool>("listFails");
    QTest::newRow("pattern list fails") << true;
    QTest::newRow("upsert fails") << false;
  }
  // A registration that fails still finishes as a normal future and leaves the revision alone,
  // since nothing was stored. With a failed list there must be no upsert at all: taking the
  // failure for an empty library would add a second entry for a chart already listed.
  void failedRegistrationIsQuiet() {
    QFETCH(bool, listFails);
    EngineDoubles engine;
    if (listFails) {
      engine.library.onPatterns = [] { return engineFailure<QList<PatternEntry>>("[io_error] parsing pattern inventory JSON: x"); };
    }
    engine.library.onUpsert = [](const PatternEntry&) { return engineFailure<QList<PatternEntry>>("[io_error] disk full"); };
    const int before = patternLibraryRevision().value();
    QFuture<void> done = registerImportedChart({"/lib/Rose.oxs", "/in/Rose.pdf", std::nullopt, std::nullopt}, engine.services());
    QVERIFY(waitFor(done));
    QVERIFY(!failureOf(done));
    QCOMPARE(engine.library.upserted.size(), listFails ? 0 : 1);
    QCOMPARE(patternLibraryRevision().value(), before);
  }

  // With the engine writing each chart where the choice says.
  void theEngineWritesWhereTheChoiceSays() {
    // Comes before everything that goes through engineServices(): the choices, the conversions and
    // the registrations at the end.
    QVERIFY(m_bed.start());
    const QString base = newBase();
    // A pattern PDF, whose source the engine records in the chart it writes.
    const QString source = m_dir.filePath(QStringLiteral("in/Spring Sampler.pdf"));
    QVERIFY(QDir().mkpath(QFileInfo(source).absolutePath()));
    {
      const std::string bytes = velmorin::test_support::small_pattern_pdf();
      QFile out(source);
      QVERIFY(out.open(QIODevice::WriteOnly));
      QCOMPARE(out.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
    }
    const QString twin = m_dir.filePath(QStringLiteral("elsewhere/") + pathFileName(source));
    QVERIFY(QDir().mkpath(QFileInfo(twin).absolutePath()));
    // The twin has the same name and the same bytes, so the recorded path is all that tells the
    // two sources apart.
    QVERIFY(QFile::copy(source, twin));
    QObject screen;
    Asked asked;
    // Uses one file both as the source and for the chart's name. All calls share asked, so its
    // list builds up over the whole test and is checked once near the end. A choice that does not
    // finish in time reads as cancelled.
    const auto choose = [&](const QString& from, bool replace, Reply reply) {
      QFuture<LibraryTarget> chosen =
          chooseLibraryTarget(answering(&screen, reply, asked), {base, from, from, replace}, engineServices().chart);
      return waitFor(chosen) ? chosen.result() : LibraryTarget(kLibraryCancelled);
    };
    // True only if the target is a write, the conversion finished without failure and a file lies
    // at the chosen path. A target to open or a cancel gives false, so QVERIFY also confirms the
    // kind of target.
    const auto write = [&](const LibraryTarget& target, const QString& from) {
      const auto* at = std::get_if<LibraryWrite>(&target);
      if (!at) return false;
      QFuture<QString> written = engineServices().import->convertToOxs({from, at->path});
      return waitFor(written) && !failureOf(written) && QFileInfo(at->path).isFile();
    };
    const QString stem = pathStem(source);

    const LibraryTarget first = choose(source, false, Reply::none);
    QCOMPARE(describeTarget(first), "write " + stem + ".oxs");
    QVERIFY(write(first, source));
    // The same request now opens the chart, because the one just written records its source. This
    // ties the engine's own record to the comparison that the doubles only imitate.
    QCOMPARE(describeTarget(choose(source, false, Reply::none)), "open " + stem + ".oxs");
    const LibraryTarget again = choose(source, true, Reply::replace);
    QCOMPARE(describeTarget(again), "write " + stem + ".oxs");
    QVERIFY(write(again, source));
    QCOMPARE(describeTarget(choose(source, true, Reply::cancel)), QStringLiteral("cancelled"));

    // The same file name from another folder is another chart.
    const LibraryTarget other = choose(twin, false, Reply::none);
    QCOMPARE(describeTarget(other), "write " + stem + "-2.oxs");
    QVERIFY(write(other, twin));
    QCOMPARE(describeTarget(choose(twin, false, Reply::none)), "open " + stem + "-2.oxs");
    // Asked again after the twin was written, to show that the second chart has not drawn the
    // first source away from its own.
    QCOMPARE(describeTarget(choose(source, false, Reply::none)), "open " + stem + ".oxs");

    // A chart under the name that records no source: the stitcher is asked.
    const QString bare = m_bed.newChart();
    QVERIFY(QFile::copy(bare, joinPath(libraryDir(base), pathFileName(bare))));
    // (A chart read from an OXS file records no source.)
    QCOMPARE(describeTarget(choose(bare, false, Reply::copy)), "write " + pathStem(bare) + "-2.oxs");
    // Two replace questions, one confirmed and one declined, then one about the bare chart. The
    // other choices must have been settled without asking.
    QCOMPARE(asked.questions, (QStringList{"replace " + stem + ".oxs", "replace " + stem + ".oxs",
                                           "ask " + pathFileName(bare)}));

    // Registered in the engine's pattern library, then moved with a re-read.
    const QString firstPath = std::get<LibraryWrite>(first).path;
    QVERIFY(waitFor(registerImportedChart({firstPath, source, QStringLiteral("Rose"), std::nullopt})));
    QFuture<QList<PatternEntry>> listed = engineServices().library->patterns();
    QVERIFY(waitFor(listed));
    QCOMPARE(listed.result().size(), 1);
    const PatternEntry entry = listed.result().first();
    QCOMPARE(entry.title(), QStringLiteral("Rose"));
    QCOMPARE(entry.id().size(), 32);
    QCOMPARE(entry.status(), QStringLiteral("active"));
    QCOMPARE(entry.source(), pathFileName(source));
    // Compared with samePath, because the engine may hand the path back in another spelling.
    QVERIFY(samePath(entry.oxsPath(), firstPath));
    const QString secondPath = std::get<LibraryWrite>(other).path;
    // Gives firstPath as the previous path, so the one entry moves to the twin's chart: the list
    // still has one entry with the same id, and "Renamed" is not taken up because the entry
    // already has a title.
    QVERIFY(waitFor(registerImportedChart({secondPath, twin, QStringLiteral("Renamed"), firstPath})));
    listed = engineServices().library->patterns();
    QVERIFY(waitFor(listed));
    QCOMPARE(listed.result().size(), 1);
    QCOMPARE(listed.result().first().id(), entry.id());
    QCOMPARE(listed.result().first().title(), QStringLiteral("Rose"));
    QVERIFY(samePath(listed.result().first().oxsPath(), secondPath));
  }
};

}  // namespace

// The generated moc code is included below because the Q_OBJECT class is declared in this source
// file and not in a header; without it the class's meta object would be missing at link time.
VELMORIN_APP_SUITE_MAIN("library_destination", LibraryDestinationTest)
#include "library_destination_test.moc"
