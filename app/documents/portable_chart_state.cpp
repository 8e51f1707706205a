/*
 * Keeps one open chart project in memory and turns taps, strokes, keys and dialogs into undoable,
 * saved changes. Input ends in mutate or mutateDeferred, which run the change on the chart and
 * settings, compare the written-out state with the one before, push an undo step and call persist.
 * The deferred form emits changed first and leaves comparison, undo step and save to a posted
 * event. Saves run one at a time, with the newest state waiting in m_waiting. The cached m_present
 * and m_completed must be dropped whenever chart or settings change, or later comparisons and
 * counts use the old state.
 */
#include "app/documents/portable_chart_state.h"

#include "app/portable/portable_library_backup.h"

#include "app/util/task.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace velmorin::app {
namespace {

namespace keys = portable_settings;

// The settings that describe where the chart came from: undo leaves them be.
const QLatin1StringView kSourceKeys[] = {keys::sourceBytes, keys::sourceName, keys::sourceExtension,
                                         keys::importReview};

// Takes the settings by value, so the caller's object keeps its source keys. Since snapshots are
// built through here, a difference in these keys alone does not make two snapshots unequal.
QJsonObject withoutSourceKeys(QJsonObject settings) {
  for (const QLatin1StringView key : kSourceKeys) settings.remove(key);
  return settings;
}

// Rethrows the stored exception to learn its type: a standard exception gives its own text, while
// anything else falls through to the general sentence at the end.
QString failureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return QString::fromUtf8(failure.what());
  } catch (...) {
  }
  return QStringLiteral("The project could not be saved.");
}

// Finishes the step of one deferred change. It is posted after the change
// has asked the view for its repaint, at the low priority the repaint request
// has too, so the frame is drawn first.
class FinishStepEvent : public QEvent {
 public:
  // The static local registers the event type once. A fresh type per call would keep event() from
  // recognising what mutateDeferred posted.
  static QEvent::Type kind() {
    static const auto registered = QEvent::Type(QEvent::registerEventType());
    return registered;
  }
  // The serial ties the event to the step it was posted for, so an event that arrives late cannot
  // finish a newer step.
  explicit FinishStepEvent(quint64 serial) : QEvent(kind()), serial(serial) {}
  const quint64 serial;
};

}  // namespace

// Counts two bytes per character for both the chart text and the compact settings: 10,000
// characters of chart and 200 of settings count as 20,400. The undo history uses this number for
// its byte budget.
qint64 PortableSnapshot::bytes() const {
  // Chart texts are nearly all ASCII: their UTF-8 length is their length in characters.
  return 2 * (oxs.size() + QJsonDocument(settings).toJson(QJsonDocument::Compact).size());
}

// One undoable step: holds the state on the other side of it, and swaps it
// with the present state each time it is undone or made again.
class PortableChartScreenState::SnapshotEdit : public UndoableEdit {
 public:
  // The size is read from m_other, not from the parameter, which has already been moved from. This
  // relies on m_other being declared before m_bytes.
  SnapshotEdit(PortableChartScreenState& state, PortableSnapshot other)
      : UndoableEdit(QStringLiteral("Change")), m_state(state), m_other(std::move(other)), m_bytes(m_other.bytes()) {}
  void undo() override { swap(); }
  qint64 snapshotBytes() const override { return m_bytes; }
  // The copy holds its own snapshot but refers to the same screen state, so the state must outlive
  // both edits.
  std::unique_ptr<UndoableEdit> clone() const override { return std::make_unique<SnapshotEdit>(m_state, m_other); }

 protected:
  void remake() override { swap(); }

 private:
  // Undo and redo are the same exchange. With B on screen and A held here, undo shows A and keeps
  // B; making the step again shows B and keeps A.
  void swap() {
    m_other = m_state.swapState(std::move(m_other));
    // The held snapshot is now a different one, so its size is measured again for the undo budget.
    m_bytes = m_other.bytes();
  }
  PortableChartScreenState& m_state;
  PortableSnapshot m_other;
  qint64 m_bytes;
};

// Chart, settings and revision are read from m_project because the parameter has been moved into
// it. A storage error passed in becomes m_saveError, so ordinary saves are held back until one is
// marked as a retry. The completed count at opening is the zero point of the session count in the
// status line.
PortableChartScreenState::PortableChartScreenState(PortableProject project, std::optional<QString> storageError,
                                                   PortableProjectStore store, QObject* parent)
    : QObject(parent),
      m_project(std::move(project)),
      m_chart(PortableChart::fromOxsUtf8(m_project.oxs)),
      m_settings(m_project.settings),
      m_store(std::move(store)),
      m_undo(nullptr, 0, kUndoBudgetBytes),
      m_saveError(std::move(storageError)),
      m_revision(m_project.revision),
      m_openedAt(QDateTime::currentDateTime()),
      m_completedAtOpen(m_chart.completed()) {
  readDisplaySettings();
  m_completedStyle = m_settings.value(keys::completed).toString();
  // A missing or unknown style falls back to gray, so the field starts with one of the three
  // accepted values.
  if (m_completedStyle != u"gray" && m_completedStyle != u"fade" && m_completedStyle != u"hide") {
    m_completedStyle = QStringLiteral("gray");
  }
  // The status line counts minutes since opening.
  m_ticker.setInterval(60'000);
  connect(&m_ticker, &QTimer::timeout, this, &PortableChartScreenState::changed);
  m_ticker.start();
  // The state before the first change, written out now rather than on the first tap.
  snapshot();
}

PortableChartScreenState::~PortableChartScreenState() {
  // A change still waiting for its step is saved like any other.
  if (m_pendingStep) {
    // No undo step is made here, since the history goes away with this object. The older snapshot
    // just tells whether the last change altered anything that needs saving.
    const PortableSnapshot before = std::move(m_pendingStep->before);
    m_pendingStep.reset();
    // The comparison has just filled m_present, so its text can be used directly. The new save
    // replaces a waiting one but inherits its retry flag; without that, a requested retry would be
    // dropped by the test below.
    if (snapshot() != before) m_waiting = PendingSave{m_present->oxs, m_settings, m_waiting && m_waiting->retry};
  }
  // A save still waiting goes to the store all the same, after the one
  // running (the store runs them in order), so that closing loses nothing.
  if (m_waiting && (!m_saveError || m_waiting->retry)) {
    // A running save will have raised the stored revision by one before this one starts. At
    // revision 7 with a save running, this one expects 8 and writes 9; with none running it
    // expects 7 and writes 8.
    const qint64 expected = m_running ? m_revision + 1 : m_revision;
    PortableProject project;
    project.id = m_project.id;
    project.oxs = m_waiting->oxs;
    project.revision = expected + 1;
    project.updatedAt = ProjectTime::now();
    project.settings = m_waiting->settings;
    // The continuation captures nothing, so it can run after this object is gone. It also drops
    // the result list, leaving a future without a value.
    recovered(m_store.save(std::move(project), expected).then([](const QStringList&) {}));
  }
}

// A switch is off when its setting is the boolean false. A missing key or a value of another type
// counts as on, so a project without these settings shows symbols, grid and guides.
void PortableChartScreenState::readDisplaySettings() {
  const auto on = [this](QLatin1StringView key) {
    const QJsonValue value = m_settings.value(key);
    return !(value.isBool() && !value.toBool());
  };
  m_showSymbols = on(keys::symbols);
  m_showGrid = on(keys::grid);
  m_showGuides = on(keys::guides);
}

// --- Snapshots and undo -------------------------------------------------------

PortableSnapshot PortableChartScreenState::snapshot() const {
  // Writing the chart out is the costly part, so the result is kept in m_present until something
  // resets it. Code that changes m_chart or m_settings must reset it, or this returns the state
  // from before the change.
  if (!m_present) m_present = PortableSnapshot{m_chart.oxsUtf8(), withoutSourceKeys(m_settings)};
  return *m_present;
}

// Puts an earlier state back by reading its chart text anew. The selection and the completed count
// belong to the chart being replaced, so both are cleared first.
void PortableChartScreenState::restoreSnapshot(const PortableSnapshot& snapshot) {
  m_selectedMark.reset();
  m_completed.reset();
  m_chart = PortableChart::fromOxsUtf8(snapshot.oxs);
  QJsonObject settings;
  // The source keys come from the present settings and the remaining keys from the snapshot, which
  // holds none of the former. A setting added since the snapshot, other than a source key,
  // therefore disappears.
  for (const QLatin1StringView key : kSourceKeys) {
    if (m_settings.contains(key)) settings.insert(key, m_settings.value(key));
  }
  for (auto it = snapshot.settings.begin(); it != snapshot.settings.end(); ++it) settings.insert(it.key(), it.value());
  m_settings = std::move(settings);
  // The display fields are copies of settings, so they are read again; otherwise the view would go
  // on showing the appearance of the state just left.
  readDisplaySettings();
  const QJsonValue style = m_settings.value(keys::completed);
  m_completedStyle = style.isString() ? style.toString() : QStringLiteral("gray");
  // Reuses the snapshot's own text instead of writing the chart out again, so the next comparison
  // starts from exactly what was restored.
  m_present = PortableSnapshot{snapshot.oxs, withoutSourceKeys(m_settings)};
}

// Returns the state that was on screen, which the calling edit stores for the way back. It has to
// be taken before the restore overwrites it.
PortableSnapshot PortableChartScreenState::swapState(PortableSnapshot other) {
  PortableSnapshot present = snapshot();
  restoreSnapshot(other);
  return present;
}

// Runs a change in place and reports whether it finished. On an exception the chart and settings
// go back to the snapshot given, the message is shown and false tells the caller to make no undo
// step.
bool PortableChartScreenState::applyChange(const std::function<void(PortableChart&, QJsonObject&)>& change,
                                           const PortableSnapshot& before) {
  try {
    // Both caches go before the change runs, so neither can describe a chart that has been altered
    // since.
    m_present.reset();
    m_completed.reset();
    change(m_chart, m_settings);
  } catch (const std::exception& failure) {
    // The change may have failed halfway through, so the whole state is read back from the
    // snapshot rather than undone piece by piece.
    restoreSnapshot(before);
    emit changed();
    emit message(QString::fromUtf8(failure.what()));
    return false;
  }
  // The change may have removed the selected mark or replaced the whole document, so the selection
  // is checked against the new list of marks.
  dropStaleSelection();
  return true;
}

// Makes a change, its undo step and its save in one call. It returns true when the state really
// differs afterwards; a change that failed or altered nothing returns false and leaves the history
// as it was.
bool PortableChartScreenState::mutate(const std::function<void(PortableChart&, QJsonObject&)>& change) {
  finishStep();
  const PortableSnapshot before = snapshot();
  if (!applyChange(change, before)) return false;
  // Comparing the written-out states finds changes without effect, such as saving details that are
  // the same as before.
  if (snapshot() == before) {
    emit changed();
    return false;
  }
  // The change has already been applied, so the edit is pushed as made and holds the earlier
  // state, ready for its first undo.
  m_undo.pushMade(std::make_unique<SnapshotEdit>(*this, before));
  emit changed();
  persist();
  return true;
}

// Used for taps and strokes, where the picture should follow at once. The change itself runs
// before this returns; writing out the chart for the comparison, the undo step and the save wait
// for the posted event or an earlier finishStep.
void PortableChartScreenState::mutateDeferred(const std::function<void(PortableChart&, QJsonObject&)>& change) {
  // Each change is its own step: the one before is finished first.
  finishStep();
  // Kept from the last step (or the opening), so this costs no writing out.
  PortableSnapshot before = snapshot();
  if (!applyChange(change, before)) return;
  // The serial grows with each deferred change, which lets event() tell this step's event from one
  // left over by an earlier step.
  m_pendingStep = PendingStep{std::move(before), ++m_stepSerial};
  // The view asks for its repaint here; the step is posted behind it.
  emit changed();
  // Qt's event queue takes ownership of the posted event and discards it if this object is
  // destroyed first; the destructor then saves the waiting change.
  QCoreApplication::postEvent(this, new FinishStepEvent(m_stepSerial), Qt::LowEventPriority);
}

// Turns the waiting change into an undo step and returns true if there was a difference to record.
// It neither saves nor emits, so persist and the end of a save can call it without starting
// another round.
bool PortableChartScreenState::recordStep() {
  if (!m_pendingStep) return false;
  const PortableSnapshot before = std::move(m_pendingStep->before);
  // Cleared before anything else runs, so a nested call, such as the one persist makes after
  // finishStep, finds nothing waiting and cannot record the step twice.
  m_pendingStep.reset();
  if (snapshot() == before) return false;
  m_undo.pushMade(std::make_unique<SnapshotEdit>(*this, before));
  return true;
}

// Completes the waiting change, if there is one, and returns true if it led to a save. Called
// before another change, undo or stored appearance, so that those never merge with the tap before
// them.
bool PortableChartScreenState::finishStep() {
  if (!m_pendingStep) return false;
  if (recordStep()) {
    persist();
    return true;
  }
  // The change altered nothing, for example a tap on a square with no stitch, so no save will
  // follow. The savesFinished signal was held back while the step was waiting and has to be sent
  // here instead.
  emit changed();
  if (!saving()) emit savesFinished();
  return false;
}

// Suppose tap 1 posts serial 1, and tap 2 finishes that step early and posts serial 2. When event
// 1 arrives it finds serial 2 waiting and does nothing; event 2 then finishes its own step.
bool PortableChartScreenState::event(QEvent* event) {
  if (event->type() != FinishStepEvent::kind()) return QObject::event(event);
  // A step finished early leaves its event behind; it may only finish its own.
  if (m_pendingStep && m_pendingStep->serial == static_cast<FinishStepEvent*>(event)->serial) finishStep();
  return true;
}

// Keeps the selected element if the chart's list still has a mark with it. Otherwise later actions
// would search for a mark that is no longer there.
void PortableChartScreenState::dropStaleSelection() {
  if (!m_selectedMark) return;
  const auto& marks = m_chart.marks();
  const bool still = std::any_of(marks.begin(), marks.end(),
                                 [this](const PortableMark& mark) { return mark.element() == *m_selectedMark; });
  if (!still) m_selectedMark.reset();
}

void PortableChartScreenState::history(bool redo) {
  // An undo right after a tap undoes that tap.
  finishStep();
  m_selectedMark.reset();
  // Asked after finishStep, because finishing a waiting tap may have added the very step that is
  // to be undone.
  if (redo ? !m_undo.canRedo() : !m_undo.canUndo()) return;
  try {
    redo ? m_undo.redo() : m_undo.undo();
  } catch (const std::exception& failure) {
    emit message(QString::fromUtf8(failure.what()));
  }
  emit changed();
  // The state reached by undo or redo is saved like any new state, with a higher revision; the
  // stored revision does not go back.
  persist();
}

// --- Saving -------------------------------------------------------------------

void PortableChartScreenState::persist(bool retry) {
  // A change waiting for its step becomes a step first; this save takes it.
  recordStep();
  // Saves the full m_settings and not those of the snapshot, which lacks the source keys; saving
  // the snapshot's settings would lose where the chart came from.
  PendingSave save{snapshot().oxs, m_settings, retry};
  // A save that has not started yet takes the newer state instead: the last
  // state is what matters, and the store gets one save at a time from here.
  if (m_waiting) save.retry = save.retry || m_waiting->retry;
  // Replaces the waiting save instead of queueing behind it. With one save running, five more
  // changes leave a single waiting save that holds the last state.
  m_waiting = std::move(save);
  emit changed();
  startNextSave();
}

// Starts the waiting save unless one is running. The end of a running save calls this again, so a
// save refused here is picked up later.
void PortableChartScreenState::startNextSave() {
  if (m_running || !m_waiting) return;
  PendingSave save = std::move(*m_waiting);
  m_waiting.reset();
  // After a failed save, ordinary saves are dropped until one is marked as a retry. The changes
  // stay in memory, and persist builds the retry from the state at that moment, so it includes
  // them.
  if (m_saveError && !save.retry) {
    emit changed();
    if (!m_pendingStep) emit savesFinished();
    return;
  }
  // Set before the store is called, so that a change made in the meantime waits instead of
  // starting a second save with the same revision.
  m_running = true;
  PortableProject project;
  project.id = m_project.id;
  project.oxs = save.oxs;
  project.revision = m_revision + 1;
  project.updatedAt = ProjectTime::now();
  project.settings = save.settings;
  // Shared by success and failure. The running flag must be cleared first, or startNextSave would
  // refuse the save that is waiting.
  const auto finish = [this] {
    m_running = false;
    emit changed();
    if (m_waiting) {
      // A change still waiting for the rest of its step (its undo step is
      // made here) joins the save that starts now instead of needing a save
      // of its own after it: a burst of taps is two saves whichever comes
      // first, this answer or the step's own event.
      if (recordStep()) m_waiting = PendingSave{snapshot().oxs, m_settings, m_waiting->retry};
      startNextSave();
    } else if (!m_pendingStep) {
      // A step still waiting saves when it is finished.
      emit savesFinished();
    }
  };
  // The store gets the revision this save builds on next to the new one. From revision 7 it writes
  // 8; success moves m_revision to 8, while failure leaves it at 7, so a retry writes 8 again.
  const qint64 expected = m_revision;
  Task(this, m_store.save(project, expected))
      .then([this, project, finish](const QStringList&) {
        m_revision = project.revision;
        m_project = project;
        m_saveError.reset();
        finish();
      })
      .onFailed([this, finish](std::exception_ptr error) {
        // Must be set before finish, which may start the waiting save: startNextSave looks at the
        // error to decide whether an ordinary save is dropped.
        m_saveError = failureText(error);
        finish();
      });
}

// The error is tested first, so a retry under way still reads as unsaved until it succeeds.
QString PortableChartScreenState::saveStatusText() const {
  if (m_saveError) return QStringLiteral("Unsaved");
  if (saving()) return QStringLiteral("Saving\u2026");
  return QStringLiteral("Saved locally");
}

// Written from the chart in memory, so it includes changes not saved yet, even a tap still waiting
// for its step. The revision is that of the last successful save.
QByteArray PortableChartScreenState::projectBackup() const {
  PortableProject project;
  project.id = m_project.id;
  project.oxs = m_chart.oxsUtf8();
  project.revision = m_revision;
  project.updatedAt = ProjectTime::now();
  project.settings = m_settings;
  return portableLibraryBackup({project});
}

QStringList portableImportReviewLines(const QJsonObject& review) {
  // Shows a number in its shortest form, so 12.0 becomes "12". A missing value or one that is not
  // a number becomes "0".
  const auto whole = [&](const char* key) {
    const QJsonValue value = review.value(QLatin1String(key));
    return value.isDouble() ? QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest) : QStringLiteral("0");
  };
  QStringList lines;
  lines.push_back(QStringLiteral("Import: ") + review.value(QLatin1String("verdict")).toString());
  lines.push_back(QStringLiteral("Legend: %1/%2 colors identified; %3 not matched to thread numbers; %4 estimated from "
                                 "nearest thread shades.")
                      .arg(whole("legendBound"), whole("legendFound"), whole("unbound"), whole("estimated")));
  const QJsonValue confidence = review.value(QLatin1String("confidence"));
  // A confidence that was not measured gets its own wording, so that a missing value is not read
  // as zero. The note from the review is used if it is text.
  if (!confidence.isDouble()) {
    const QJsonValue note = review.value(QLatin1String("confidenceNote"));
    lines.push_back(QStringLiteral("Confidence not measured: ") +
                    (note.isString() ? note.toString() : QStringLiteral("the parser did not provide a measurement")));
  } else {
    lines.push_back(QStringLiteral("Parser confidence: ") +
                    QString::number(confidence.toDouble(), 'g', QLocale::FloatingPointShortest) +
                    QStringLiteral(" (a grid signal, not a guarantee of chart accuracy)"));
  }
  for (const QJsonValue warning : review.value(QLatin1String("warnings")).toArray()) {
    if (warning.isString()) {
      lines.push_back(warning.toString());
    } else {
      // A JSON document takes an array or object at its top level, so the value is wrapped in an
      // array and the two brackets are cut off again: [{"page":2}] becomes {"page":2}.
      lines.push_back(QString::fromUtf8(QJsonDocument(QJsonArray{warning}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
    }
  }
  const QJsonValue estimated = review.value(QLatin1String("estimated"));
  if (estimated.isDouble() && estimated.toDouble() > 0) {
    lines.push_back(QStringLiteral("Colors estimated from an image are suggestions. Grid lines, shading or uneven squares "
                                   "can create extra shades. Compare the chart with the source before choosing thread."));
  }
  return lines;
}

// --- Lines --------------------------------------------------------------------

int PortableChartScreenState::completed() const {
  // Counting walks every stitch: the lines of one refresh share one count.
  if (!m_completed) m_completed = m_chart.completed();
  return *m_completed;
}

// With 37 of 200 marks done this reads "37/200 stitches and details (18.5%)". A chart without
// marks gives 0.0 instead of dividing by zero.
QString PortableChartScreenState::progressText() const {
  const qsizetype total = qsizetype(m_chart.marks().size());
  const int done = completed();
  const double percent = total == 0 ? 0.0 : double(done) / double(total) * 100.0;
  return QStringLiteral("%1/%2 stitches and details (%3%)").arg(done).arg(total).arg(percent, 0, 'f', 1);
}

double PortableChartScreenState::progressFraction() const {
  const auto total = m_chart.marks().size();
  return total == 0 ? 0.0 : double(completed()) / double(total);
}

QString PortableChartScreenState::statusLine() const {
  const QString mode = m_editing ? QStringLiteral("Pattern editing") : QStringLiteral("Stitching progress");
  QString thread = QStringLiteral("all colors");
  if (m_selectedColor) {
    // Stands as the fallback: the palette index is shown unless the thread's entry exists and has
    // a number attribute.
    thread = QStringLiteral("thread %1").arg(*m_selectedColor);
    const XmlNode item = m_chart.paletteItem(*m_selectedColor);
    const XmlDocument& doc = m_chart.document();
    if (const auto name = doc.findName("number"); item != kNoXmlNode && name) {
      if (const auto number = doc.attribute(item, *name)) thread = QString::fromUtf8(number->data(), qsizetype(number->size()));
    }
  }
  QString position = QStringLiteral("Click chart to focus");
  if (m_cursor && m_chart.width() > 0) {
    // A cell is row times width plus column, both from zero, while the text counts from one. In a
    // chart 80 wide, cell 165 is row 3, column 6.
    position = QStringLiteral("row %1, column %2").arg(*m_cursor / m_chart.width() + 1).arg(*m_cursor % m_chart.width() + 1);
  }
  const qint64 minutes = m_openedAt.secsTo(QDateTime::currentDateTime()) / 60;
  // The session count is the difference from the completed count at opening, so it falls below
  // zero when more marks were cleared than set: 40 at opening and 37 now gives -3.
  return QStringLiteral("%1 \u00B7 %2 \u00B7 %3 \u00B7 session %4 marks / %5 min")
      .arg(mode, thread, position)
      .arg(completed() - m_completedAtOpen)
      .arg(minutes);
}

// Puts the chart's size, the cursor's square and the selected mark into words. The mark is looked
// up by its element, and nothing is added if the list has no such mark.
QString PortableChartScreenState::chartDescription() const {
  QString text = QStringLiteral("Cross-stitch chart, %1 columns and %2 rows. ").arg(m_chart.width()).arg(m_chart.height());
  if (m_cursor && m_chart.width() > 0) {
    text += QStringLiteral("Row %1, column %2.").arg(*m_cursor / m_chart.width() + 1).arg(*m_cursor % m_chart.width() + 1);
  } else {
    text += QStringLiteral("No square selected.");
  }
  if (m_selectedMark) {
    for (const PortableMark& mark : m_chart.marks()) {
      if (mark.element() != *m_selectedMark) continue;
      text += QStringLiteral(" Selected %1, %2.")
                  .arg(portableStitchName(m_chart, mark),
                       mark.marked() ? QStringLiteral("completed") : QStringLiteral("unfinished"));
      break;
    }
  }
  return text;
}

// --- Tools --------------------------------------------------------------------

void PortableChartScreenState::setTool(PortableTool tool) {
  m_tool = tool;
  emit changed();
}

void PortableChartScreenState::setHalfDirection(int direction) {
  m_halfDirection = direction;
  emit focusRequested();
  emit changed();
}

void PortableChartScreenState::setQuarterCorner(int corner) {
  m_quarterCorner = corner;
  emit focusRequested();
  emit changed();
}

// An empty index stands for all colours. The selected mark is cleared because it may belong to
// another thread than the new choice.
void PortableChartScreenState::selectColor(std::optional<int> index) {
  m_selectedColor = index;
  m_selectedMark.reset();
  emit changed();
}

void PortableChartScreenState::pickThread(int index) {
  selectColor(index);
  emit focusRequested();
}

void PortableChartScreenState::setHideFinished(bool on) {
  m_hideFinished = on;
  emit changed();
}

// The digit keys count through this list, so hiding finished threads changes which thread a digit
// picks. An entry without stitches counts as finished, since 0 of 0 are marked.
QList<PaletteEntry> PortableChartScreenState::visible() const {
  QList<PaletteEntry> entries = m_chart.paletteEntries();
  if (m_hideFinished) {
    entries.removeIf([](const PaletteEntry& entry) { return entry.markedCount() >= entry.stitchCount(); });
  }
  return entries;
}

// --- Palette colours -----------------------------------------------------------

bool PortableChartScreenState::acceptsThreadColor(const ThreadColor& color) {
  static const QRegularExpression sixDigits(QStringLiteral("^[0-9a-fA-F]{6}$"));
  // The number must not be blank, and the colour must be six hexadecimal digits after trimming:
  // "ff00aa" passes, while "#ff00aa" and "f0a" do not.
  return !color.number.trimmed().isEmpty() && sixDigits.match(color.color.trimmed()).hasMatch();
}

std::optional<int> PortableChartScreenState::addThreadColor(const ThreadColor& color) {
  if (!acceptsThreadColor(color)) return std::nullopt;
  std::optional<int> added;
  // The new index is carried out through the captured variable. It stays empty if addColor throws,
  // and the selection is left alone in that case.
  mutate([&](PortableChart& chart, QJsonObject&) {
    added = chart.addColor(color.number.trimmed(), color.name.trimmed(), color.color.trimmed(), color.symbol);
  });
  if (!added) return std::nullopt;
  m_selectedColor = added;
  m_selectedMark.reset();
  emit changed();
  return added;
}

// Returns false for input acceptsThreadColor refuses, for a failure and for an edit that changes
// nothing. Colour digits are stored in upper case, so typing "ff00aa" over "FF00AA" is no change.
bool PortableChartScreenState::editThreadColor(int index, const ThreadColor& color) {
  if (!acceptsThreadColor(color)) return false;
  return mutate([&](PortableChart& chart, QJsonObject&) {
    const XmlNode item = chart.paletteItem(index);
    // Thrown inside the change, so applyChange catches it, restores the chart and shows the text
    // as a message.
    if (item == kNoXmlNode) throw PortableChartError("This thread color is no longer in the chart.");
    XmlDocument& doc = chart.document();
    const auto set = [&](std::string_view name, const QString& value) {
      const QByteArray bytes = value.toUtf8();
      doc.setAttribute(item, doc.intern(name), std::string_view(bytes.constData(), std::size_t(bytes.size())));
    };
    set("number", color.number.trimmed());
    set("name", color.name.trimmed());
    set("color", color.color.trimmed().toUpper());
    set("symbol", color.symbol);
    // Reading the text again brings the chart's own lists in line with the edited attributes. The
    // item and the document reference belong to the tree before this, so nothing may use them
    // afterwards.
    chart = PortableChart::fromOxsUtf8(chart.oxsUtf8());
  });
}

// --- Progress backup ------------------------------------------------------------

std::optional<QString> PortableChartScreenState::checkProgressBackup(const QByteArray& bytes) const {
  if (bytes.size() > kMaxBackupBytes) return QStringLiteral("This backup exceeds the 50 MB import limit.");
  // Stateless decoding treats a sequence cut off at the end of the data as an error, instead of
  // holding it back for a next piece.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  [[maybe_unused]] const QString text = utf8.decode(bytes);
  if (utf8.hasError()) return QStringLiteral("This backup is not UTF-8 text.");
  try {
    // Tries the restore on a separate copy, so a backup that does not fit is reported without
    // touching the open chart, its selection or its history.
    PortableChart copy = PortableChart::fromOxsUtf8(m_chart.oxsUtf8());
    copy.restoreProgress(bytes);
  } catch (const std::exception& failure) {
    return QString::fromUtf8(failure.what());
  }
  return std::nullopt;
}

// Going through mutate makes the whole restore one undo step, and a failure partway puts the chart
// back as it was.
bool PortableChartScreenState::restoreProgressBackup(const QByteArray& bytes) {
  return mutate([&](PortableChart& chart, QJsonObject&) { chart.restoreProgress(bytes); });
}

// --- Inspect sheet --------------------------------------------------------------

std::optional<PortableChartScreenState::InspectSheet> PortableChartScreenState::inspectCursor() const {
  if (!m_cursor || m_chart.width() <= 0) return std::nullopt;
  InspectSheet sheet;
  sheet.column = *m_cursor % m_chart.width();
  sheet.row = *m_cursor / m_chart.width();
  const XmlDocument& doc = m_chart.document();
  const std::optional<XmlName> number = doc.findName("number");
  // Limited to the selected thread when there is one, so the sheet may list fewer marks than the
  // square holds.
  for (const PortableMark* mark : m_chart.at(sheet.column, sheet.row, m_selectedColor)) {
    QStringList threads;
    for (const int index : mark->indices()) {
      const XmlNode item = m_chart.paletteItem(index);
      const std::optional<std::string_view> text =
          item != kNoXmlNode && number ? doc.attribute(item, *number) : std::nullopt;
      // A mark can use several threads, shown joined as in "310 / 550". The palette index stands
      // in for a thread whose number cannot be found.
      threads.push_back(text ? QString::fromUtf8(text->data(), qsizetype(text->size())) : QString::number(index));
    }
    sheet.rows.push_back({mark->element(), portableStitchName(m_chart, *mark) + QStringLiteral(": ") +
                                               threads.join(QStringLiteral(" / ")),
                          mark->marked()});
  }
  return sheet;
}

namespace {

// The pointer leads into the chart's own list of marks, so it must not be kept once the chart is
// read again.
const PortableMark* markOfElement(const PortableChart& chart, XmlNode element) {
  for (const PortableMark& mark : chart.marks()) {
    if (mark.element() == element) return &mark;
  }
  return nullptr;
}

}  // namespace

bool PortableChartScreenState::removeMarkElement(XmlNode element) {
  return mutate([&](PortableChart& chart, QJsonObject&) {
    // An element no longer found leaves the chart as it was; mutate then sees no difference and
    // returns false without an undo step.
    if (markOfElement(chart, element) == nullptr) return;
    chart.document().remove(element);
    // Read again so that every list of the chart follows the removal.
    chart = PortableChart::fromOxsUtf8(chart.oxsUtf8());
  });
}

// The flag is the state the caller was showing, and the mark gets its opposite whatever its
// present state. Calling twice with false therefore leaves the mark completed instead of flipping
// it back.
bool PortableChartScreenState::toggleMarkElement(XmlNode element, bool completed) {
  return mutate([&](PortableChart& chart, QJsonObject&) {
    if (const PortableMark* mark = markOfElement(chart, element)) chart.setMarked(*mark, !completed);
  });
}

// --- Project details ------------------------------------------------------------

PortableChartScreenState::ProjectDetails PortableChartScreenState::details() const {
  return {m_chart.title(), m_chart.author(), m_chart.copyright(), m_settings.value(keys::notes).toString()};
}

bool PortableChartScreenState::saveDetails(const ProjectDetails& details) {
  return mutate([&](PortableChart& chart, QJsonObject& settings) {
    XmlDocument& doc = chart.document();
    const XmlNode properties = chart.properties();
    if (properties == kNoXmlNode) throw PortableChartError("The chart has no properties.");
    const auto set = [&](std::string_view name, const QString& value) {
      const QByteArray bytes = value.trimmed().toUtf8();
      doc.setAttribute(properties, doc.intern(name), std::string_view(bytes.constData(), std::size_t(bytes.size())));
    };
    set("charttitle", details.title);
    set("author", details.author);
    set("copyright", details.copyright);
    settings.insert(keys::notes, details.notes);
    chart = PortableChart::fromOxsUtf8(chart.oxsUtf8());
  });
}

// --- Appearance -----------------------------------------------------------------

void PortableChartScreenState::setShowSymbols(bool on) {
  // The new value lives in the field alone until storeAppearance copies it into the settings.
  // Until then it is not saved, and an undo reads the old setting back over it. The other
  // appearance setters work the same way.
  m_showSymbols = on;
  emit changed();
}

void PortableChartScreenState::setShowGrid(bool on) {
  m_showGrid = on;
  emit changed();
}

void PortableChartScreenState::setShowGuides(bool on) {
  m_showGuides = on;
  emit changed();
}

void PortableChartScreenState::setCompletedStyle(const QString& style) {
  if (style != u"gray" && style != u"fade" && style != u"hide") return;
  m_completedStyle = style;
  emit changed();
}

// Copies the appearance fields into the settings without making an undo step. With save false
// nothing is written yet, but the next save takes the values along.
void PortableChartScreenState::storeAppearance(bool save) {
  // The appearance is not part of the tap before it.
  finishStep();
  m_settings.insert(keys::symbols, m_showSymbols);
  m_settings.insert(keys::grid, m_showGrid);
  m_settings.insert(keys::guides, m_showGuides);
  m_settings.insert(keys::completed, m_completedStyle);
  // The settings changed outside a step: the next snapshot is taken anew.
  m_present.reset();
  if (save) persist();
}

// Characters other than ASCII letters, digits, underscore and hyphen become underscores, so "Rose
// & fern 2" gives "Rose___fern_2". An empty title gives an empty name.
QString PortableChartScreenState::fileBaseName() const {
  QString base = m_chart.title();
  for (QChar& c : base) {
    const char16_t u = c.unicode();
    const bool kept = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
    if (!kept) c = QLatin1Char('_');
  }
  return base;
}

std::optional<int> PortableChartScreenState::cellAt(QPointF point) const {
  // Rounded down rather than cut toward zero: a point just left of the chart gives column -1 and
  // is refused, where cutting would give column 0. The limits are tested before the conversion to
  // int, so far-off points cannot overflow.
  const double column = std::floor(point.x() / kCellSize), row = std::floor(point.y() / kCellSize);
  if (column < 0 || row < 0 || column >= m_chart.width() || row >= m_chart.height()) return std::nullopt;
  return int(row) * m_chart.width() + int(column);
}

// A tap beside the chart clears the cursor, since cellAt then gives none.
void PortableChartScreenState::panTap(QPointF point) {
  m_cursor = cellAt(point);
  emit focusRequested();
  emit changed();
}

void PortableChartScreenState::gestureStart(QPointF point) {
  m_selectedMark.reset();
  emit focusRequested();
  const std::optional<int> cell = cellAt(point);
  // A start outside the chart leaves all three empty. gestureUpdate then ignores the drag and
  // gestureEnd finishes it without a change.
  m_dragStart = m_dragEnd = m_cursor = cell;
  m_stroke.clear();
  m_strokeCells.clear();
  if (cell) {
    m_stroke.push_back(*cell);
    m_strokeCells.insert(*cell);
  }
  emit changed();
}

void PortableChartScreenState::gestureUpdate(QPointF point) {
  const std::optional<int> cell = cellAt(point);
  // Points outside the chart are skipped without ending the stroke; when the pointer comes back,
  // strokeTo draws a line from the last cell inside.
  if (!cell || !m_dragStart) return;
  strokeTo(*cell);
  m_cursor = cell;
  emit changed();
}

// Fills the gap between two pointer positions, which may be several cells apart in a quick drag.
// Going from column 2, row 1 to column 6, row 3 takes four steps through (2,1), (3,2), (4,2),
// (5,3) and (6,3).
void PortableChartScreenState::strokeTo(int cell) {
  const int width = m_chart.width();
  const int from = m_dragEnd.value_or(cell);
  const int c0 = from % width, r0 = from / width;
  const int dc = cell % width - c0, dr = cell / width - r0;
  // The longer of the two distances gives the number of steps, so neither the column nor the row
  // moves by more than one cell per step and the line has no holes.
  const int n = std::max(std::abs(dc), std::abs(dr));
  // The set answers quickly whether a cell was crossed before, while the list keeps the order of
  // crossing. A cell crossed twice is entered once.
  const auto add = [this](int crossed) {
    if (!m_strokeCells.contains(crossed)) {
      m_strokeCells.insert(crossed);
      m_stroke.push_back(crossed);
    }
  };
  if (n == 0) {
    add(from);
  } else {
    for (int i = 0; i <= n; ++i) {
      const int column = c0 + int(std::round(double(dc) * i / n));
      const int row = r0 + int(std::round(double(dr) * i / n));
      add(row * width + column);
    }
  }
  m_dragEnd = cell;
}

void PortableChartScreenState::clearGesture() {
  m_dragStart.reset();
  m_dragEnd.reset();
  m_stroke.clear();
  m_strokeCells.clear();
}

// Drops the stroke before it has touched the chart, since strokes are applied in gestureEnd. The
// cursor stays at the last cell reached.
void PortableChartScreenState::gestureCancel() {
  clearGesture();
  emit changed();
}

void PortableChartScreenState::tap(QPointF point) {
  gestureStart(point);
  gestureEnd();
}

void PortableChartScreenState::markCell(int column, int row, bool marked) {
  mutateDeferred([&](PortableChart& chart, QJsonObject&) {
    // The flags are written after the list is taken: marking keeps the marks.
    for (const PortableMark* mark : chart.at(column, row, m_selectedColor)) chart.setMarked(*mark, marked);
  });
}

// Adds the cell to a list in the settings or removes it when it is there, whatever colour its
// entry has. With thread 3 selected, cell 165 adds {"cell":165,"color":3}; the next call with that
// cell takes it out.
void PortableChartScreenState::toggleReminder(QLatin1StringView key, int cell) {
  const std::optional<int> colour = m_selectedColor;
  mutateDeferred([&](PortableChart&, QJsonObject& settings) {
    const QJsonValue present = settings.value(key);
    // A missing setting or one that is not a list counts as an empty list and is replaced by a
    // proper one.
    QJsonArray list = present.isArray() ? present.toArray() : QJsonArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
      const QJsonValue entry = list.at(i);
      const QJsonValue at = entry.isObject() ? entry.toObject().value(QLatin1String("cell")) : QJsonValue();
      if (at.isDouble() && at.toDouble() == double(cell)) {
        list.removeAt(i);
        settings.insert(key, list);
        return;
      }
    }
    list.append(QJsonObject{{QStringLiteral("cell"), cell},
                            {QStringLiteral("color"), colour ? QJsonValue(*colour) : QJsonValue(QJsonValue::Null)}});
    settings.insert(key, list);
  });
}

void PortableChartScreenState::gestureEnd() {
  // Copied before clearGesture empties the fields. Clearing first means listeners called during
  // the change already see the gesture as over.
  const std::optional<int> start = m_dragStart, end = m_dragEnd;
  const std::vector<int> stroke = m_stroke;
  clearGesture();
  if (!start || !end) {
    emit changed();
    return;
  }
  const int width = m_chart.width();
  const int c0 = *start % width, r0 = *start / width, c1 = *end % width, r1 = *end / width;
  // The tools handled here work in both modes; those that fall through alter the pattern and need
  // editing mode and a selected thread.
  switch (m_tool) {
    case PortableTool::mark:
    case PortableTool::unmark: {
      const bool marked = m_tool == PortableTool::mark;
      if (*start == *end) {
        markCell(c0, r0, marked);
      } else {
        // A drag marks the area between its first and last cell, not the path drawn between them.
        // The corners are passed in drag order, so the second can lie left of or above the first.
        mutateDeferred(
            [&](PortableChart& chart, QJsonObject&) { chart.markArea(c0, r0, c1, r1, marked, m_selectedColor); });
      }
      return;
    }
    case PortableTool::park: return toggleReminder(keys::parked, *start);
    case PortableTool::highlight: return toggleReminder(keys::highlights, *start);
    case PortableTool::pan: emit changed(); return;
    default: break;
  }
  if (!m_editing) {
    emit changed();
    return;
  }
  if (!m_selectedColor) {
    emit changed();
    emit message(QStringLiteral("Add and select a thread color first."));
    return;
  }
  const int colour = *m_selectedColor;
  const PortableTool tool = m_tool;
  const int half = m_halfDirection, corner = m_quarterCorner;
  // Capturing the locals by reference holds because mutateDeferred runs the change before it
  // returns. Paint and erase use the whole stroke, back uses both ends of the drag, and the other
  // tools use the starting cell.
  mutateDeferred([&](PortableChart& chart, QJsonObject&) {
    switch (tool) {
      case PortableTool::paint:
      case PortableTool::erase:
        chart.paintCells(QList<int>(stroke.begin(), stroke.end()), colour, tool == PortableTool::erase);
        break;
      case PortableTool::fill: chart.floodFill(c0, r0, colour); break;
      case PortableTool::half: chart.addDetail(PortableKind::part, c0, r0, c0, r0, colour, half, QString()); break;
      case PortableTool::quarter:
        chart.addDetail(PortableKind::ornament, c0, r0, c0, r0, colour, corner, QStringLiteral("quarter"));
        break;
      case PortableTool::back: chart.addDetail(PortableKind::back, c0, r0, c1, r1, colour, 1, QString()); break;
      case PortableTool::knot:
      case PortableTool::bead:
        chart.addDetail(PortableKind::ornament, c0, r0, c0, r0, colour, 1,
                        tool == PortableTool::knot ? QStringLiteral("knot") : QStringLiteral("bead"));
        break;
      default: break;
    }
  });
}

void PortableChartScreenState::applyAtCursor() {
  if (m_tool == PortableTool::pan) return;
  // In progress mode a selected mark is changed alone. Going through the gesture below would also
  // change other marks in the same square.
  if (!m_editing && (m_tool == PortableTool::mark || m_tool == PortableTool::unmark) && m_selectedMark) {
    const XmlNode element = *m_selectedMark;
    const bool marked = m_tool == PortableTool::mark;
    mutateDeferred([&](PortableChart& chart, QJsonObject&) {
      for (const PortableMark& mark : chart.marks()) {
        if (mark.element() == element) {
          chart.setMarked(mark, marked);
          break;
        }
      }
    });
    return;
  }
  // Without a cursor the top left cell is used and becomes the cursor. The fields are then filled
  // as a one-cell gesture, so keyboard and pointer share the rules in gestureEnd.
  const int cell = m_cursor.value_or(0);
  m_dragStart = m_dragEnd = m_cursor = cell;
  m_stroke = {cell};
  m_strokeCells = {cell};
  gestureEnd();
}

// Returns true for a key that belongs to the chart, even if it had no effect, and false to let the
// caller handle it. Z and Y count with Control or Meta held, and digits on the keypad do not
// count.
bool PortableChartScreenState::key(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
  const bool control = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
  const bool keypad = modifiers & Qt::KeypadModifier;
  const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
  const bool digit = key >= Qt::Key_0 && key <= Qt::Key_9 && !keypad;
  const bool known = ((key == Qt::Key_Z || key == Qt::Key_Y) && control) || key == Qt::Key_N || digit || arrow ||
                     key == Qt::Key_Space;
  if (!known) return false;
  // Held keys do not repeat.
  if (autoRepeat) return true;
  if (key == Qt::Key_Z) {
    // Shift turns the undo shortcut into redo, which Control with Y gives as well.
    history(modifiers & Qt::ShiftModifier);
  } else if (key == Qt::Key_Y) {
    history(true);
  } else if (key == Qt::Key_N) {
    next();
  } else if (digit) {
    const int number = key - Qt::Key_0;
    m_selectedMark.reset();
    // Zero goes back to all colours; 1 to 9 pick from the visible threads. With four threads
    // visible, 7 leaves the colour as it is but still clears the selected mark.
    if (number == 0) {
      m_selectedColor.reset();
    } else if (const QList<PaletteEntry> entries = visible(); entries.size() >= number) {
      m_selectedColor = int(entries.at(number - 1).palindex());
    }
    emit changed();
  } else if (arrow) {
    m_selectedMark.reset();
    const int width = m_chart.width(), height = m_chart.height();
    if (width <= 0 || height <= 0) return true;
    const int from = m_cursor.value_or(0);
    // Clamping stops the cursor at the edge instead of wrapping into the next row. Without a
    // cursor the move starts from the top left cell, so Right leads to its second column.
    const int column = std::clamp(from % width + (key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : 0), 0, width - 1);
    const int row = std::clamp(from / width + (key == Qt::Key_Up ? -1 : key == Qt::Key_Down ? 1 : 0), 0, height - 1);
    m_cursor = row * width + column;
    centerCursor();
    emit changed();
  } else {
    applyAtCursor();
  }
  return true;
}

void PortableChartScreenState::next() {
  const PortableMark* found = m_chart.nextUnfinished(m_selectedColor, m_cursor, m_selectedMark);
  // Cursor and selection stay where they are when nothing is left to do.
  if (found == nullptr) {
    emit message(QStringLiteral("No unfinished stitches for this color."));
    return;
  }
  m_selectedMark = found->element();
  m_cursor = m_chart.cellOf(*found);
  centerCursor();
  emit focusRequested();
  emit changed();
}

void PortableChartScreenState::leaveEditing() {
  m_selectedMark.reset();
  m_editing = false;
  // The drawing tools do nothing outside editing mode, so the tool goes back to one that works
  // there.
  m_tool = PortableTool::mark;
  emit changed();
}

void PortableChartScreenState::enterEditing() {
  m_selectedMark.reset();
  m_editing = true;
  m_tool = PortableTool::paint;
  // Drawing needs a thread, so the first of the palette is chosen if none is selected, even one
  // the list hides as finished. With an empty palette none is chosen, and gestureEnd asks for one.
  if (!m_selectedColor) {
    const QList<PaletteEntry> entries = m_chart.paletteEntries();
    if (!entries.isEmpty()) m_selectedColor = int(entries.front().palindex());
  }
  emit changed();
}

// --- View ---------------------------------------------------------------------

void PortableChartScreenState::setTransform(const QTransform& transform) {
  m_transform = transform;
  emit transformChanged();
}

void PortableChartScreenState::centerCursor() {
  if (!m_cursor || m_viewport.isEmpty() || m_chart.width() <= 0) return;
  // The lengths of the two transformed axes give the scale even when the view is rotated. The new
  // transform has scale and position alone, so centring also straightens the view.
  const double largest = std::max(std::hypot(m_transform.m11(), m_transform.m12()),
                                  std::hypot(m_transform.m21(), m_transform.m22()));
  const double s = std::clamp(largest, 0.5, 8.0);
  const int column = *m_cursor % m_chart.width(), row = *m_cursor / m_chart.width();
  // Moves the middle of the cursor's cell, hence the added half, to the middle of the viewport.
  // For column 9 at scale 2 in a view 400 wide, the shift is 200 minus 19 cell sizes.
  setTransform(QTransform(s, 0, 0, s, m_viewport.width() / 2 - (column + 0.5) * kCellSize * s,
                          m_viewport.height() / 2 - (row + 0.5) * kCellSize * s));
}

// The new scale is applied before the existing transform, so the chart's top left corner stays put
// on screen. Scale 2 at offset (30, 40), zoomed by 1.5, becomes scale 3 at the same offset.
void PortableChartScreenState::zoomBy(double factor) { setTransform(QTransform::fromScale(factor, factor) * m_transform); }

void PortableChartScreenState::resetZoom() { setTransform(QTransform()); }

}  // namespace velmorin::app
