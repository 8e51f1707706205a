// A chart's project information: how far the stitching has come, the
// project status, the tags and the progress photos, read from and written
// to the chart file through the engine. A page of ProjectInfoRoute, over a
// ProjectMetadataState.
#pragma once

#include "app/documents/project_metadata_state.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace velmorin::app {

// Asks for one picture file; none when cancelled.
using PhotoFilePicker = std::function<std::optional<QString>(QWidget* parent)>;
// The platform's open-file dialog for one picture.
PhotoFilePicker desktopPhotoFilePicker();

class ProjectMetadataScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ProjectMetadataScreen(const QString& chartPath, EngineServices services = engineServices(),
                                 PhotoFilePicker pickPhoto = desktopPhotoFilePicker(),
                                 ProjectMetadataState::Clock clock = {}, QWidget* parent = nullptr);
  // The page of ProjectInfoRoute.
  static void registerRoutes();

  ProjectMetadataState& state() { return *m_state; }

  // Asks for a tag and adds it.
  void addTag();
  // Asks for a photo and a caption, and adds the photo.
  void addPhoto();
  // Asks whether the photo (its path as loaded) goes, and removes it.
  void removePhoto(const QString& photoPath);

  // What shows: the spinner, the error state or the content.
  QWidget* spinner() const { return m_spinner; }
  QWidget* errorState() const { return m_errorState; }
  QWidget* content() const { return m_content; }
  QLabel* errorLine() const { return m_errorLine; }
  QPushButton* retryButton() const { return m_retry; }
  QProgressBar* progressBar() const { return m_progress; }
  QLabel* progressLine() const { return m_progressLine; }
  // The six status chips, in the order of projectStatuses().
  const QList<QPushButton*>& statusChips() const { return m_statusChips; }
  QPushButton* addTagButton() const { return m_addTag; }
  QPushButton* addPhotoButton() const { return m_addPhoto; }
  // The line standing in for the tags or the photos when there are none.
  QLabel* noTagsLine() const { return m_noTags; }
  QLabel* noPhotosLine() const { return m_noPhotos; }
  struct TagChip {
    QString tag;
    QToolButton* remove = nullptr;
  };
  const QList<TagChip>& tagChips() const { return m_tagChips; }
  struct PhotoRow {
    QString path;
    QString title;
    QString subtitle;
    QToolButton* remove = nullptr;
  };
  const QList<PhotoRow>& photoRows() const { return m_photoRows; }

 private:
  void build();
  void refresh();
  QWidget* buildContent();
  void fillTags(const ProjectMetadata& metadata);
  void fillPhotos(const ProjectMetadata& metadata);

  ProjectMetadataState* m_state;
  PhotoFilePicker m_pickPhoto;

  QStackedWidget* m_pages = nullptr;
  QWidget* m_spinner = nullptr;
  QWidget* m_errorState = nullptr;
  QWidget* m_content = nullptr;
  QLabel* m_errorLine = nullptr;
  QPushButton* m_retry = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_progressLine = nullptr;
  QList<QPushButton*> m_statusChips;
  QPushButton* m_addTag = nullptr;
  QPushButton* m_addPhoto = nullptr;
  QLabel* m_noTags = nullptr;
  QLabel* m_noPhotos = nullptr;
  QWidget* m_tagBox = nullptr;
  QVBoxLayout* m_photoColumn = nullptr;
  QList<TagChip> m_tagChips;
  QList<PhotoRow> m_photoRows;
};

}  // namespace velmorin::app
