// The "Patterns" tab against the built engine library (NATIVE_LIB_DIR): an
// imported chart registered in the library shows up and opens in the viewer;
// entries added, edited, filtered, searched and removed; a library file
// changed on disk, tags too long or with control characters, and a linked
// chart that is gone. The filtering and entry rules as tables.

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "app/bridge/native_lib.h"
#include "app/navigation/app_routes.h"
#include "app/navigation/app_shell.h"
#include "app/navigation/velmorin_app.h"
#include "app/screens/chart_viewer_screen.h"
#include "app/screens/pattern_inventory_screen.h"
#include "app/services/engine_services.h"
#include "app/services/pattern_library.h"
#include "app/theme/app_theme.h"
#include "app/theme/theme_controller.h"
#include "app/widgets/form_field.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/page_navigator.h"
#include "app/widgets/recents_picker.h"
#include "app/widgets/router.h"
#include "app/widgets/snack_bar.h"
#include "app/widgets/velmorin_widgets.h"
#include "app_test_support.h"
#include "support/shell_test_support.h"
#include "viewer_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// The id is empty and the time 0, as for an entry not yet saved. The notes, fabric and size get
// fixed words that occur nowhere else, so the filter table can search for them and show that those
// fields do not match.
PatternEntry libraryEntry(const QString& title, const QString& status = QString(), QStringList tags = {},
                          const QString& designer = QString(), const QString& source = QString(),
                          const QString& oxsPath = QString()) {
  return PatternEntry(QString(), title, designer, source, status, tags, QStringLiteral("notes word"), oxsPath,
                      QString(), QStringLiteral("2024-05-01"), QStringLiteral("fabric word"),
                      QStringLiteral("size word"), 0);
}

QStringList titlesOf(const QList<PatternEntry>& entries) {
  QStringList out;
  for (const PatternEntry& e : entries) out << e.title();
  return out;
}

// Asks the engine directly and not the screen, so a test can tell what is stored from what is
// shown. An empty optional means the read failed or did not finish, which is not the same as an
// empty list.
std::optional<QList<PatternEntry>> engineLibrary() {
  auto listed = engineServices().library->patterns();
  if (!waitFor(listed) || failureOf(listed)) return std::nullopt;
  return listed.result();
}

// Works from a list read beforehand and waits for each removal before starting the next. It stops
// at the first failure, so after a false some entries may still be there.
bool emptyEngineLibrary() {
  const auto listed = engineLibrary();
  if (!listed) return false;
  for (const PatternEntry& entry : *listed) {
    auto removed = engineServices().library->removePattern(entry.id());
    if (!waitFor(removed) || failureOf(removed)) return false;
  }
  return true;
}

// Returns a copy of the first entry with exactly this title. A failed read looks the same as a
// missing entry, so callers that dereference the result at once rely on the entry being stored and
// the file readable.
std::optional<PatternEntry> storedEntry(const QString& title) {
  for (const PatternEntry& entry : engineLibrary().value_or(QList<PatternEntry>())) {
    if (entry.title() == title) return entry;
  }
  return std::nullopt;
}

// Saves in the order given, one at a time. An entry with an id already in the library replaces the
// stored one, which is how a test sets a photo path. The tests call refresh() afterwards so that
// the screen reads the change.
bool seedLibrary(const QList<PatternEntry>& entries) {
  for (const PatternEntry& entry : entries) {
    auto saved = engineServices().library->upsertPattern(entry);
    if (!waitFor(saved) || failureOf(saved)) return false;
  }
  return true;
}

// Finds the chip by the stored status in its property, not by its label. The result is null when
// no chip has that value, and several callers use it without a check.
QPushButton* chipFor(PatternInventoryScreen& screen, const QString& value) {
  for (QPushButton* chip : screen.filterChips()) {
    if (chip->property("filterValue").toString() == value) return chip;
  }
  return nullptr;
}

// Reads the row widgets from top to bottom, so the filter, the search and the sort order have been
// applied. For the data the screen holds, use titlesOf(m_screen->entries()).
QStringList shownTitles(PatternInventoryScreen& screen) {
  QStringList out;
  for (PatternRow* row : screen.rows()) out << row->entry().title();
  return out;
}

}  // namespace

// The tests share one window, one screen and one engine. initTestCase() builds them, init()
// empties the library and resets the filter and search before each test, and cleanup() closes what
// a test left open. A test can count on an empty library, but must not delete or replace the
// shared widgets.
class PatternLibraryScreenTest : public QObject {
  Q_OBJECT
  ViewerTestBed m_bed{ViewerChart{6, 5, 2, QStringLiteral("Rose"), QStringLiteral("pattern library test"),
                                  [](int x, int) { return x < 3 ? 1 : 2; }}};
  // The answer of the file dialog: the function given to the screen returns this value at the
  // moment it is called. Set it before the click that opens the dialog; an empty optional means
  // the dialog was cancelled.
  std::optional<QString> m_pickedFile;
  // Declared after m_bed so that it is destroyed first, while the test bed still exists.
  std::unique_ptr<VelmorinApp> m_window;
  // This and m_screen are plain pointers into the widgets handed to m_window. Nothing here deletes
  // them, and they must not be used once the window is gone.
  AppShell* m_shell = nullptr;
  PatternInventoryScreen* m_screen = nullptr;

  PageNavigator* navigator() const { return m_window->navigator(); }
  QString libraryFile() const { return m_bed.path(QStringLiteral("data/pattern_inventory.json")); }
  // Call it after the step that starts a load: when none is running it returns true at once and
  // says nothing about a later one. It gives up after 20 seconds.
  bool settled() const {
    return waitUntil([this] { return !m_screen->loading(); }, 20000);
  }
  // The entry the screen holds under that title (a blank one when none).
  PatternEntry held(const QString& title) const {
    for (const PatternEntry& entry : m_screen->entries()) {
      if (entry.title() == title) return entry;
    }
    return libraryEntry(QString());
  }
  // Looks the dialog up afresh on each call and gives null when none is open. Callers that use the
  // result directly do so just after opening the editor.
  PatternEditorDialog* editor() const { return ModalOverlay::openPanel<PatternEditorDialog>(m_window.get()); }
  // With VELMORIN_SCREENSHOT_DIR set, the window as shown now, for a look by eye.
  void screenshot(const QString& name) const {
    const QString folder = qEnvironmentVariable("VELMORIN_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    // Widgets added to a shown layout appear with the next round of events.
    QCoreApplication::processEvents();
    m_window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
  }

 private slots:
  void initTestCase() {
    // Set before the test bed starts, so that whatever looks up the user's data folder from then
    // on finds one inside the bed.
    qputenv("XDG_DATA_HOME", m_bed.path(QStringLiteral("share")).toUtf8());
    QVERIFY(m_bed.start());
    registerAppRoutes();
    applyThemeToApplication(velmorinLightTheme());
    QVERIFY(emptyEngineLibrary());
    m_screen = new PatternInventoryScreen(engineServices(), [this](QWidget*) { return m_pickedFile; });
    // The screen goes in as tab 1 between blank pages, which is why the tests select index 1. Tab
    // 0 only has to exist so that the import button has somewhere to lead.
    m_shell = new AppShell({new QWidget(), m_screen, new QWidget(), new QWidget()});
    m_window = std::make_unique<VelmorinApp>(m_shell);
    m_window->resize(900, 720);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_shell->setSelectedIndex(1);
  }

  void init() {
    QVERIFY(emptyEngineLibrary());
    // No recent charts: "Choose chart…" goes straight to the file dialog,
    // unless a test adds some.
    QFuture<void> cleared = engineServices().library->clearRecents();
    QVERIFY(waitUntil([&] { return cleared.isFinished(); }, 20000));
    // Search and filter are reset before the reload; left over from the last test, they would hide
    // rows that the next one counts.
    m_screen->searchField()->clear();
    m_screen->setStatusFilter(QStringLiteral("all"));
    m_screen->refresh();
    QVERIFY(settled());
    m_pickedFile.reset();
  }

  // Qt Test runs this after a failed test too, so one that stopped halfway leaves no dialog,
  // message or page over the list for the next.
  void cleanup() {
    for (ModalOverlay* overlay : ModalOverlay::overlaysOf(m_window.get())) overlay->dismiss();
    hideSnackBars(m_window.get());
    navigator()->popToFirst();
    QVERIFY(waitUntil([&] { return navigator()->depth() == 1; }));
    m_shell->setSelectedIndex(1);
    // Objects handed to deleteLater() stay until their deletion event is delivered. Sending those
    // events now keeps closed widgets from turning up in the next test's lookups.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // --- The rules ------------------------------------------------------------

  void filterKeepsStatusAndSearchMatchesAndSortsByTitle() {
    // The entries are given out of title order, and each search word below occurs in just one kind
    // of field, so a hit tells which field was matched. The entry without a title has to sort
    // first.
    const QList<PatternEntry> library{
        libraryEntry(QStringLiteral("rose garden"), QStringLiteral("active"), {QStringLiteral("Flowers")}),
        libraryEntry(QStringLiteral("Autumn owl"), QStringLiteral("Wishlist"), {}, QStringLiteral("Mira Holt")),
        libraryEntry(QStringLiteral("Bee"), QStringLiteral("wishlist"), {}, QString(), QStringLiteral("Kit Shop")),
        libraryEntry(QString(), QStringLiteral("owned")),
    };
    const struct {
      const char* filter;
      const char* search;
      QStringList titles;
    } cases[] = {
        {"all", "", {"", "Autumn owl", "Bee", "rose garden"}},
        // The filter compares the lower-cased status.
        {"wishlist", "", {"Autumn owl", "Bee"}},
        {"paused", "", {}},
        {"all", "  FLOW ", {"rose garden"}},   // a tag, trimmed and lower-cased
        {"all", "holt", {"Autumn owl"}},       // the designer
        {"all", "kit", {"Bee"}},               // the source
        {"all", "notes word", {}},             // notes are not searched
        {"all", "fabric", {}},                 // nor fabric
        {"all", "size word", {}},              // nor finished size
        {"wishlist", "bee", {"Bee"}},
    };
    for (const auto& c : cases) {
      QCOMPARE(titlesOf(filterPatterns(library, QString::fromLatin1(c.filter), QString::fromLatin1(c.search))),
               c.titles);
    }
  }

  void editorFieldsBecomeTheEntryToSave() {
    // Pieces are split at commas and trimmed, and blank ones are dropped. Repeats and differences
    // in case stay, so "Big Cats ,big cats" gives two tags.
    const struct {
      const char* tags;
      QStringList expected;
    } tagCases[] = {
        {"", {}},
        {" , ,", {}},
        {"animals, ,holiday, animals", {"animals", "holiday", "animals"}},
        {"Big Cats ,big cats", {"Big Cats", "big cats"}},
    };
    for (const auto& c : tagCases) QCOMPARE(splitPatternTags(QString::fromUtf8(c.tags)), c.expected);

    // The status is left unset and has to come out as "owned". The date is free text: " last
    // spring " is only trimmed, not parsed.
    PatternEditorFields fields;
    fields.title = QStringLiteral("  Owl  ");
    fields.tags = QStringLiteral("a,,b");
    fields.dateAcquired = QStringLiteral(" last spring ");
    fields.oxsPath = QStringLiteral(" /charts/owl.oxs ");
    const PatternEntry added = patternEntryFromFields(std::nullopt, fields);
    QCOMPARE(added.id(), QString());
    QCOMPARE(added.title(), QStringLiteral("Owl"));
    QCOMPARE(added.status(), QStringLiteral("owned"));
    QCOMPARE(added.tags().list(), (QList<QString>{"a", "b"}));
    QCOMPARE(added.dateAcquired(), QStringLiteral("last spring"));
    QCOMPARE(added.oxsPath(), QStringLiteral("/charts/owl.oxs"));
    QCOMPARE(added.updatedAtEpoch(), qint64(0));

    // Has an id, a photo and a time, none of which the editor fields carry. They have to be copied
    // from the existing entry, or an edit would drop the photo and be saved as a new entry.
    const PatternEntry existing(QStringLiteral("abc"), QStringLiteral("Old"), QString(), QString(),
                                QStringLiteral("active"), {}, QString(), QString(), QStringLiteral("/p/photo.jpg"),
                                QString(), QString(), QString(), 1700000000);
    const PatternEntry edited = patternEntryFromFields(existing, fields);
    QCOMPARE(edited.id(), QStringLiteral("abc"));
    QCOMPARE(edited.photoPath(), QStringLiteral("/p/photo.jpg"));
    QCOMPARE(edited.updatedAtEpoch(), qint64(1700000000));

    // Only the filled parts are joined: with no designer the line starts at the source and has no
    // separator in front.
    QCOMPARE(patternDetailsLine(libraryEntry(QString(), QString(), {}, QString(), QStringLiteral("Shop"))),
             QStringLiteral("Shop · fabric word · size word"));
    // Tab, newline and the control character each become one blank. The literal is split before
    // "d" because d is a hex digit, and "\x01d" would be read as one character.
    QCOMPARE(oneLineText(QStringLiteral("a\tb\nc\x01" "d")), QStringLiteral("a b c d"));
  }

  // --- The screen with the engine ----------------------------------------------

  void emptyLibraryOffersTheImportOnTheStitchTab() {
    QCOMPARE(m_screen->emptyTitle(), QStringLiteral("No patterns yet"));
    // The button is there only when the library itself is empty. When a filter merely hides the
    // entries, importButton() is null, as a later test checks.
    QVERIFY(m_screen->importButton() != nullptr);
    QVERIFY(m_screen->addButton()->isVisible());
    screenshot(QStringLiteral("patterns-empty"));
    m_screen->importButton()->click();
    QCOMPARE(m_shell->selectedIndex(), 0);
  }

  void importedChartShowsUpAndOpensInTheViewer() {
    const QString chart = m_bed.newChart();
    QVERIFY(waitFor(registerImportedChart({chart, QStringLiteral("/in/Rose garden.pdf"), QStringLiteral("Rose"),
                                           std::nullopt})));
    // The library revision rose: the tab reloads by itself.
    QVERIFY(waitUntil([&] { return m_screen->rows().size() == 1; }, 20000));
    PatternRow* row = m_screen->rows().front();
    // The title is the one passed with the import, not one made from the name of the source file,
    // "Rose garden.pdf".
    QCOMPARE(row->entry().title(), QStringLiteral("Rose"));
    QCOMPARE(row->entry().status(), QStringLiteral("active"));
    QVERIFY(row->opensChart());
    screenshot(QStringLiteral("patterns-imported"));

    // A real mouse event and not row->tap(), so that the row's own click handling is tested as
    // well.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(60, 12));
    QVERIFY(waitUntil([&] { return qobject_cast<ChartViewerScreen*>(navigator()->top()) != nullptr; }, 20000));
    auto* viewer = qobject_cast<ChartViewerScreen*>(navigator()->top());
    // The page can be on top before its chart has been read, so the summary is waited for
    // separately and with a longer limit.
    QVERIFY(waitUntil([&] { return viewer->document()->summary().has_value(); }, 30000));
    // Compares canonical paths, because the same file can be spelled differently, for instance
    // through a linked folder.
    QCOMPARE(QFileInfo(viewer->document()->path().value_or(QString())).canonicalFilePath(), QFileInfo(chart).canonicalFilePath());
    QCOMPARE(viewer->document()->summary()->title(), QStringLiteral("Rose"));

    // Once the viewer has closed, the list is read again.
    closePage(viewer);
    QVERIFY(waitUntil([&] { return navigator()->depth() == 1 && !m_screen->loading(); }, 20000));
    QCOMPARE(m_screen->rows().size(), 1);
  }

  // Takes one entry through adding, editing, filtering and removing, with an untitled entry added
  // on the way. The steps build on one another: the later counts of 2 include the untitled one, so
  // a step cannot be moved or dropped alone.
  void entriesAreAddedEditedFilteredAndRemoved() {
    // Add: the tags keep their typed order and repeats, empty pieces go.
    m_screen->addButton()->click();
    PatternEditorDialog* adding = editor();
    QVERIFY(adding != nullptr);
    QCOMPARE(adding->titleText(), QStringLiteral("Add pattern"));
    QCOMPARE(adding->statusBox()->currentText(), QStringLiteral("Owned"));
    QCOMPARE(adding->linkedChartShown(), QStringLiteral("None"));
    QCOMPARE(adding->chooseChartButton()->text(), QStringLiteral("Choose chart…"));
    // isVisibleTo() asks whether the button would show along with the dialog, so the answer does
    // not depend on the dialog being on screen yet.
    QVERIFY(!adding->clearLinkButton()->isVisibleTo(adding));
    adding->titleField()->setText(QStringLiteral("  Winter fox "));
    adding->designerField()->setText(QStringLiteral("Ada Stitch"));
    adding->sourceField()->setText(QStringLiteral("Magazine 12"));
    // Selects by the stored value, so the test does not depend on the wording of the label.
    adding->statusBox()->setCurrentIndex(adding->statusBox()->findData(QStringLiteral("wishlist")));
    adding->tagsField()->setText(QStringLiteral("animals, ,holiday, animals"));
    adding->fabricField()->setText(QStringLiteral("14 ct Aida"));
    adding->notesField()->setPlainText(QStringLiteral("gift for Ben"));
    const QString chart = m_bed.newChart();
    m_pickedFile = chart;
    adding->chooseChartButton()->click();
    QVERIFY(waitUntil([&] { return adding->linkedChart() == chart; }));
    QCOMPARE(adding->chooseChartButton()->text(), QStringLiteral("Change chart…"));
    QVERIFY(adding->clearLinkButton()->isVisibleTo(adding));
    adding->clearLinkButton()->click();
    QCOMPARE(adding->linkedChartShown(), QStringLiteral("None"));
    m_pickedFile.reset();
    adding->chooseChartButton()->click();  // cancelled: nothing changes
    QCOMPARE(adding->linkedChart(), QString());
    screenshot(QStringLiteral("patterns-editor"));
    adding->saveButton()->click();
    QVERIFY(waitUntil([&] { return m_screen->rows().size() == 1; }));
    const std::optional<PatternEntry> fox = storedEntry(QStringLiteral("Winter fox"));
    QVERIFY(fox.has_value());
    // The editor sent an empty id, and the engine gave the new entry one of 32 characters.
    QCOMPARE(fox->id().size(), 32);
    QCOMPARE(fox->tags().list(), (QList<QString>{"animals", "holiday", "animals"}));
    QCOMPARE(fox->status(), QStringLiteral("wishlist"));
    QCOMPARE(fox->notes(), QStringLiteral("gift for Ben"));
    QVERIFY(!m_screen->rows().front()->opensChart());

    // An empty title is stored, and shown as "(untitled)".
    m_screen->openEditor();
    editor()->saveButton()->click();
    QVERIFY(waitUntil([&] { return m_screen->rows().size() == 2; }));
    // The empty title sorts before "Winter fox", so the untitled row is at the front. For the same
    // reason the fox is taken from back() in the steps below.
    QCOMPARE(m_screen->rows().front()->findChild<QLabel*>(QStringLiteral("patternTitle"))->text(),
             QStringLiteral("(untitled)"));

    // Edit: id, photo and time go back unchanged; the engine stamps a new time.
    QVERIFY(seedLibrary({PatternEntry(fox->id(), fox->title(), fox->designer(), fox->source(), fox->status(),
                                      fox->tags(), fox->notes(), fox->oxsPath(), QStringLiteral("/p/fox.jpg"),
                                      fox->dateAcquired(), fox->fabric(), fox->finishedSize(), 0)}));
    m_screen->refresh();
    QVERIFY(settled());
    PatternRow* foxRow = m_screen->rows().back();
    QCOMPARE(foxRow->entry().title(), QStringLiteral("Winter fox"));
    foxRow->editButton()->click();
    PatternEditorDialog* editing = editor();
    QVERIFY(editing != nullptr);
    QCOMPARE(editing->titleText(), QStringLiteral("Edit pattern"));
    QCOMPARE(editing->tagsField()->text(), QStringLiteral("animals, holiday, animals"));
    QCOMPARE(editing->statusBox()->currentText(), QStringLiteral("Wishlist"));
    editing->statusBox()->setCurrentIndex(editing->statusBox()->findData(QStringLiteral("active")));
    editing->titleField()->setText(QStringLiteral("Winter fox II"));
    editing->saveButton()->click();
    QVERIFY(waitUntil([&] { return titlesOf(m_screen->entries()).contains(QStringLiteral("Winter fox II")); }));
    const PatternEntry edited = *storedEntry(QStringLiteral("Winter fox II"));
    QCOMPARE(edited.id(), fox->id());
    QCOMPARE(edited.photoPath(), QStringLiteral("/p/fox.jpg"));
    QVERIFY(edited.updatedAtEpoch() > 0);
    // Still two entries: saving under the old id replaced the stored entry and did not add a
    // third.
    QCOMPARE(engineLibrary()->size(), 2);

    // Filter: the selected chip stays selected when tapped again.
    QPushButton* active = chipFor(*m_screen, QStringLiteral("active"));
    QVERIFY(active != nullptr);
    active->click();
    QCOMPARE(shownTitles(*m_screen), QStringList{"Winter fox II"});
    active->click();
    QVERIFY(active->isChecked());
    QCOMPARE(m_screen->statusFilter(), QStringLiteral("active"));
    chipFor(*m_screen, QStringLiteral("frogged"))->click();
    // The library has entries, but none with this status, so the text speaks of the filter and the
    // import is not offered.
    QCOMPARE(m_screen->emptyTitle(), QStringLiteral("No patterns match this filter"));
    QVERIFY(m_screen->importButton() == nullptr);
    chipFor(*m_screen, QStringLiteral("all"))->click();
    QCOMPARE(m_screen->rows().size(), 2);
    m_screen->searchField()->setText(QStringLiteral("  ADA "));
    QCOMPARE(shownTitles(*m_screen), QStringList{"Winter fox II"});
    m_screen->searchField()->setText(QStringLiteral("gift"));  // only in the notes
    QCOMPARE(m_screen->rows().size(), 0);
    m_screen->searchField()->clear();

    // Remove: Cancel keeps it; Remove takes it out of the library only.
    QVERIFY(seedLibrary({PatternEntry(edited.id(), edited.title(), edited.designer(), edited.source(),
                                      edited.status(), edited.tags(), edited.notes(), chart, edited.photoPath(),
                                      edited.dateAcquired(), edited.fabric(), edited.finishedSize(), 0)}));
    m_screen->refresh();
    QVERIFY(settled());
    m_screen->rows().back()->removeButton()->click();
    QVERIFY(waitUntil([&] { return !ModalOverlay::overlaysOf(m_window.get()).isEmpty(); }));
    ModalOverlay* question = ModalOverlay::overlaysOf(m_window.get()).front();
    QVERIFY(question->findChild<QLabel*>() != nullptr);
    bool titled = false;
    // The dialog has several labels and their order does not matter here; one with the exact
    // question is enough.
    for (QLabel* label : question->findChildren<QLabel*>()) titled = titled || label->text() == "Remove \"Winter fox II\"?";
    QVERIFY(titled);
    question->findChild<QPushButton*>(QStringLiteral("confirmCancel"))->click();
    // Gives a removal started in spite of Cancel a moment to run before the engine is asked for
    // its count.
    QTest::qWait(20);
    QCOMPARE(engineLibrary()->size(), 2);
    m_screen->rows().back()->removeButton()->click();
    QVERIFY(waitUntil([&] { return !ModalOverlay::overlaysOf(m_window.get()).isEmpty(); }));
    ModalOverlay::overlaysOf(m_window.get()).front()->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->click();
    QVERIFY(waitUntil([&] { return m_screen->entries().size() == 1; }));
    QCOMPARE(engineLibrary()->size(), 1);
    // The entry was linked to this chart just before the removal, so deleting the file along with
    // it would show here.
    QVERIFY(QFileInfo::exists(chart));
  }

  void statusesShowTheirColoursAndOddStatusesSurviveAnEdit() {
    QVERIFY(seedLibrary({libraryEntry(QStringLiteral("Capital"), QStringLiteral("Wishlist")),
                         libraryEntry(QStringLiteral("Done"), QStringLiteral("finished")),
                         libraryEntry(QStringLiteral("Blank"), QString()),
                         libraryEntry(QStringLiteral("Odd"), QStringLiteral("someday"))}));
    m_screen->refresh();
    QVERIFY(settled());
    const VelmorinTheme& theme = currentTheme();
    QCOMPARE(m_screen->statusColor(QStringLiteral("wishlist")), theme.color(ColorRole::tertiary));
    // The colour is looked up by the exact status, so the capitalised "Wishlist" gets the neutral
    // one. The filter ignores case, and the wishlist chip below still finds that entry.
    QCOMPARE(m_screen->statusColor(QStringLiteral("Wishlist")), theme.color(ColorRole::onSurfaceVariant));
    QCOMPARE(m_screen->statusColor(QStringLiteral("finished")), semanticOf(m_screen).success);
    QCOMPARE(m_screen->statusColor(QStringLiteral("frogged")), theme.color(ColorRole::error));
    chipFor(*m_screen, QStringLiteral("wishlist"))->click();
    QCOMPARE(shownTitles(*m_screen), QStringList{"Capital"});
    chipFor(*m_screen, QStringLiteral("all"))->click();

    // An empty status starts the choice at Owned, and Owned is saved.
    m_screen->openEditor(*storedEntry(QStringLiteral("Blank")));
    QCOMPARE(editor()->statusBox()->currentData().toString(), QStringLiteral("owned"));
    editor()->saveButton()->click();
    QVERIFY(waitUntil([&] { return held(QStringLiteral("Blank")).status() == QStringLiteral("owned"); }));
    // A status none of ours goes back as it was.
    m_screen->openEditor(*storedEntry(QStringLiteral("Odd")));
    QCOMPARE(editor()->statusBox()->currentText(), QStringLiteral("someday"));
    // The status is expected to stay the same, so a changed note is what tells the wait below that
    // the save has gone through.
    editor()->notesField()->setPlainText(QStringLiteral("changed"));
    editor()->saveButton()->click();
    QVERIFY(waitUntil([&] { return held(QStringLiteral("Odd")).notes() == QStringLiteral("changed"); }));
    QCOMPARE(storedEntry(QStringLiteral("Odd"))->status(), QStringLiteral("someday"));
  }

  void longTagsAndControlCharactersAreKeptAndShownOnOneLine() {
    const QString longTag(10000, QLatin1Char('x'));
    // The literal is broken before "end" since e counts as a hex digit. In "\x07name" further down
    // no break is needed, because n does not.
    const QString controlTag = QStringLiteral("red\tline\nnext\x01" "end");
    QVERIFY(seedLibrary({libraryEntry(QStringLiteral("Tagged"), QStringLiteral("active"), {longTag, controlTag},
                                      QStringLiteral("Designer\x07name"))}));
    m_screen->refresh();
    QVERIFY(settled());
    QCOMPARE(m_screen->rows().size(), 1);
    const PatternEntry stored = *storedEntry(QStringLiteral("Tagged"));
    // Compared in the engine's copy first: both tags are stored whole, so any cutting or blanking
    // seen below belongs to the display alone.
    QCOMPARE(stored.tags().list(), (QList<QString>{longTag, controlTag}));
    // The row fits the window: the long tag is cut, the control characters
    // show as blanks.
    PatternRow* row = m_screen->rows().front();
    QVERIFY(row->width() <= m_window->width());
    const QList<QLabel*> chips = row->findChildren<QLabel*>(QStringLiteral("tagChip"));
    QCOMPARE(chips.size(), 2);
    for (QLabel* chip : chips) {
      QVERIFY(chip->width() <= 220);
      QVERIFY(!chip->text().contains(QLatin1Char('\n')));
    }
    QCOMPARE(chips[1]->text(), QStringLiteral("red line next end"));
    QVERIFY(chips[0]->text().endsWith(QChar(0x2026)));
    // The chip ends in an ellipsis, while the tooltip keeps all 10000 characters.
    QCOMPARE(chips[0]->toolTip(), longTag);
    screenshot(QStringLiteral("patterns-odd-tags"));

    // Found by a search in the long tag; an edit sends both tags back whole
    // (no comma in them).
    m_screen->searchField()->setText(QStringLiteral("xxxxx"));
    QCOMPARE(m_screen->rows().size(), 1);
    m_screen->searchField()->clear();
    m_screen->openEditor(stored);
    editor()->saveButton()->click();
    QVERIFY(waitUntil([&] { return held(QStringLiteral("Tagged")).updatedAtEpoch() > 0; }));
    QCOMPARE(storedEntry(QStringLiteral("Tagged"))->tags()[0], longTag);
  }

  void libraryChangedOnDiskShowsTheMessagesAndLosesNothing() {
    QVERIFY(seedLibrary({libraryEntry(QStringLiteral("Kept"))}));
    m_screen->refresh();
    QVERIFY(settled());
    // A copy taken while the file is still good. It serves the save and the removal while the
    // engine cannot read its list, and at the end it is an entry whose id is no longer in the
    // library.
    const PatternEntry kept = m_screen->entries().front();

    // Another program wrote something the engine cannot read.
    QFile file(libraryFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Kept so that the file can be put back byte for byte. Seeding again would not do, since
    // saving fails while the file is unreadable.
    const QByteArray good = file.readAll();
    file.close();
    // Truncates first, so that no tail of the longer old text stays behind the new one and the
    // exact comparison below holds.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{ not json");
    file.close();
    m_screen->refreshButton()->click();
    QVERIFY(settled());
    QCOMPARE(m_screen->shownError(), QStringLiteral("Could not load your patterns. Use Refresh to try again."));
    QCOMPARE(m_screen->entries().size(), 1);  // the entries stay in the state
    QVERIFY(m_screen->refreshButton()->isEnabled());
    screenshot(QStringLiteral("patterns-error"));

    // Saving and removing fail with their messages and write nothing.
    m_screen->openEditor(kept);
    editor()->saveButton()->click();
    QVERIFY(waitUntil([&] { return currentSnackBarText(m_window.get()) == "Could not save this pattern. Try again."; }));
    m_screen->removeEntry(kept);
    QVERIFY(waitUntil([&] { return !ModalOverlay::overlaysOf(m_window.get()).isEmpty(); }));
    ModalOverlay::overlaysOf(m_window.get()).front()->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->click();
    QVERIFY(waitUntil([&] { return currentSnackBarText(m_window.get()) == "Could not remove this pattern. Try again."; }));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The bytes have to be untouched. A failed save or removal that wrote out a fresh library
    // would destroy what could still be recovered from the file.
    QCOMPARE(file.readAll(), QByteArray("{ not json"));
    file.close();

    // Put back, a refresh shows the list again.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(good);
    file.close();
    m_screen->refreshButton()->click();
    QVERIFY(settled());
    QCOMPARE(m_screen->shownError(), QString());
    QCOMPARE(shownTitles(*m_screen), QStringList{"Kept"});

    // An entry removed elsewhere since the screen read it: an edit saves it
    // again instead of losing the stitcher's changes.
    QVERIFY(emptyEngineLibrary());
    // There is no refresh after emptying the library, so the editor works on an entry the engine
    // no longer has. Saving has to add it again under its title, with the changed notes.
    m_screen->openEditor(kept);
    editor()->notesField()->setPlainText(QStringLiteral("still here"));
    editor()->saveButton()->click();
    QVERIFY(waitUntil([&] { return held(QStringLiteral("Kept")).notes() == QStringLiteral("still here"); }));
    QCOMPARE(storedEntry(QStringLiteral("Kept"))->notes(), QStringLiteral("still here"));
  }

  void theRecentChartsAreOfferedBeforeTheFileDialog() {
    const QString recent = m_bed.newChart();
    QFuture<QList<RecentFileEntry>> pushed = engineServices().library->pushRecent(recent);
    QVERIFY(waitUntil([&] { return pushed.isFinished(); }, 20000));
    m_screen->addButton()->click();
    PatternEditorDialog* adding = editor();
    QVERIFY(adding != nullptr);
    RecentsPicker* picker = nullptr;
    // Opens the picker and stores it from inside the wait, which ends as soon as one is found.
    // Call it again for each use: a pointer from an earlier opening must not be used once that
    // picker has closed.
    const auto openPicker = [&] {
      adding->chooseChartButton()->click();
      return waitUntil([&] { return (picker = ModalOverlay::openPanel<RecentsPicker>(m_window.get())) != nullptr; });
    };

    // A recent chart chosen is linked as it is.
    QVERIFY(openPicker());
    QCOMPARE(picker->findChild<QLabel*>(QStringLiteral("recentsTitle"))->text(), QStringLiteral("Which chart?"));
    QCOMPARE(picker->entryButtons().size(), 1);
    picker->entryButtons()[0]->click();
    QVERIFY(waitUntil([&] { return !adding->linkedChart().isEmpty(); }));
    QCOMPARE(QFileInfo(adding->linkedChart()).canonicalFilePath(), QFileInfo(recent).canonicalFilePath());

    // The browse entry goes on to the file dialog.
    const QString other = m_bed.newChart();
    m_pickedFile = other;
    QVERIFY(openPicker());
    picker->browseButton()->click();
    // This path comes straight from m_pickedFile and is compared as it stands. The recent chart
    // went through the engine's list, which is why its check above uses canonical paths.
    QVERIFY(waitUntil([&] { return adding->linkedChart() == other; }));

    // Dismissed: the link stays.
    QVERIFY(openPicker());
    ModalOverlay::of(picker)->dismiss();
    QVERIFY(waitUntil([&] { return ModalOverlay::openPanel<RecentsPicker>(m_window.get()) == nullptr; }));
    QCOMPARE(adding->linkedChart(), other);
    adding->cancelButton()->click();
  }

  void missingChartOffersARelink() {
    const QString chart = m_bed.newChart();
    QVERIFY(seedLibrary({libraryEntry(QStringLiteral("Gone"), QStringLiteral("active"), {}, QString(), QString(),
                                      chart)}));
    // The file goes only after the entry is stored, so the library holds a link to a chart that no
    // longer exists.
    QVERIFY(QFile::remove(chart));
    m_screen->refresh();
    QVERIFY(settled());
    PatternRow* row = m_screen->rows().front();
    // opensChart() says that a chart is linked, not that its file is there. The missing file comes
    // to light only on the tap.
    QVERIFY(row->opensChart());
    // Read from the row because the engine may spell the path differently from the test; the
    // message has to name it as listed.
    const QString listedPath = row->entry().oxsPath();
    row->tap();
    // Checked right after the tap, so the message has to be shown within that call. The depth of 1
    // below shows that no viewer was opened for the missing file.
    QCOMPARE(currentSnackBarText(m_window.get()), QStringLiteral("Chart file not found: ") + listedPath);
    QCOMPARE(currentSnackBarActionLabel(m_window.get()), QStringLiteral("Relink"));
    QCOMPARE(navigator()->depth(), 1);
    QVERIFY(triggerSnackBarAction(m_window.get()));
    PatternEditorDialog* relink = editor();
    QVERIFY(relink != nullptr);
    // The title shows that Relink opened the editor on this entry and not on a blank one.
    QCOMPARE(relink->titleField()->text(), QStringLiteral("Gone"));
    const QString replacement = m_bed.newChart();
    m_pickedFile = replacement;
    relink->chooseChartButton()->click();
    QVERIFY(waitUntil([&] { return relink->linkedChart() == replacement; }));
    relink->saveButton()->click();
    // Polls the engine and not the screen, because the new link has to be stored. While the entry
    // cannot be read the condition is simply false, and the wait goes on.
    QVERIFY(waitUntil([&] {
      const auto stored = storedEntry(QStringLiteral("Gone"));
      return stored && QFileInfo(stored->oxsPath()).canonicalFilePath() == QFileInfo(replacement).canonicalFilePath();
    }));
  }
};

VELMORIN_APP_SUITE_MAIN("pattern_library", PatternLibraryScreenTest)
#include "pattern_library_screen_test.moc"
