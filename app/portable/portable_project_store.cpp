#include "app/portable/portable_project_store.h"

#include "app/platform/app_folders.h"
#include "app/platform/file_identity.h"
#include "app/platform/process_lock.h"
#include "app/services/background_task.h"
#include "app/services/file_store.h"
#include "app/util/json_text.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTime>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace velmorin::app {
namespace {

constexpr qint64 kMicrosPerMilli = 1000;

const char* const kInvalidProject = "Invalid project backup.";
const char* const kInvalidTime = "A project has a save time that is not a date.";
const char* const kChanged = "The saved project changed. Reopen it before saving.";

qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

ProjectTime ProjectTime::now() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return ProjectTime(std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count());
}

QString ProjectTime::toIso() const {
  const qint64 ms = floorDiv(m_us, kMicrosPerMilli);
  QString text = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  const qint64 micros = m_us - ms * kMicrosPerMilli;
  if (micros != 0) text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
  return text;
}

std::optional<ProjectTime> ProjectTime::fromIso(QStringView text) {
  // Date, then an optional time with an optional fraction and zone.
  static const QRegularExpression form(QStringLiteral(
      R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
      R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
  const QRegularExpressionMatch match = form.match(text.toString());
  if (!match.hasMatch()) return std::nullopt;
  const auto number = [&match](int group) { return match.capturedView(group).toInt(); };
  const QDate date(number(1), number(2), number(3));
  const int hour = number(4), minute = number(5), second = number(6);
  if (!date.isValid() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // The fraction to the microsecond; further digits are dropped.
  const QString fraction = (match.captured(7) + QStringLiteral("000000")).left(6);
  const qint64 micros = fraction.toLongLong();
  const QTime time(hour, minute, second);
  qint64 ms;
  if (match.capturedLength(8) == 0) {
    ms = QDateTime(date, time, Qt::LocalTime).toMSecsSinceEpoch();
  } else {
    ms = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    if (match.capturedLength(9) > 0) {
      const int offsetMinutes = number(10) * 60 + number(11);
      ms -= (match.capturedView(9) == u"-" ? -1 : 1) * qint64(offsetMinutes) * 60'000;
    }
  }
  return ProjectTime(ms * kMicrosPerMilli + micros);
}

QString newPortableProjectId() {
  const qint64 micros = ProjectTime::now().microseconds();
  // QRandomGenerator::system() reads the operating system's secure source.
  const quint32 random = QRandomGenerator::system()->generate() & ((1u << 30) - 1);
  return QString::number(micros) + QLatin1Char('-') + QString::number(random);
}

namespace {

// What can be read of a project object without reading its chart.
struct ProjectShape {
  QString id;
  QByteArrayView oxs;  // the JSON string, as written
  qint64 revision = 0;
  ProjectTime updatedAt;
  std::optional<QByteArrayView> settings;  // an object, as written
};

// Reads the shape; throws PortableChartError.
ProjectShape readShape(QByteArrayView object) {
  const std::optional<std::vector<JsonMember>> members = jsonObjectMembers(object);
  if (!members) throw PortableChartError(kInvalidProject);
  ProjectShape shape;
  const std::optional<QByteArrayView> id = jsonMember(*members, u"id");
  const std::optional<QByteArrayView> oxs = jsonMember(*members, u"oxs");
  const std::optional<QByteArrayView> revision = jsonMember(*members, u"revision");
  const std::optional<QByteArrayView> updatedAt = jsonMember(*members, u"updatedAt");
  const std::optional<QByteArrayView> settings = jsonMember(*members, u"settings");
  std::optional<QString> idText = id ? jsonStringValue(*id) : std::nullopt;
  const qint64 revisionNumber = revision ? jsonIntegerValue(*revision).value_or(-1) : -1;
  const std::optional<QString> timeText = updatedAt ? jsonStringValue(*updatedAt) : std::nullopt;
  if (!idText || idText->isEmpty() || !oxs || oxs->isEmpty() || oxs->front() != '"' || revisionNumber < 0 ||
      !timeText) {
    throw PortableChartError(kInvalidProject);
  }
  if (settings && !isJsonNull(*settings)) {
    if (!isJsonObject(*settings)) throw PortableChartError(kInvalidProject);
    shape.settings = settings;
  }
  const std::optional<ProjectTime> time = ProjectTime::fromIso(*timeText);
  if (!time) throw PortableChartError(kInvalidTime);
  shape.id = std::move(*idText);
  shape.oxs = *oxs;
  shape.revision = revisionNumber;
  shape.updatedAt = *time;
  return shape;
}

// The whole project of a shape, its chart read unless `checkChart` is false.
PortableProject projectOf(const ProjectShape& shape, bool checkChart) {
  PortableProject project{shape.id, {}, shape.revision, shape.updatedAt, {}};
  std::optional<QByteArray> oxs = jsonStringUtf8(shape.oxs);
  if (!oxs) throw PortableChartError(kInvalidProject);
  project.oxs = std::move(*oxs);
  if (checkChart) PortableChart::fromOxsUtf8(project.oxs);
  if (shape.settings) {
    QJsonParseError error{};
    // Qt's JSON reader drops a U+FEFF written raw at the start of a string
    // but keeps it written as an escape. The object has been read strictly,
    // so these bytes can only stand inside its strings.
    QByteArray text = shape.settings->toByteArray();
    text.replace("\xEF\xBB\xBF", "\\ufeff");
    const QJsonDocument settings = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !settings.isObject()) throw PortableChartError(kInvalidProject);
    project.settings = settings.object();
  }
  return project;
}

}  // namespace

PortableProject PortableProject::create(const PortableChart& chart) {
  return PortableProject{newPortableProjectId(), chart.oxsUtf8(), 0, ProjectTime::now(), {}};
}

PortableProject PortableProject::fromJson(QByteArrayView object) { return projectOf(readShape(object), true); }

QByteArray PortableProject::toJson() const {
  QByteArray out;
  out.reserve(oxs.size() + oxs.size() / 6 + 256);
  out += "{\"id\":";
  appendJsonString(out, id);
  out += ",\"oxs\":";
  appendJsonStringUtf8(out, oxs);
  out += ",\"revision\":";
  out += QByteArray::number(revision);
  out += ",\"updatedAt\":";
  appendJsonString(out, updatedAt.toIso());
  out += ",\"settings\":";
  out += QJsonDocument(settings).toJson(QJsonDocument::Compact);
  out += '}';
  return out;
}

std::optional<QByteArray> PortableProject::sourceFile() const {
  const QJsonValue value = settings.value(portable_settings::sourceBytes);
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  const QByteArray text = value.toString().toLatin1();
  // Standard Base64 with its closing "=" signs: whole groups of four.
  const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!value.isString() || text.size() % 4 != 0 || !decoded) {
    throw PortableChartError("The source file saved with this project is damaged.");
  }
  return decoded.decoded;
}

namespace {

// One entry of the library file, as written there.
struct StoredEntry {
  enum class State { unchecked, good, damaged };
  QByteArray json;
  // Read from the entry without its chart; the id is empty when the entry
  // cannot be read at all.
  QString id;
  qint64 revision = 0;
  ProjectTime updatedAt;
  State state = State::unchecked;
  QString problem;  // why a damaged entry cannot be read
};

StoredEntry entryOf(QByteArray json) {
  StoredEntry entry;
  entry.json = std::move(json);
  try {
    const ProjectShape shape = readShape(entry.json);
    entry.id = shape.id;
    entry.revision = shape.revision;
    entry.updatedAt = shape.updatedAt;
  } catch (const PortableChartError& error) {
    entry.state = StoredEntry::State::damaged;
    entry.problem = QString::fromUtf8(error.what());
  }
  return entry;
}

// The library as this process last read or wrote it.
struct LibraryImage {
  bool known = false;
  std::optional<FileIdentity> stamp;
  std::vector<StoredEntry> entries;
};

[[noreturn]] void fileProblem(const QString& sentence, const std::exception& cause) {
  throw PortableStoreError(PortableStoreError::Reason::fileProblem,
                           sentence + QStringLiteral(" (") + QString::fromUtf8(cause.what()) + QStringLiteral(")"));
}

// The work of the queue: everything here runs on the queue's one thread.
class LibraryFile {
 public:
  explicit LibraryFile(QString path) : m_path(std::move(path)) {}

  // Runs `change` on the entries under the lock and writes what it leaves;
  // answers the notes for the user.
  template <class Change>
  QStringList change(Change&& change) {
    QStringList notes;
    const ProcessLock lock = takeLock();
    LibraryImage& image = current(notes);
    std::vector<StoredEntry> entries = image.entries;
    change(entries, !notes.isEmpty());
    write(entries);
    image.entries = std::move(entries);
    image.stamp = fileIdentity(m_path);
    return notes;
  }

  PortableLibrary load() {
    PortableLibrary library;
    const ProcessLock lock = takeLock();
    LibraryImage& image = current(library.problems);
    std::vector<std::pair<ProjectTime, qsizetype>> order;
    for (StoredEntry& entry : image.entries) {
      if (entry.state == StoredEntry::State::damaged) {
        library.problems << damagedSentence(entry.problem);
        continue;
      }
      try {
        const PortableProject project = projectOf(readShape(entry.json), entry.state == StoredEntry::State::unchecked);
        entry.state = StoredEntry::State::good;
        order.emplace_back(project.updatedAt, library.projects.size());
        library.projects << project;
      } catch (const PortableChartError& error) {
        entry.state = StoredEntry::State::damaged;
        entry.problem = QString::fromUtf8(error.what());
        library.problems << damagedSentence(entry.problem);
      }
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<PortableProject> sorted;
    sorted.reserve(library.projects.size());
    for (const auto& [time, position] : order) sorted << std::move(library.projects[position]);
    library.projects = std::move(sorted);
    return library;
  }

 private:
  static QString damagedSentence(const QString& why) {
    return QStringLiteral("A project in your portable library could not be read and was left as it is: %1").arg(why);
  }

  QString folder() const { return QFileInfo(m_path).absolutePath(); }

  ProcessLock takeLock() {
    if (!QDir().mkpath(folder())) {
      throw PortableStoreError(PortableStoreError::Reason::fileProblem,
                               QStringLiteral("The folder of your portable library (%1) could not be made.").arg(folder()));
    }
    try {
      return ProcessLock::inPrivateFolder(folder() + QStringLiteral("/locks"),
                                          QFileInfo(m_path).fileName() + QStringLiteral(".lock"));
    } catch (const std::exception& error) {
      fileProblem(QStringLiteral("Your portable library cannot be used safely, so nothing was changed."), error);
    }
  }

  // The library as the file holds it now: what this process knows when the
  // file is the one it last read or wrote, else read again.
  LibraryImage& current(QStringList& notes) {
    const std::optional<FileIdentity> stamp = fileIdentity(m_path);
    if (m_image.known && m_image.stamp == stamp) return m_image;
    LibraryImage image{true, stamp, {}};
    if (stamp) {
      QFile file(m_path);
      if (!file.open(QIODevice::ReadOnly)) {
        throw PortableStoreError(PortableStoreError::Reason::fileProblem,
                                 QStringLiteral("Your portable library could not be read (%1).").arg(file.errorString()));
      }
      const QByteArray text = file.readAll();
      if (file.error() != QFileDevice::NoError) {
        throw PortableStoreError(PortableStoreError::Reason::fileProblem,
                                 QStringLiteral("Your portable library could not be read (%1).").arg(file.errorString()));
      }
      if (const std::optional<std::vector<QByteArrayView>> elements = jsonArrayElements(text)) {
        image.entries.reserve(elements->size());
        for (const QByteArrayView element : *elements) image.entries.push_back(known(element.toByteArray()));
      } else {
        notes << keepAside();
        image.stamp = fileIdentity(m_path);
      }
    }
    m_image = std::move(image);
    return m_image;
  }

  // An entry read again, with what was found of it before when its text is
  // unchanged (another process rewrote the file around it).
  StoredEntry known(QByteArray json) {
    for (const StoredEntry& old : m_image.entries) {
      if (old.json.size() == json.size() && old.json == json) {
        StoredEntry same = old;
        same.json = std::move(json);
        return same;
      }
    }
    return entryOf(std::move(json));
  }

  // Moves a library file that does not read out of the way, under a name
  // no file has; answers the sentence that tells the user.
  QString keepAside() {
    const QString stem = QFileInfo(m_path).completeBaseName() + QStringLiteral("-damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 1;; ++attempt) {
      const QString name = stem + (attempt == 1 ? QString() : QStringLiteral("-%1").arg(attempt)) + QStringLiteral(".json");
      bool moved = false;
      try {
        moved = renameUnlessTaken(m_path, folder() + QLatin1Char('/') + name);
      } catch (const std::system_error& error) {
        throw PortableStoreError(PortableStoreError::Reason::fileProblem,
                                 QStringLiteral("Your portable library file could not be read, and it could not be kept "
                                                "aside (%1), so nothing was changed.")
                                     .arg(QString::fromLocal8Bit(error.code().message().c_str())));
      }
      if (moved) {
        return QStringLiteral("Your portable library file could not be read. It was kept as %1 in %2, and a new "
                              "library was started.")
            .arg(name, folder());
      }
      if (attempt >= 1000) {
        throw PortableStoreError(PortableStoreError::Reason::fileProblem,
                                 QStringLiteral("Your portable library file could not be read, and no name was free to "
                                                "keep it aside under, so nothing was changed."));
      }
    }
  }

  void write(const std::vector<StoredEntry>& entries) {
    std::vector<QByteArrayView> pieces;
    pieces.reserve(entries.size() * 2 + 1);
    pieces.emplace_back("[");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) pieces.emplace_back(",");
      pieces.emplace_back(entries[i].json);
    }
    pieces.emplace_back("]");
    try {
      replaceFileThroughTemporary(m_path, pieces);
    } catch (const std::exception& error) {
      fileProblem(QStringLiteral("Your portable library could not be saved, so nothing was changed."), error);
    }
  }

  QString m_path;
  LibraryImage m_image;
};

// The one queue of the process: its worker runs one operation at a time, in
// the order asked, and keeps what it knows of each library file.
class StoreQueue {
 public:
  static StoreQueue& instance() {
    static StoreQueue* queue = new StoreQueue();
    return *queue;
  }

  template <class Work>
  auto run(const QString& path, Work work) {
    return runInBackground(m_pool, [this, path, work = std::move(work)]() mutable {
      if (path.isEmpty()) {
        throw PortableStoreError(PortableStoreError::Reason::fileProblem,
                                 QStringLiteral("Your documents folder cannot be found, so portable projects cannot be "
                                                "kept."));
      }
      // Only the queue's worker touches the files' records.
      auto found = m_files.find(path);
      if (found == m_files.end()) found = m_files.emplace(path, std::make_unique<LibraryFile>(path)).first;
      return work(*found->second);
    });
  }

  void waitForIdle() { m_pool.waitForDone(); }

 private:
  StoreQueue() {
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
  }
  QThreadPool m_pool;
  std::map<QString, std::unique_ptr<LibraryFile>> m_files;
};

}  // namespace

PortableProjectStore::PortableProjectStore() : m_path(defaultLibraryPath()) {}

PortableProjectStore::PortableProjectStore(QString libraryPath) : m_path(std::move(libraryPath)) {}

QString PortableProjectStore::defaultLibraryPath() {
  const QString documents = documentsDir();
  if (documents.isEmpty()) return QString();
  return QDir(documents).filePath(QStringLiteral("velmorin/portable/library.json"));
}

QFuture<PortableLibrary> PortableProjectStore::load() const {
  return StoreQueue::instance().run(m_path, [](LibraryFile& file) { return file.load(); });
}

QFuture<QStringList> PortableProjectStore::save(PortableProject project, qint64 expectedRevision) const {
  return StoreQueue::instance().run(m_path, [project = std::move(project), expectedRevision](LibraryFile& file) {
    return file.change([&](std::vector<StoredEntry>& entries, bool keptAside) {
      const auto stored = std::find_if(entries.begin(), entries.end(),
                                       [&](const StoredEntry& e) { return !e.id.isEmpty() && e.id == project.id; });
      // A library that could not be read was kept aside: the project goes
      // into the new one whatever its revision, so that it is not lost.
      const qint64 storedRevision = stored == entries.end() ? 0 : stored->revision;
      if (storedRevision != expectedRevision && !keptAside) {
        throw PortableStoreError(PortableStoreError::Reason::projectChanged, QString::fromUtf8(kChanged));
      }
      StoredEntry entry{project.toJson(), project.id, project.revision, project.updatedAt,
                        StoredEntry::State::unchecked, {}};
      if (stored == entries.end()) {
        entries.push_back(std::move(entry));
      } else {
        *stored = std::move(entry);
      }
    });
  });
}

QFuture<QStringList> PortableProjectStore::remove(QString id) const {
  return StoreQueue::instance().run(m_path, [id = std::move(id)](LibraryFile& file) {
    return file.change([&](std::vector<StoredEntry>& entries, bool) {
      std::erase_if(entries, [&](const StoredEntry& e) { return !e.id.isEmpty() && e.id == id; });
    });
  });
}

QFuture<QStringList> PortableProjectStore::restore(QList<PortableProject> projects) const {
  return StoreQueue::instance().run(m_path, [projects = std::move(projects)](LibraryFile& file) {
    return file.change([&](std::vector<StoredEntry>& entries, bool) {
      for (const PortableProject& project : projects) {
        entries.push_back(StoredEntry{project.toJson(), project.id, project.revision, project.updatedAt,
                                      StoredEntry::State::unchecked, {}});
      }
    });
  });
}

void PortableProjectStore::waitForIdle() { StoreQueue::instance().waitForIdle(); }

}  // namespace velmorin::app
