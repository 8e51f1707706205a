/*
 * Holds one chart's project details for the screen and sends the user's edits to the project
 * service. An edit doesn't alter the held metadata itself: once the service has accepted it, a
 * fresh load brings the new state and announces it through changed. Failed loads are kept as an
 * error to show, while failed edits are reported through the failed signal. Photo edits also copy
 * or delete a file under the library's base directory.
 */
#include "app/documents/project_metadata_state.h"

#include "app/services/library_location.h"
#include "app/util/project_photos.h"

#include <chrono>

namespace velmorin::app {
namespace {

qint64 microsecondsNow() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

const QStringList& projectStatuses() {
  static const QStringList statuses = {QStringLiteral("wishlist"), QStringLiteral("stash"),
                                       QStringLiteral("active"),   QStringLiteral("paused"),
                                       QStringLiteral("finished"), QStringLiteral("frogged")};
  return statuses;
}

// Each control character becomes one space, so a tab between two words still separates them; text
// made only of controls and spaces comes back empty.
QString cleanProjectText(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
  }
  return out.trimmed();
}

// An empty clock falls back to the system time in microseconds since the epoch; a supplied clock
// must use the same unit.
ProjectMetadataState::ProjectMetadataState(QString chartPath, EngineServices services, Clock clock, QObject* parent)
    : QObject(parent),
      m_chartPath(std::move(chartPath)),
      m_services(services),
      m_clock(clock ? std::move(clock) : Clock(&microsecondsNow)) {}

void ProjectMetadataState::load() {
  m_loading = true;
  m_error.reset();
  // Numbers this request, so that its answer can tell whether a later load has started since.
  const quint64 generation = ++m_loadGeneration;
  emit changed();
  // Only the newest load settles the screen; an older one that answers later
  // still brings its metadata, as each change is followed by its own load.
  Task(this, m_services.project->show(m_chartPath))
      .then([this, generation](const ProjectMetadata& metadata) {
        m_metadata = metadata;
        if (generation == m_loadGeneration) m_loading = false;
        emit changed();
      })
      .onFailed([this, generation](std::exception_ptr) {
        // A superseded load fails silently, because the newer one will settle the loading flag and
        // the error.
        if (generation != m_loadGeneration) return;
        m_error = QStringLiteral("Could not load this project\u2019s details. Choose Retry to try again.");
        m_loading = false;
        emit changed();
      });
}

// The shared path of all edits: the service's work, then the follow-up step, then a reload. A
// failure in the work or the step skips the reload and emits the message. The work is already a
// future when it arrives here.
template <class T, class Step>
void ProjectMetadataState::change(QFuture<T> work, Step afterwards, const QString& message) {
  Task(this, std::move(work))
      .holding(m_busy)
      .then(std::move(afterwards))
      .then([this](const auto&... /*answer*/) { load(); })
      .onFailed([this, message](std::exception_ptr) { emit failed(message); });
}

void ProjectMetadataState::setStatus(const QString& status) {
  change(m_services.project->setStatus(m_chartPath, status), [] {},
         QStringLiteral("Could not save the project status. Try again."));
}

void ProjectMetadataState::addTag(const QString& text) {
  const QString tag = cleanProjectText(text);
  // Checked after cleaning, so a tag of blanks alone never reaches the service.
  if (tag.isEmpty()) return;
  change(m_services.project->addTags(m_chartPath, {tag}), [](const QStringList&) {},
         QStringLiteral("Could not add this tag. Try again."));
}

void ProjectMetadataState::removeTag(const QString& tag) {
  change(m_services.project->removeTag(m_chartPath, tag), [](const QStringList&) {},
         QStringLiteral("Could not remove this tag. Try again."));
}

void ProjectMetadataState::addPhoto(const QString& pickedPath, const QString& caption) {
  // Read once, so the copied file and the attachment record carry the same moment.
  const qint64 now = m_clock();
  const QString cleanCaption = cleanProjectText(caption);
  ProjectService* project = m_services.project;
  const QString chart = m_chartPath;
  // The file is copied first because the attachment stores the copy's path, not the picked one; if
  // copying fails, nothing is attached.
  change(libraryBaseDir()
             .then([pickedPath, now](const QString& base) { return copyProjectPhoto(base, pickedPath, now); })
             .unwrap(),
         [project, chart, cleanCaption, now](const QString& copy) {
           return project->addPhoto(PhotoAttachment{chart, copy, cleanCaption, photoTakenAtText(now)});
         },
         QStringLiteral("Could not add this photo. Try choosing it again."));
}

void ProjectMetadataState::removePhoto(const QString& photoPath) {
  auto removed = [photoPath](const QList<ProjectPhoto>& left) {
    // The copy goes only once the chart no longer lists it; a failure to
    // delete it is not the user's concern, the photo is already detached.
    for (const ProjectPhoto& photo : left) {
      // Another entry still using the same path keeps the file in place.
      if (photo.uri() == photoPath) return QtFuture::makeReadyFuture(false);
    }
    return libraryBaseDir()
        .then([photoPath](const QString& base) { return removeAppOwnedPhoto(base, photoPath); })
        .unwrap()
        .onFailed([] { return false; });
  };
  change(m_services.project->removePhoto(m_chartPath, photoPath), removed,
         QStringLiteral("Could not remove this photo. Try again."));
}

}  // namespace velmorin::app
