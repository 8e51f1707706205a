// Portable projects and the library file that keeps them all: `library.json`
// in the folder velmorin/portable of the user's documents folder, one JSON
// array of project objects. Every change (save, remove, restore) runs off the
// UI thread on one queue shared by the whole process, under a lock shared
// with every other running copy of the program, and replaces the file
// atomically; a save is refused when the stored project changed since the
// caller read it.
//
// A project that cannot be read is reported, skipped and kept in the file as
// it was; the others can still be opened, saved, removed and restored. A
// library file that is not a JSON array is never overwritten: it is kept
// aside under a new name, the user is told, and a new library is started.
//
// A large library is not rewritten on every save. A save writes the newest
// state of each project changed since the library file was last written
// into the journal beside it (`library.json.journal`, replaced atomically as
// the library file is), and reading takes the library file with the journal
// over it. The journal names the state of the library file it belongs to
// (its size and the digest of its projects' ids and revisions); a journal
// that belongs to another state is kept aside and reported, never applied.
// Once it holds more than one project and has grown past a bound, the
// journal is folded back into the library file off the UI thread: first the
// journal is marked with the state the library file is about to have, then
// the library file is replaced and the journal removed, so that a journal
// left behind by a program stopped midway is known for what it is. The
// library file thus stays a whole library in its own format at every moment.
//
// The process does not end before the queue's work has: when the
// application object is destroyed, and at exit, the exiting thread waits for
// every change asked for (and the fold a save asked for) to end.
//
//   PortableProjectStore store;
//   Task(this, store.load()).then([this](const PortableLibrary& library) { ... });
//   Task(this, store.save(project, lastRevision)).then(...).onFailed(...);
//
// Failures are PortableStoreError, or PortableChartError for a project that
// does not read; every message is a finished sentence for the user.
#pragma once

#include "app/portable/portable_chart.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFuture>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <compare>
#include <optional>
#include <stdexcept>

namespace velmorin::app {

// A moment to the microsecond. Projects keep it as local date and time.
class ProjectTime {
 public:
  ProjectTime() = default;
  static ProjectTime now();
  static ProjectTime fromMicroseconds(qint64 sinceEpoch) { return ProjectTime(sinceEpoch); }
  // An ISO 8601 date and time ("2024-03-05T14:07:09.123456"; a space may
  // stand for the T; seconds and their fraction optional; a zone "Z" or
  // "+01:00", without one local time); none when the text is not one.
  static std::optional<ProjectTime> fromIso(QStringView text);

  qint64 microseconds() const { return m_us; }
  // Local date and time without a zone, with milliseconds and, when they are
  // not zero, microseconds: "2024-03-05T14:07:09.123456".
  QString toIso() const;
  auto operator<=>(const ProjectTime&) const = default;

 private:
  explicit ProjectTime(qint64 us) : m_us(us) {}
  qint64 m_us = 0;
};

// The keys of a project's settings that the program reads. The store keeps
// the settings as they are and reads none of them.
namespace portable_settings {
inline constexpr QLatin1StringView symbols{"symbols"};      // true/false: symbols shown
inline constexpr QLatin1StringView grid{"grid"};            // true/false: grid shown
inline constexpr QLatin1StringView guides{"guides"};        // true/false: row and column guides shown
inline constexpr QLatin1StringView completed{"completed"};  // "gray", "fade" or "hide"
inline constexpr QLatin1StringView notes{"notes"};          // the project's notes
inline constexpr QLatin1StringView parked{"parked"};        // [{"cell", "color"}]: parked threads
inline constexpr QLatin1StringView highlights{"highlights"};  // [{"cell", "color"}]
inline constexpr QLatin1StringView sourceName{"sourceName"};  // the file the chart was read from
inline constexpr QLatin1StringView sourceExtension{"sourceExtension"};
inline constexpr QLatin1StringView sourceBytes{"sourceBytes"};    // that file, standard Base64
inline constexpr QLatin1StringView importReview{"importReview"};  // the engine's review of the import
}  // namespace portable_settings

// A new project id: the time in microseconds since 1970, "-", and a number
// below 2^30 from the system's secure random source, both in decimal.
QString newPortableProjectId();

// One stored portable project.
struct PortableProject {
  QString id;
  QByteArray oxs;  // the chart's OXS text, UTF-8
  qint64 revision = 0;  // save counter; 0 for a project never stored
  ProjectTime updatedAt = ProjectTime::now();
  QJsonObject settings;

  // A new project of `chart`: a new id, revision 0, now, no settings.
  static PortableProject create(const PortableChart& chart);
  // One project object as written. Refuses (PortableChartError) with
  // "Invalid project backup." a missing or mistyped "id" (non-empty text),
  // "oxs" (text), "revision" (a whole number ≥ 0 written without a fraction),
  // "updatedAt" (text) or "settings" (an object or null, or absent); a chart
  // that does not read with the chart reader's message; a time that is not
  // ISO 8601 with "A project has a save time that is not a date.".
  static PortableProject fromJson(QByteArrayView object);
  // Compact, keys "id", "oxs", "revision", "updatedAt", "settings" in this order.
  QByteArray toJson() const;

  // The source file kept in the settings ("sourceBytes"); none when there is
  // none. Text that is not standard Base64 is refused (PortableChartError)
  // with "The source file saved with this project is damaged."
  std::optional<QByteArray> sourceFile() const;
};

// What load() read: every project that reads, newest first, and a sentence
// for each thing that could not be read (kept as it was).
struct PortableLibrary {
  QList<PortableProject> projects;
  QStringList problems;
};

class PortableStoreError : public std::runtime_error {
 public:
  enum class Reason {
    projectChanged,  // the stored revision is not the one expected
    fileProblem,     // the folder, the file or its lock cannot be used
  };
  PortableStoreError(Reason reason, const QString& message)
      : std::runtime_error(message.toStdString()), m_reason(reason) {}
  Reason reason() const { return m_reason; }

 private:
  Reason m_reason;
};

// When saves go to the journal and when the journal is folded back.
struct PortableStoreLimits {
  // Saves into a library file at least this large go to the journal (a
  // smaller one is rewritten whole).
  qint64 journalFromBytes = qint64(8) << 20;
  // A journal of more than one project and more bytes than this is folded
  // into the library file after the save that made it so.
  qint64 foldAtBytes = qint64(16) << 20;
};

class PortableProjectStore {
 public:
  // The library in the user's documents folder.
  PortableProjectStore();
  // The library file at `libraryPath`, its folder made when missing.
  explicit PortableProjectStore(QString libraryPath, PortableStoreLimits limits = {});

  // documents/velmorin/portable/library.json; empty when the system names no
  // documents folder.
  static QString defaultLibraryPath();
  QString libraryPath() const { return m_path; }

  // Every project that reads, newest first; a library file that is missing
  // gives none. Runs on the queue, so it sees every change asked for before.
  QFuture<PortableLibrary> load() const;

  // Stores `project` in place of the stored project with its id, or appends
  // it, when the stored revision (0 for none) equals `expectedRevision`; else
  // fails with "The saved project changed. Reopen it before saving." and
  // writes nothing. Only this project is written anew; the others are copied
  // as they were (into the journal when the library is large).
  QFuture<QStringList> save(PortableProject project, qint64 expectedRevision) const;
  // Removes every project with this id (the file is rewritten all the same,
  // the journal folded into it).
  QFuture<QStringList> remove(QString id) const;
  // Appends the projects after the stored ones; ids are not compared. The
  // file is rewritten with the journal folded into it.
  QFuture<QStringList> restore(QList<PortableProject> projects) const;
  // Each change answers sentences for the user besides its success: a library
  // file or a journal that could not be read or used and was kept aside
  // (usually none).

  // Waits until every operation of the process asked for so far has ended.
  static void waitForIdle();

 private:
  QString m_path;
  PortableStoreLimits m_limits;
};

}  // namespace velmorin::app
