// The guided tours: short step-by-step explanations in one modal dialog.
// They change and store nothing; every opening starts at the first step.
#pragma once

#include "app/theme/icons.h"

#include <QFrame>
#include <QList>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velmorin::app {

enum class VelmorinTourKind { home, viewer };

struct VelmorinTourStep {
  QString title;
  QString body;
  QString note;
  MaterialIcon icon;
  bool outlinedIcon = false;
};

QString tourTitle(VelmorinTourKind kind);
const QList<VelmorinTourStep>& tourSteps(VelmorinTourKind kind);

// The largest height of the tour dialog in a window `windowHeight` high.
int tourDialogMaxHeight(int windowHeight);

class VelmorinTourDialog : public QFrame {
  Q_OBJECT
 public:
  explicit VelmorinTourDialog(VelmorinTourKind kind, QWidget* parent = nullptr);

  VelmorinTourKind kind() const { return m_kind; }
  int stepIndex() const { return m_step; }
  QString stepLine() const;
  QPushButton* backButton() const { return m_back; }
  QPushButton* nextButton() const { return m_next; }
  QScrollArea* stepArea() const { return m_scroll; }
  QSize sizeHint() const override;

  void goBack();
  void goNext();  // "Done" on the last step closes the dialog
  void closeTour();

 signals:
  void finished();

 private:
  void showStep();

  VelmorinTourKind m_kind;
  int m_step = 0;
  QLabel* m_stepLine;
  QScrollArea* m_scroll;
  QPushButton* m_back;
  QPushButton* m_next;
};

// Opens the tour of `kind` over `context`'s window and runs `closed` when it is
// closed. A tour already open in that window is kept instead of stacking a
// second one; the call then answers that dialog.
VelmorinTourDialog* showVelmorinTour(QWidget* context, VelmorinTourKind kind, std::function<void()> closed = {});

}  // namespace velmorin::app
