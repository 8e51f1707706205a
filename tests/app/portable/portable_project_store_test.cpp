// The portable project store: projects read and written as the library file
// keeps them, the revision check, damaged entries and damaged files kept as
// they were, and several processes on one library, one of them killed while
// it saves.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "app/portable/portable_project_store.h"
#include "app/util/json_text.h"
#include "app_test_support.h"
#include "portable_test_support.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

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

PortableProject project(const QString& id, qint64 revision, const QByteArray& oxs = smallChart(2)) {
  PortableProject p{id, oxs, revision, ProjectTime::now(), {}};
  return p;
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

template <class T>
T finished(const QFuture<T>& future) {
  if (!waitFor(future)) qFatal("store operation did not finish");
  return future.result();
}

// The message of the failure a store future ends with (empty when it succeeds).
template <class T>
QString failure(const QFuture<T>& future) {
  if (!waitFor(future)) qFatal("store operation did not finish");
  return describe(failureOf(future));
}

QStringList idsOf(const PortableLibrary& library) {
  QStringList ids;
  for (const PortableProject& p : library.projects) ids << p.id;
  return ids;
}

// A project object as written, with one field's value replaced.
QByteArray entryWith(const QByteArray& key, const QByteArray& value) {
  QByteArray oxs;
  appendJsonStringUtf8(oxs, smallChart(1));
  QList<std::pair<QByteArray, QByteArray>> fields{{"id", "\"e\""},
                                                  {"oxs", oxs},
                                                  {"revision", "1"},
                                                  {"updatedAt", "\"2024-03-05T14:07:09.123456\""},
                                                  {"settings", "{}"}};
  QByteArray out = "{";
  for (const auto& [name, written] : fields) {
    if (name == key && value.isNull()) continue;
    if (out.size() > 1) out += ',';
    out += '"' + name + "\":" + (name == key ? value : written);
  }
  return out + "}";
}

// Child roles: the store used from other processes.

// Saves project <id> again and again with a chart that grows with its
// revision, printing "saving <revision>" before each save.
int saveForever(const QStringList& arguments) {
  PortableProjectStore store(arguments.value(0));
  const QString id = arguments.value(1);
  QTextStream out(stdout);
  for (qint64 revision = 1;; ++revision) {
    out << "saving " << revision << Qt::endl;
    QFuture<QStringList> saved = store.save(project(id, revision, smallChart(int(8 + revision % 24))), revision - 1);
    saved.waitForFinished();
    if (saved.isCanceled()) return 1;
  }
}
VELMORIN_PORTABLE_CHILD_ROLE("save-forever", saveForever)

// Saves projects <prefix>-0 … -2 new, then each once more at revision 2.
int saveSome(const QStringList& arguments) {
  PortableProjectStore store(arguments.value(0));
  const QString prefix = arguments.value(1);
  try {
    for (int i = 0; i < 3; ++i) store.save(project(prefix + QString::number(i), 1), 0).result();
    for (int i = 0; i < 3; ++i) store.save(project(prefix + QString::number(i), 2, smallChart(3)), 1).result();
  } catch (const std::exception& error) {
    QTextStream(stderr) << error.what() << Qt::endl;
    return 1;
  }
  return 0;
}
VELMORIN_PORTABLE_CHILD_ROLE("save-some", saveSome)

QProcess* startChild(const QString& role, const QStringList& arguments, QObject* parent) {
  auto* child = new QProcess(parent);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("VELMORIN_TEST_CHILD"), role);
  child->setProcessEnvironment(environment);
  child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child->start(QCoreApplication::applicationFilePath(), arguments);
  return child;
}

}  // namespace

class PortableProjectStoreTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir m_dir;
  QString m_path;

  PortableProjectStore store() const { return PortableProjectStore(m_path); }

 private slots:
  void init() {
    QVERIFY(m_dir.isValid());
    // A library of its own for each case.
    m_path = m_dir.filePath(QStringLiteral("%1/library.json").arg(QTest::currentTestFunction()));
  }

  void projectRoundTripsThroughTheFile() {
    PortableProject saved = project(QStringLiteral("1709647629123456-42"), 1, smallChart(3));
    saved.settings.insert(portable_settings::notes, QStringLiteral("Start \"top\" left\n"));
    saved.settings.insert(portable_settings::grid, false);
    saved.updatedAt = *ProjectTime::fromIso(u"2024-03-05T14:07:09.123456");
    QVERIFY(finished(store().save(saved, 0)).isEmpty());

    const QByteArray file = readAll(m_path);
    QVERIFY(file.startsWith("[{\"id\":\"1709647629123456-42\",\"oxs\":\"<?xml version=\\\"1.0\\\""));
    QVERIFY(file.endsWith(",\"revision\":1,\"updatedAt\":\"2024-03-05T14:07:09.123456\","
                          "\"settings\":{\"grid\":false,\"notes\":\"Start \\\"top\\\" left\\n\"}}]"));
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

  void projectObjectsAreCheckedAsTheyAreWritten_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("expected");
    QTest::newRow("as written") << entryWith("", "") << QString();
    QTest::newRow("no settings") << entryWith("settings", QByteArray()) << QString();
    QTest::newRow("null settings") << entryWith("settings", "null") << QString();
    QTest::newRow("time with a zone") << entryWith("updatedAt", "\"2024-03-05T14:07:09Z\"") << QString();
    QTest::newRow("negative revision") << entryWith("revision", "-1") << "Invalid project backup.";
    QTest::newRow("fractional revision") << entryWith("revision", "1.5") << "Invalid project backup.";
    QTest::newRow("revision written 1.0") << entryWith("revision", "1.0") << "Invalid project backup.";
    QTest::newRow("revision as text") << entryWith("revision", "\"1\"") << "Invalid project backup.";
    QTest::newRow("empty id") << entryWith("id", "\"\"") << "Invalid project backup.";
    QTest::newRow("numeric updatedAt") << entryWith("updatedAt", "20240305") << "Invalid project backup.";
    QTest::newRow("settings a list") << entryWith("settings", "[]") << "Invalid project backup.";
    QTest::newRow("no oxs") << entryWith("oxs", QByteArray()) << "Invalid project backup.";
    QTest::newRow("not a chart") << entryWith("oxs", R"("<notachart/>")") << "This file is not an OXS chart.";
    QTest::newRow("not a date") << entryWith("updatedAt", "\"yesterday\"")
                                << "A project has a save time that is not a date.";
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
    QVERIFY(read.toJson().endsWith(",\"settings\":{}}"));
  }

  void textStartingWithU_FEFFReadsBackUnchanged() {
    // A string starting with U+FEFF, raw or escaped, keeps it through every
    // read and write (Qt's UTF-8 and JSON readers drop one as a byte-order mark).
    const QString bom(QChar(0xFEFF));
    const QByteArray raw = "\xEF\xBB\xBF";
    QByteArray entry = entryWith("id", "\"" + raw + raw + "e\"");
    entry.replace("\"settings\":{}", "\"settings\":{\"notes\":\"" + raw + raw + "n\",\"\\ufeffk\":1}");
    PortableProject read = PortableProject::fromJson(entry);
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
    QCOMPARE(ProjectTime::fromIso(u"2024-03-05T14:07:09.120")->toIso(), QStringLiteral("2024-03-05T14:07:09.120"));
    QCOMPARE(ProjectTime::fromIso(u"2024-03-05 14:07")->toIso(), QStringLiteral("2024-03-05T14:07:00.000"));
  }

  void projectIdsAreTimeAndRandomNumber() {
    const QRegularExpression form(QStringLiteral(R"(^\d{16}-(\d{1,10})$)"));
    const QString first = newPortableProjectId();
    const QRegularExpressionMatch match = form.match(first);
    QVERIFY2(match.hasMatch(), qPrintable(first));
    QVERIFY(match.captured(1).toLongLong() < (1LL << 30));
    QVERIFY(newPortableProjectId() != first);
  }

  void aSaveOverAChangedProjectIsRefused() {
    QVERIFY(finished(store().save(project(QStringLiteral("a"), 1), 0)).isEmpty());
    const QByteArray before = readAll(m_path);
    const QString refused = failure(store().save(project(QStringLiteral("a"), 1, smallChart(4)), 0));
    QCOMPARE(refused, QStringLiteral("The saved project changed. Reopen it before saving."));
    QCOMPARE(readAll(m_path), before);
    try {
      store().save(project(QStringLiteral("a"), 5), 3).result();
      QFAIL("a save over another revision was accepted");
    } catch (const PortableStoreError& error) {
      QCOMPARE(error.reason(), PortableStoreError::Reason::projectChanged);
    }
  }

  void aSaveReplacesItsProjectInPlaceAndCopiesTheOthers() {
    for (const char* id : {"a", "b", "c"}) QVERIFY(finished(store().save(project(QString::fromLatin1(id), 1), 0)).isEmpty());
    QVERIFY(finished(store().save(project(QStringLiteral("b"), 2), 1)).isEmpty());
    const QByteArray before = readAll(m_path);
    const auto elementsBefore = *jsonArrayElements(before);
    QVERIFY(finished(store().save(project(QStringLiteral("b"), 3, smallChart(5)), 2)).isEmpty());
    const QByteArray after = readAll(m_path);
    const auto elementsAfter = *jsonArrayElements(after);
    QCOMPARE(elementsAfter.size(), 3u);
    QCOMPARE(elementsAfter[0], elementsBefore[0]);
    QCOMPARE(elementsAfter[2], elementsBefore[2]);
    QCOMPARE(PortableProject::fromJson(elementsAfter[1]).revision, 3);
  }

  void loadGivesTheNewestFirst() {
    const char* times[] = {"2024-03-05T10:00:00", "2024-03-05T12:00:00", "2024-03-05T11:00:00"};
    for (int i = 0; i < 3; ++i) {
      PortableProject p = project(QString::number(i), 1);
      p.updatedAt = *ProjectTime::fromIso(QString::fromLatin1(times[i]));
      QVERIFY(finished(store().save(p, 0)).isEmpty());
    }
    QCOMPARE(idsOf(finished(store().load())), (QStringList{"1", "2", "0"}));
  }

  void changesRunInTheOrderAskedAndAFailureStopsOnlyItself() {
    QFuture<QStringList> first = store().save(project(QStringLiteral("x"), 2), 1);  // refused: nothing stored
    QFuture<QStringList> second = store().save(project(QStringLiteral("x"), 1), 0);
    QFuture<QStringList> third = store().save(project(QStringLiteral("x"), 2), 1);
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
    const QByteArray brokenChart =
        entryWith("oxs", "\"<chart><properties chartwidth=\\\"0\\\" chartheight=\\\"1\\\"/></chart>\"");
    const QByteArray noId = entryWith("id", QByteArray());
    const QByteArray notAnObject = "[1,2]";
    writeAll(m_path, "[" + good + "," + brokenChart + " , " + noId + "," + notAnObject + "]");

    PortableLibrary library = finished(store().load());
    QCOMPARE(idsOf(library), QStringList{"good"});
    QCOMPARE(library.problems.size(), 3);
    QVERIFY(library.problems.front().endsWith(QStringLiteral("could not be read and was left as it is: Chart dimensions "
                                                             "must be between 1 and 8192.")));

    QVERIFY(finished(store().save(project(QStringLiteral("good"), 2), 1)).isEmpty());
    QVERIFY(finished(store().restore({project(QStringLiteral("restored"), 1)})).isEmpty());
    QVERIFY(finished(store().remove(QStringLiteral("good"))).isEmpty());
    const QByteArray file = readAll(m_path);
    const auto elements = *jsonArrayElements(file);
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
    const QByteArray damaged = "[" + project(QStringLiteral("lost"), 1).toJson();  // cut short
    writeAll(m_path, damaged);
    const PortableLibrary library = finished(store().load());
    QVERIFY(library.projects.isEmpty());
    QCOMPARE(library.problems.size(), 1);
    QVERIFY2(library.problems.front().startsWith(QStringLiteral("Your portable library file could not be read. It was "
                                                                "kept as library-damaged-")),
             qPrintable(library.problems.front()));
    QVERIFY(!QFile::exists(m_path));
    const QStringList kept = QDir(QFileInfo(m_path).absolutePath())
                                 .entryList({QStringLiteral("library-damaged-*.json")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    const QString keptPath = QFileInfo(m_path).absolutePath() + QLatin1Char('/') + kept.front();
    QCOMPARE(readAll(keptPath), damaged);

    // A second damaged file takes another name; a save in the meantime
    // keeps the editor's project.
    writeAll(m_path, "{\"not\":\"an array\"}");
    const QStringList notes = finished(store().save(project(QStringLiteral("open"), 4), 3));
    QCOMPARE(notes.size(), 1);
    QCOMPARE(idsOf(finished(store().load())), QStringList{"open"});
    QCOMPARE(QDir(QFileInfo(m_path).absolutePath()).entryList({QStringLiteral("library-damaged-*.json")}).size(), 2);
    QCOMPARE(readAll(keptPath), damaged);
  }

  void aTemporaryFileLeftBehindIsNeverRead() {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    writeAll(m_path + QStringLiteral(".tmp"), "[{\"half");
    QVERIFY(finished(store().load()).projects.isEmpty());
    QVERIFY(finished(store().save(project(QStringLiteral("a"), 1), 0)).isEmpty());
    QVERIFY(!QFile::exists(m_path + QStringLiteral(".tmp")));
    QCOMPARE(finished(store().load()).projects.size(), 1);
  }

  void aLockFolderOpenToOthersRefusesEveryChange() {
    const QString locks = QFileInfo(m_path).absolutePath() + QStringLiteral("/locks");
    QVERIFY(QDir().mkpath(locks));
    QVERIFY(QFile::setPermissions(locks, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                             QFile::WriteOther | QFile::ExeOther));
    const QString refused = failure(store().save(project(QStringLiteral("a"), 1), 0));
    QVERIFY2(refused.startsWith(QStringLiteral("Your portable library cannot be used safely, so nothing was changed.")),
             qPrintable(refused));
    QVERIFY(refused.contains(QStringLiteral("is open to other users")));
    QVERIFY(!QFile::exists(m_path));
  }

  void changesOfAnotherProcessAreSeen() {
    QVERIFY(finished(store().save(project(QStringLiteral("mine"), 1), 0)).isEmpty());
    QProcess* child = startChild(QStringLiteral("save-some"), {m_path, QStringLiteral("theirs-")}, this);
    QVERIFY(child->waitForFinished(30000));
    QCOMPARE(child->exitCode(), 0);
    // This process knew the file before the child rewrote it.
    QVERIFY(finished(store().save(project(QStringLiteral("mine"), 2), 1)).isEmpty());
    QCOMPARE(finished(store().load()).projects.size(), 4);
  }

  void eightProcessesSavingTogetherLoseNothing() {
    QList<QProcess*> children;
    for (int i = 0; i < 8; ++i) {
      children << startChild(QStringLiteral("save-some"), {m_path, QStringLiteral("p%1-").arg(i)}, this);
    }
    for (QProcess* child : children) {
      QVERIFY(child->waitForFinished(60000));
      QCOMPARE(child->exitStatus(), QProcess::NormalExit);
      QCOMPARE(child->exitCode(), 0);
    }
    const PortableLibrary library = finished(store().load());
    QCOMPARE(library.problems, QStringList());
    QCOMPARE(library.projects.size(), 24);
    for (const PortableProject& p : library.projects) QCOMPARE(p.revision, 2);
  }

  void aSaveKilledMidwayLeavesTheOldOrTheNewFile() {
    // Killed at a different save each time: the file is always one the
    // child wrote whole, at the revision it was saving or the one before.
    for (const int killAt : {1, 2, 3, 5, 8}) {
      QProcess* child = startChild(QStringLiteral("save-forever"), {m_path, QStringLiteral("k")}, this);
      QVERIFY(child->waitForStarted());
      qint64 saving = 0;
      QByteArray line;
      while (saving < killAt) {
        if (!child->canReadLine()) QVERIFY(child->waitForReadyRead(30000));
        while (child->canReadLine() && saving < killAt) {
          line = child->readLine().trimmed();
          saving = line.mid(7).toLongLong();
        }
      }
      ::kill(pid_t(child->processId()), SIGKILL);
      QVERIFY(child->waitForFinished(30000));
      QCOMPARE(child->exitStatus(), QProcess::CrashExit);
      // It may have gone on to later saves before the signal landed.
      while (child->canReadLine()) saving = child->readLine().trimmed().mid(7).toLongLong();

      const QByteArray file = readAll(m_path);
      const PortableLibrary library = finished(store().load());
      QCOMPARE(library.problems, QStringList());
      if (file.isEmpty()) {
        QVERIFY(library.projects.isEmpty());  // killed before the first save ended
      } else {
        QCOMPARE(library.projects.size(), 1);
        const qint64 revision = library.projects.front().revision;
        QVERIFY2(revision == saving || revision == saving - 1, qPrintable(QString::number(revision)));
        QCOMPARE(PortableChart::fromOxsUtf8(library.projects.front().oxs).width(), int(8 + revision % 24));
      }
      QFile::remove(m_path);
    }
  }

  void sourceFilesAreStandardBase64_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("refused");
    QTest::newRow("padded") << "aGVsbG8=" << QByteArray("hello") << false;
    QTest::newRow("empty") << "" << QByteArray() << false;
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

VELMORIN_PORTABLE_SUITE(PortableProjectStoreTest)
#include "portable_project_store_test.moc"
