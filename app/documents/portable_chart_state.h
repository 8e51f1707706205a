// The state of the portable chart screen, without widgets: the chart in
// memory, the project settings, the undo history of whole-state snapshots,
// the autosave queue, and the interaction state of the tools (mode, tool,
// selected thread, cursor, drag under way, pan-and-zoom transform).
//
// Every change of the chart or the settings goes through mutate(): it is one
// undoable step and the project is saved after it. The changes of taps,
// drags and keys go through mutateDeferred() instead: the change is made and
// shown at once, and the rest of its step (writing the state out to tell
// whether anything changed, the undo step and the save) follows the view's
// next frame. Undo, redo, saves, the history and the next change finish such
// a step first, and closing saves it, so nothing waits unseen. Saves of one screen run
// one after another with the store's revision check; a save asked for while
// one runs waits, and later requests are merged into it, so no more than one
// save waits and the last state is always the one saved. A save that fails
// keeps everything in memory; later automatic saves are skipped until a
// retry succeeds.
#pragma once

#include "app/documents/portable_tools.h"
#include "app/documents/undo_history.h"
#include "app/portable/portable_chart.h"
#include "app/portable/portable_project_store.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QTransform>

#include <functional>
#include <optional>
#include <vector>

namespace velmorin::app {

// The chart and the settings of one moment (the source file and its import
// review are left out: undo never changes them).
struct PortableSnapshot {
  QByteArray oxs;  // the chart's text, UTF-8
  QJsonObject settings;
  bool operator==(const PortableSnapshot&) const = default;
  // What it weighs in the undo budget: the chart and settings as UTF-16
  // text, two bytes a character.
  qint64 bytes() const;
};

// The lines of an import review (the settings' "importReview" object) that
// stand before the source file in its review.
QStringList portableImportReviewLines(const QJsonObject& review);

class PortableChartScreenState : public QObject {
  Q_OBJECT
 public:
  static constexpr double kCellSize = 24;
  static constexpr qint64 kUndoBudgetBytes = 33'554'432;

  // Reads the project's chart (throws PortableChartError when it does not
  // read). `storageError` is the failure of storing the project on opening.
  PortableChartScreenState(PortableProject project, std::optional<QString> storageError = std::nullopt,
                           PortableProjectStore store = PortableProjectStore(), QObject* parent = nullptr);
  ~PortableChartScreenState() override;

  const PortableChart& chart() const { return m_chart; }
  // The project as last stored: its OXS text, revision, time and settings
  // follow every successful save.
  const PortableProject& project() const { return m_project; }
  const QJsonObject& settings() const { return m_settings; }
  const PortableProjectStore& store() const { return m_store; }

  // --- Display ------------------------------------------------------------
  bool showSymbols() const { return m_showSymbols; }
  bool showGrid() const { return m_showGrid; }
  bool showGuides() const { return m_showGuides; }
  QString completedStyle() const { return m_completedStyle; }

  // --- Changes and undo ---------------------------------------------------
  // Runs `change` (which may change the chart and the settings) as one
  // undoable, saved step; true when it changed anything. A change that
  // throws is rolled back and its message shown (message()).
  bool mutate(const std::function<void(PortableChart& chart, QJsonObject& settings)>& change);
  // Runs `change` at once as mutate() does (a change that throws is rolled
  // back at once), and leaves the rest of the step for after the view has
  // drawn it: the rest runs from the event loop behind the repaint the
  // change asked for, or earlier through finishStep().
  void mutateDeferred(const std::function<void(PortableChart& chart, QJsonObject& settings)>& change);
  // Finishes the step mutateDeferred() left, if one waits: its undo step and
  // its save, or nothing when it changed nothing. True when it was a step.
  bool finishStep();
  // Whether a change of mutateDeferred() waits for the rest of its step.
  bool stepPending() const { return m_pendingStep.has_value(); }
  // Undoes (or redoes) one step and saves.
  void history(bool redo);
  // The history, with the step waiting (if any) in it.
  UndoHistory& undoStack() {
    finishStep();
    return m_undo;
  }
  // A change waiting for its step counts as one to undo, and the step it
  // becomes will empty the redo list.
  bool canUndo() const { return m_pendingStep.has_value() || m_undo.canUndo(); }
  bool canRedo() const { return !m_pendingStep && m_undo.canRedo(); }
  PortableSnapshot snapshot() const;
  // Replaces the chart and the settings by the snapshot's (the source keys keep their present values).
  void restoreSnapshot(const PortableSnapshot& snapshot);

  // --- Saving -------------------------------------------------------------
  // Asks for a save of the present state; `retry` saves even after a failure.
  void persist(bool retry = false);
  // True from a change until its save has ended (a step still waiting counts).
  bool saving() const { return m_running || m_waiting.has_value() || m_pendingStep.has_value(); }
  // The saves asked for and not finished: the one running and the one
  // waiting (a step still waiting will be merged into that one).
  int pendingSaves() const { return int(m_running) + int(m_waiting.has_value() || m_pendingStep.has_value()); }
  const std::optional<QString>& saveError() const { return m_saveError; }
  qint64 revision() const { return m_revision; }
  // "Unsaved", "Saving…" or "Saved locally".
  QString saveStatusText() const;
  // The complete project backup of the present state (format "velmorin-library").
  QByteArray projectBackup() const;

  // --- Lines of the screen ------------------------------------------------
  // The completed stitches and details of the chart (counted once a change).
  int completed() const;
  QString progressText() const;
  double progressFraction() const;
  QString statusLine() const;
  QString chartDescription() const;
  QDateTime openedAt() const { return m_openedAt; }
  int completedAtOpen() const { return m_completedAtOpen; }

  // --- Tools --------------------------------------------------------------
  bool editing() const { return m_editing; }
  PortableTool tool() const { return m_tool; }
  void setTool(PortableTool tool);
  int halfDirection() const { return m_halfDirection; }
  void setHalfDirection(int direction);
  int quarterCorner() const { return m_quarterCorner; }
  void setQuarterCorner(int corner);
  std::optional<int> selectedColor() const { return m_selectedColor; }
  // Chooses a thread (none: all colours); clears the selected mark.
  void selectColor(std::optional<int> index);
  // A tap on a thread of the palette list: chooses it and gives the chart grid the focus.
  void pickThread(int index);
  std::optional<int> cursor() const { return m_cursor; }
  std::optional<int> dragStart() const { return m_dragStart; }
  std::optional<int> dragEnd() const { return m_dragEnd; }
  const QSet<int>& stroke() const { return m_strokeCells; }
  // The stitch "next unfinished" picked out (its element), if it still is one.
  std::optional<XmlNode> selectedMark() const { return m_selectedMark; }
  bool hideFinished() const { return m_hideFinished; }
  void setHideFinished(bool on);
  // The palette entries the palette panel lists (the number keys pick from them).
  QList<PaletteEntry> visible() const;

  // --- Palette colours ----------------------------------------------------
  // The four texts of the palette dialog.
  struct ThreadColor {
    QString number, name, color, symbol;
  };
  // Whether the dialog may store the texts: a number and six hexadecimal
  // digits, blanks around either ignored.
  static bool acceptsThreadColor(const ThreadColor& color);
  // Adds a colour as one step (number, name and colour trimmed, the symbol as
  // typed) and makes it the selected colour; its index, or none when refused.
  std::optional<int> addThreadColor(const ThreadColor& color);
  // Rewrites the palette item of `index` as one step (the colour in upper case).
  bool editThreadColor(int index, const ThreadColor& color);

  // --- Progress backup ----------------------------------------------------
  static constexpr qsizetype kMaxBackupBytes = 52'428'800;
  // Checks a progress backup file against a copy of the chart, which stays as
  // it is; the refusal for the stitcher, or none when it applies.
  std::optional<QString> checkProgressBackup(const QByteArray& bytes) const;
  // Applies a progress backup as one undoable step.
  bool restoreProgressBackup(const QByteArray& bytes);

  // --- Inspect sheet ------------------------------------------------------
  struct InspectRow {
    XmlNode element = kNoXmlNode;
    QString title;  // "Full cross: DMC 310"
    bool completed = false;
  };
  struct InspectSheet {
    int column = 0, row = 0;
    QList<InspectRow> rows;
  };
  // The stitches at the cursor that use the selected colour; none without a cursor.
  std::optional<InspectSheet> inspectCursor() const;
  // Removes one stitch element as one step.
  bool removeMarkElement(XmlNode element);
  // Marks an unfinished stitch, or unmarks a completed one, as one step.
  bool toggleMarkElement(XmlNode element, bool completed);

  // --- Project details ----------------------------------------------------
  struct ProjectDetails {
    QString title, author, copyright, notes;
  };
  // The values the details dialog starts from.
  ProjectDetails details() const;
  // Writes the title, author and copyright (trimmed) and the notes (as typed) as one step.
  bool saveDetails(const ProjectDetails& details);

  // --- Appearance ---------------------------------------------------------
  // The display flags and style, shown at once; not an undoable step.
  void setShowSymbols(bool on);
  void setShowGrid(bool on);
  void setShowGuides(bool on);
  void setCompletedStyle(const QString& style);
  // Writes the display flags and style into the settings and, with `save`, saves the project.
  void storeAppearance(bool save);

  // --- Exports --------------------------------------------------------------
  // The chart's title made safe as a file name.
  QString fileBaseName() const;

  // The cell under a point of the painted chart (24 units a cell); none off the chart.
  std::optional<int> cellAt(QPointF point) const;
  // A tap with the pan tool: moves the cursor.
  void panTap(QPointF point);
  void gestureStart(QPointF point);
  void gestureUpdate(QPointF point);
  void gestureEnd();
  void gestureCancel();
  // A tap with any other tool: start and end at the point.
  void tap(QPointF point);
  // The keyboard map of the chart grid; true when the key was handled.
  bool key(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false);
  // Selects the next unfinished stitch of the selected thread.
  void next();
  // Leaves pattern editing (back to stitching progress with the mark tool).
  void leaveEditing();
  // Enters pattern editing once the user confirmed it.
  void enterEditing();

  // --- View ---------------------------------------------------------------
  QTransform transform() const { return m_transform; }
  void setTransform(const QTransform& transform);
  QSizeF viewport() const { return m_viewport; }
  void setViewport(QSizeF size) { m_viewport = size; }
  // Centres the view on the cursor.
  void centerCursor();
  // The zoom buttons: scales about the chart's top-left corner.
  void zoomBy(double factor);
  void resetZoom();

 signals:
  // Anything shown changed: rebuild.
  void changed();
  // The view's transform changed.
  void transformChanged();
  // A short text for the user (a refused change, a hint).
  void message(const QString& text);
  // The chart grid should take the keyboard focus.
  void focusRequested();
  // The last queued save has finished (saved or failed), or the step that
  // waited changed nothing, and nothing else waits.
  void savesFinished();

 protected:
  bool event(QEvent* event) override;

 private:
  struct PendingSave {
    QByteArray oxs;
    QJsonObject settings;
    bool retry = false;
  };
  class SnapshotEdit;
  // A change of mutateDeferred() waiting for the rest of its step: the state
  // before it, and the number of the event that finishes it.
  struct PendingStep {
    PortableSnapshot before;
    quint64 serial = 0;
  };

  // Turns the change waiting (if any) into its undo step, without saving;
  // true when it changed anything.
  bool recordStep();
  void readDisplaySettings();
  void startNextSave();
  void clearGesture();
  void strokeTo(int cell);
  void applyAtCursor();
  void markCell(int column, int row, bool marked);
  void toggleReminder(QLatin1StringView key, int cell);
  // Makes `change`; if it throws, puts `before` back, tells why and answers
  // false.
  bool applyChange(const std::function<void(PortableChart& chart, QJsonObject& settings)>& change,
                   const PortableSnapshot& before);
  void dropStaleSelection();
  // Swaps the present state with a snapshot (undo and redo).
  PortableSnapshot swapState(PortableSnapshot snapshot);

  PortableProject m_project;
  PortableChart m_chart;
  QJsonObject m_settings;
  PortableProjectStore m_store;
  UndoHistory m_undo;
  // The present snapshot, kept between changes (none after a change outside mutate()).
  mutable std::optional<PortableSnapshot> m_present;
  // The chart's completed count, kept until the chart changes.
  mutable std::optional<int> m_completed;

  bool m_showSymbols = true, m_showGrid = true, m_showGuides = false;
  QString m_completedStyle = QStringLiteral("gray");
  bool m_hideFinished = false;

  std::optional<PendingStep> m_pendingStep;
  quint64 m_stepSerial = 0;

  bool m_running = false;
  std::optional<PendingSave> m_waiting;
  std::optional<QString> m_saveError;
  qint64 m_revision = 0;
  QDateTime m_openedAt;
  int m_completedAtOpen = 0;
  QTimer m_ticker;

  bool m_editing = false;
  PortableTool m_tool = PortableTool::mark;
  int m_halfDirection = 3;
  int m_quarterCorner = 1;
  std::optional<int> m_selectedColor;
  std::optional<int> m_cursor;
  std::optional<int> m_dragStart, m_dragEnd;
  std::vector<int> m_stroke;  // in the order crossed
  QSet<int> m_strokeCells;
  std::optional<XmlNode> m_selectedMark;
  QSizeF m_viewport;
  QTransform m_transform;
};

}  // namespace velmorin::app
