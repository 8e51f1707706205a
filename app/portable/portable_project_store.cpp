#include "app/portable/portable_project_store.h"

#include "app/platform/app_folders.h"
#include "app/platform/file_identity.h"
#include "app/platform/process_lock.h"
#include "app/services/background_task.h"
#include "app/services/file_store.h"
#include "app/util/json_text.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTime>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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
  // Date, then an optional time with an optional fraction and zone. Never
  // destroyed: the store's queue reads times while the process exits, after
  // the static destructors may have run.
  static const QRegularExpression* const form = new QRegularExpression(QStringLiteral(
      R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
      R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
  const QRegularExpressionMatch match = form->match(text.toString());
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

// One entry of the library file or the journal, as written there.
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

StoredEntry entryOf(const PortableProject& project) {
  return StoredEntry{project.toJson(), project.id, project.revision, project.updatedAt, StoredEntry::State::unchecked,
                     {}};
}

// Which state of the library file a journal belongs to: the file's size and
// a digest of the ids, revisions and sizes of its entries in their order.
// A missing file has the size -1.
struct LibraryState {
  qint64 bytes = -1;
  QByteArray digest;
  bool operator==(const LibraryState&) const = default;
};

qint64 arrayBytes(const std::vector<StoredEntry>& entries) {
  qint64 bytes = 2 + std::max<qint64>(0, qint64(entries.size()) - 1);
  for (const StoredEntry& entry : entries) bytes += entry.json.size();
  return bytes;
}

LibraryState stateOf(const std::vector<StoredEntry>& entries, qint64 bytes) {
  QCryptographicHash digest(QCryptographicHash::Sha256);
  for (const StoredEntry& entry : entries) {
    digest.addData(entry.id.toUtf8());
    digest.addData(QByteArrayView("\0", 1));
    digest.addData(QByteArray::number(entry.revision) + ' ' + QByteArray::number(entry.json.size()) + '\n');
  }
  return LibraryState{bytes, digest.result().toHex()};
}

QByteArray stateJson(const LibraryState& state) {
  return "{\"bytes\":" + QByteArray::number(state.bytes) + ",\"digest\":\"" + state.digest + "\"}";
}

std::optional<LibraryState> stateFromJson(QByteArrayView value) {
  const std::optional<std::vector<JsonMember>> members = jsonObjectMembers(value);
  if (!members) return std::nullopt;
  const std::optional<QByteArrayView> bytes = jsonMember(*members, u"bytes");
  const std::optional<QByteArrayView> digest = jsonMember(*members, u"digest");
  const std::optional<qint64> size = bytes ? jsonIntegerValue(*bytes) : std::nullopt;
  const std::optional<QString> text = digest ? jsonStringValue(*digest) : std::nullopt;
  if (!size || !text) return std::nullopt;
  return LibraryState{*size, text->toLatin1()};
}

const char* const kJournalFormat = "velmorin-library-journal";

// The journal's text: an object naming its format, the state of the library
// file it belongs to ("library"), when it is being folded the state the file
// is about to have ("next"), and the newest state of each changed project
// ("projects", project objects as the library file writes them).
struct JournalText {
  LibraryState library;
  std::optional<LibraryState> next;
  std::vector<QByteArrayView> projects;
};

std::optional<JournalText> journalFromJson(QByteArrayView text) {
  const std::optional<std::vector<JsonMember>> members = jsonObjectMembers(text);
  if (!members) return std::nullopt;
  const std::optional<QByteArrayView> format = jsonMember(*members, u"format");
  const std::optional<QByteArrayView> library = jsonMember(*members, u"library");
  const std::optional<QByteArrayView> next = jsonMember(*members, u"next");
  const std::optional<QByteArrayView> projects = jsonMember(*members, u"projects");
  if (!format || jsonStringValue(*format) != QLatin1String(kJournalFormat) || !library || !projects) {
    return std::nullopt;
  }
  JournalText journal;
  const std::optional<LibraryState> libraryState = stateFromJson(*library);
  std::optional<std::vector<QByteArrayView>> elements = jsonArrayElements(*projects);
  if (!libraryState || !elements) return std::nullopt;
  journal.library = *libraryState;
  if (next) {
    journal.next = stateFromJson(*next);
    if (!journal.next) return std::nullopt;
  }
  journal.projects = std::move(*elements);
  return journal;
}

// The library as this process last read or wrote it: the library file's
// entries and the journal's.
struct LibraryImage {
  bool known = false;
  std::optional<FileIdentity> baseStamp;
  std::vector<StoredEntry> base;
  LibraryState baseState;
  std::optional<FileIdentity> journalStamp;
  std::vector<StoredEntry> journal;  // at most one entry per id
};

[[noreturn]] void fileProblem(const QString& sentence, const std::exception& cause) {
  throw PortableStoreError(PortableStoreError::Reason::fileProblem,
                           sentence + QStringLiteral(" (") + QString::fromUtf8(cause.what()) + QStringLiteral(")"));
}

const StoredEntry* toEntry(const StoredEntry& e) { return &e; }
const StoredEntry* toEntry(const StoredEntry* e) { return e; }

// The first entry of `entries` with this id.
template <class Entries>
auto firstWithId(Entries& entries, const QString& id) {
  return std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
    const StoredEntry& entry = *toEntry(e);
    return !entry.id.isEmpty() && entry.id == id;
  });
}

// The work of the queue: everything here runs on the queue's one thread.
class LibraryFile {
 public:
  explicit LibraryFile(QString path) : m_path(std::move(path)), m_journalPath(m_path + QStringLiteral(".journal")) {}

  // Stores `project` when the stored revision is `expected`; answers the
  // notes for the user, and sets `foldWanted` when the journal should be
  // folded into the library file.
  QStringList save(const PortableProject& project, qint64 expected, const PortableStoreLimits& limits,
                   bool& foldWanted) {
    QStringList notes;
    const ProcessLock lock = takeLock();
    const bool keptAside = refresh(notes);
    std::vector<const StoredEntry*> entries = view();
    const auto stored = firstWithId(entries, project.id);
    // A library that could not be read was kept aside: the project goes
    // into the new one whatever its revision, so that it is not lost.
    const qint64 storedRevision = stored == entries.end() ? 0 : (*stored)->revision;
    if (storedRevision != expected && !keptAside) {
      throw PortableStoreError(PortableStoreError::Reason::projectChanged, QString::fromUtf8(kChanged));
    }
    StoredEntry entry = entryOf(project);
    if (m_image.baseStamp && m_image.baseState.bytes >= limits.journalFromBytes) {
      std::vector<StoredEntry> journal = m_image.journal;
      const auto known = firstWithId(journal, project.id);
      if (known == journal.end()) {
        journal.push_back(entry);
      } else {
        *known = entry;
      }
      const qint64 bytes = arrayBytes(journal);
      // A journal nearly as large as the library saves nothing.
      if (bytes <= m_image.baseState.bytes / 2) {
        writeJournal(journal, m_image.baseState, std::nullopt);
        m_image.journal = std::move(journal);
        m_image.journalStamp = fileIdentity(m_journalPath);
        foldWanted = m_image.journal.size() > 1 && bytes > limits.foldAtBytes;
        return notes;
      }
    }
    std::vector<StoredEntry> whole = copyOf(entries);
    const auto replaced = firstWithId(whole, project.id);
    if (replaced == whole.end()) {
      whole.push_back(std::move(entry));
    } else {
      *replaced = std::move(entry);
    }
    rewrite(std::move(whole));
    return notes;
  }

  // Runs `change` on the whole library under the lock and writes what it
  // leaves as the library file, the journal folded in; answers the notes.
  template <class Change>
  QStringList change(Change&& change) {
    QStringList notes;
    const ProcessLock lock = takeLock();
    refresh(notes);
    std::vector<StoredEntry> entries = copyOf(view());
    change(entries);
    rewrite(std::move(entries));
    return notes;
  }

  // Folds the journal into the library file, when there is one.
  void fold() {
    QStringList notes;
    const ProcessLock lock = takeLock();
    refresh(notes);
    if (!m_image.journalStamp) return;
    rewrite(copyOf(view()));
  }

  PortableLibrary load() {
    PortableLibrary library;
    const ProcessLock lock = takeLock();
    refresh(library.problems);
    std::vector<std::pair<ProjectTime, qsizetype>> order;
    for (const StoredEntry* shown : view()) {
      // The entry's chart is checked once; what was found is kept.
      StoredEntry& entry = const_cast<StoredEntry&>(*shown);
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

  // The library as it stands: the library file's entries, each replaced by
  // the journal's entry of its id, then the journal's entries of new ids.
  std::vector<const StoredEntry*> view() const {
    std::vector<const StoredEntry*> entries;
    entries.reserve(m_image.base.size() + m_image.journal.size());
    for (const StoredEntry& entry : m_image.base) entries.push_back(&entry);
    for (const StoredEntry& entry : m_image.journal) {
      const auto stored = firstWithId(entries, entry.id);
      if (entry.id.isEmpty() || stored == entries.end()) {
        entries.push_back(&entry);
      } else {
        *stored = &entry;
      }
    }
    return entries;
  }

  static std::vector<StoredEntry> copyOf(const std::vector<const StoredEntry*>& entries) {
    std::vector<StoredEntry> copy;
    copy.reserve(entries.size());
    for (const StoredEntry* entry : entries) copy.push_back(*entry);
    return copy;
  }

  static QByteArray readFile(const QString& path, const char* what) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      throw PortableStoreError(PortableStoreError::Reason::fileProblem,
                               QString::fromUtf8(what).arg(file.errorString()));
    }
    QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
      throw PortableStoreError(PortableStoreError::Reason::fileProblem,
                               QString::fromUtf8(what).arg(file.errorString()));
    }
    return text;
  }

  // Brings what this process knows up to the files as they are now: a file
  // that is the one it last read or wrote is not read again. Answers whether
  // the library file could not be read and was kept aside.
  bool refresh(QStringList& notes) {
    const std::optional<FileIdentity> baseStamp = fileIdentity(m_path);
    const std::optional<FileIdentity> journalStamp = fileIdentity(m_journalPath);
    const bool baseKnown = m_image.known && m_image.baseStamp == baseStamp;
    if (baseKnown && m_image.journalStamp == journalStamp) return false;
    bool keptAside = false;
    if (!baseKnown) keptAside = readBase(baseStamp, notes);
    readJournal(journalStamp, notes);
    m_image.known = true;
    return keptAside;
  }

  bool readBase(std::optional<FileIdentity> stamp, QStringList& notes) {
    std::vector<StoredEntry> entries;
    LibraryState state;
    bool keptAside = false;
    if (stamp) {
      const QByteArray text = readFile(m_path, "Your portable library could not be read (%1).");
      // Another process rewrote the file with entries this process knows
      // (it folded a journal read here, or the file was copied): nothing
      // needs reading again.
      std::vector<const StoredEntry*> same;
      if (m_image.known) {
        std::vector<const StoredEntry*> base;
        for (const StoredEntry& entry : m_image.base) base.push_back(&entry);
        if (writtenAs(text, base)) {
          same = std::move(base);
        } else if (std::vector<const StoredEntry*> shown = view(); writtenAs(text, shown)) {
          same = std::move(shown);
        }
      }
      if (!same.empty()) {
        entries = copyOf(same);
        state = stateOf(entries, text.size());
      } else if (const std::optional<std::vector<QByteArrayView>> elements = jsonArrayElements(text)) {
        entries.reserve(elements->size());
        for (const QByteArrayView element : *elements) entries.push_back(known(element));
        state = stateOf(entries, text.size());
      } else {
        notes << keepAside(m_path, QStringLiteral("Your portable library file could not be read"),
                           QStringLiteral("Your portable library file could not be read. It was kept as %1 in %2, and "
                                          "a new library was started."));
        keptAside = true;
        stamp = fileIdentity(m_path);
      }
    }
    m_image.base = std::move(entries);
    m_image.baseState = state;
    m_image.baseStamp = stamp;
    return keptAside;
  }

  void readJournal(const std::optional<FileIdentity>& stamp, QStringList& notes) {
    std::vector<StoredEntry> entries;
    std::optional<FileIdentity> kept = stamp;
    if (stamp) {
      const QByteArray text = readFile(m_journalPath, "Your portable library could not be read (%1).");
      const std::optional<JournalText> journal = journalFromJson(text);
      if (!journal) {
        notes << keepAside(m_journalPath, QStringLiteral("The latest changes to your portable library could not be read"),
                           QStringLiteral("The latest changes to your portable library could not be read. They were "
                                          "kept as %1 in %2."));
        kept.reset();
      } else if (journal->library == m_image.baseState) {
        entries.reserve(journal->projects.size());
        for (const QByteArrayView element : journal->projects) entries.push_back(known(element));
      } else if (journal->next && *journal->next == m_image.baseState) {
        // Left behind by a fold that had replaced the library file already:
        // everything in it is in the library file.
        try {
          removeFileDurably(m_journalPath);
        } catch (const std::exception& error) {
          fileProblem(QStringLiteral("Your portable library could not be tidied, so nothing was changed."), error);
        }
        kept.reset();
      } else {
        notes << keepAside(m_journalPath,
                           QStringLiteral("The latest changes to your portable library do not match its library file"),
                           QStringLiteral("The latest changes to your portable library do not match its library file, "
                                          "so they were not used. They were kept as %1 in %2."));
        kept.reset();
      }
    }
    m_image.journal = std::move(entries);
    m_image.journalStamp = kept;
  }

  // Whether `text` is the library file that `entries` are written as.
  static bool writtenAs(QByteArrayView text, const std::vector<const StoredEntry*>& entries) {
    qint64 bytes = 2 + std::max<qint64>(0, qint64(entries.size()) - 1);
    for (const StoredEntry* entry : entries) bytes += entry->json.size();
    if (bytes != text.size() || entries.empty() || text.front() != '[' || text.back() != ']') return false;
    qsizetype at = 1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0 && text[at++] != ',') return false;
      const QByteArray& json = entries[i]->json;
      if (text.sliced(at, json.size()) != QByteArrayView(json)) return false;
      at += json.size();
    }
    return true;
  }

  // An entry read again, with what was found of it before when its text is
  // unchanged (another process rewrote the file around it).
  StoredEntry known(QByteArrayView json) const {
    for (const std::vector<StoredEntry>* olds : {&m_image.base, &m_image.journal}) {
      for (const StoredEntry& old : *olds) {
        if (old.json.size() == json.size() && old.json == json) return old;
      }
    }
    return entryOf(json.toByteArray());
  }

  // Moves a file that cannot be used out of the way, under a name no file
  // has; answers the sentence (with the name and folder) that tells the user.
  QString keepAside(const QString& path, const QString& failed, const QString& sentence) {
    const QString stem = QFileInfo(m_path).completeBaseName() +
                         (path == m_path ? QStringLiteral("-damaged-") : QStringLiteral("-changes-")) +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 1;; ++attempt) {
      const QString name = stem + (attempt == 1 ? QString() : QStringLiteral("-%1").arg(attempt)) + QStringLiteral(".json");
      bool moved = false;
      try {
        moved = renameUnlessTaken(path, folder() + QLatin1Char('/') + name);
      } catch (const std::system_error& error) {
        throw PortableStoreError(PortableStoreError::Reason::fileProblem,
                                 QStringLiteral("%1, and it could not be kept aside (%2), so nothing was changed.")
                                     .arg(failed, QString::fromLocal8Bit(error.code().message().c_str())));
      }
      if (moved) return sentence.arg(name, folder());
      if (attempt >= 1000) {
        throw PortableStoreError(PortableStoreError::Reason::fileProblem,
                                 QStringLiteral("%1, and no name was free to keep it aside under, so nothing was "
                                                "changed.")
                                     .arg(failed));
      }
    }
  }

  void writeJournal(const std::vector<StoredEntry>& entries, const LibraryState& library,
                    const std::optional<LibraryState>& next) {
    QByteArray head = QByteArray("{\"format\":\"") + kJournalFormat + "\",\"library\":" + stateJson(library);
    if (next) head += ",\"next\":" + stateJson(*next);
    head += ",\"projects\":[";
    std::vector<QByteArrayView> pieces;
    pieces.reserve(entries.size() * 2 + 2);
    pieces.emplace_back(head);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) pieces.emplace_back(",");
      pieces.emplace_back(entries[i].json);
    }
    pieces.emplace_back("]}");
    try {
      replaceFileThroughTemporary(m_journalPath, pieces);
    } catch (const std::exception& error) {
      fileProblem(QStringLiteral("Your portable library could not be saved, so nothing was changed."), error);
    }
  }

  // Writes `entries` as the whole library file and removes the journal.
  // A journal there is first marked with the state the library file is about
  // to have: found beside that state, it is known to be folded in already.
  void rewrite(std::vector<StoredEntry> entries) {
    const LibraryState next = stateOf(entries, arrayBytes(entries));
    if (m_image.journalStamp) writeJournal(m_image.journal, m_image.baseState, next);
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
      // The marked journal still belongs to the library file as it was.
      m_image.journalStamp = fileIdentity(m_journalPath);
      fileProblem(QStringLiteral("Your portable library could not be saved, so nothing was changed."), error);
    }
    m_image.base = std::move(entries);
    m_image.baseState = next;
    m_image.baseStamp = fileIdentity(m_path);
    m_image.journal.clear();
    try {
      removeFileDurably(m_journalPath);
      m_image.journalStamp.reset();
    } catch (const std::exception&) {
      // The library file holds everything; the journal left is known as
      // folded in by its mark and goes at the next change.
      m_image.journalStamp = fileIdentity(m_journalPath);
      m_image.known = false;
    }
  }

  QString m_path;
  QString m_journalPath;
  LibraryImage m_image;
};

// Set on the queue's worker thread while it runs an operation.
thread_local bool t_onQueue = false;

// The one queue of the process: its worker runs one operation at a time, in
// the order asked, and keeps what it knows of each library file. It is never
// destroyed, and the process does not end while it has work: when the
// application object goes, and again at exit, the exiting thread waits until
// every operation asked for has ended (a save still queued, or the fold the
// last save asked for), so that none is cut off halfway or left to run on
// objects the exit has already destroyed.
class StoreQueue {
 public:
  static StoreQueue& instance() {
    static StoreQueue* const queue = [] {
      warmUp();
      auto* made = new StoreQueue();
      qAddPostRoutine(drain);
      std::atexit(drain);
      return made;
    }();
    return *queue;
  }

  template <class Work>
  auto run(const QString& path, Work work) {
    return runInBackground(m_pool, [this, path, work = std::move(work)]() mutable {
      t_onQueue = true;
      const auto leave = qScopeGuard([] { t_onQueue = false; });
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

  // Folds the journal of `path` after the operations asked for so far; a
  // failure leaves the journal as it is, to be folded another time.
  void foldLater(const QString& path) {
    run(path, [](LibraryFile& file) {
      try {
        file.fold();
      } catch (const std::exception&) {
      }
    });
  }

  // Waits until every operation asked for so far has ended, and those they
  // asked for in turn. On the worker itself (an exit from an operation)
  // there is nothing to wait for that could end.
  void waitForIdle() {
    if (!t_onQueue) m_pool.waitForDone();
  }

 private:
  static void drain() { instance().waitForIdle(); }

  // Makes the objects of Qt's own that the work needs (the locale and the
  // calendar that times are written and read with, among others) before the
  // exit hook is set: the exit destroys what was made after the hook was set
  // before it runs the hook, and the work it waits for would use them.
  static void warmUp() {
    try {
      PortableProject project{QStringLiteral("0-0"),
                              R"(<?xml version="1.0" encoding="UTF-8"?><chart><properties chartwidth="1" )"
                              R"(chartheight="1"/><palette><palette_item index="0" number="cloth" name="Cloth" )"
                              R"(color="FFFFFF"/></palette></chart>)",
                              1, ProjectTime::now(), QJsonObject{{QStringLiteral("k"), 1}}};
      PortableProject::fromJson(project.toJson());
      (void)QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    } catch (const std::exception&) {
      // Only the making matters.
    }
  }

  StoreQueue() {
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
  }
  QThreadPool m_pool;
  std::map<QString, std::unique_ptr<LibraryFile>> m_files;
};

}  // namespace

PortableProjectStore::PortableProjectStore() : m_path(defaultLibraryPath()) {}

PortableProjectStore::PortableProjectStore(QString libraryPath, PortableStoreLimits limits)
    : m_path(std::move(libraryPath)), m_limits(limits) {}

QString PortableProjectStore::defaultLibraryPath() {
  const QString documents = documentsDir();
  if (documents.isEmpty()) return QString();
  return QDir(documents).filePath(QStringLiteral("velmorin/portable/library.json"));
}

QFuture<PortableLibrary> PortableProjectStore::load() const {
  return StoreQueue::instance().run(m_path, [](LibraryFile& file) { return file.load(); });
}

QFuture<QStringList> PortableProjectStore::save(PortableProject project, qint64 expectedRevision) const {
  return StoreQueue::instance().run(
      m_path, [path = m_path, limits = m_limits, project = std::move(project), expectedRevision](LibraryFile& file) {
        bool foldWanted = false;
        QStringList notes = file.save(project, expectedRevision, limits, foldWanted);
        if (foldWanted) StoreQueue::instance().foldLater(path);
        return notes;
      });
}

QFuture<QStringList> PortableProjectStore::remove(QString id) const {
  return StoreQueue::instance().run(m_path, [id = std::move(id)](LibraryFile& file) {
    return file.change([&](std::vector<StoredEntry>& entries) {
      std::erase_if(entries, [&](const StoredEntry& e) { return !e.id.isEmpty() && e.id == id; });
    });
  });
}

QFuture<QStringList> PortableProjectStore::restore(QList<PortableProject> projects) const {
  return StoreQueue::instance().run(m_path, [projects = std::move(projects)](LibraryFile& file) {
    return file.change([&](std::vector<StoredEntry>& entries) {
      for (const PortableProject& project : projects) entries.push_back(entryOf(project));
    });
  });
}

void PortableProjectStore::waitForIdle() { StoreQueue::instance().waitForIdle(); }

}  // namespace velmorin::app
