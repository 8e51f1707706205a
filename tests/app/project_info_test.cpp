// The project information of a chart: the photo helpers (dates, names,
// pictures), the screen against the built engine library (status, tags and
// photos kept in the chart file, photos copied into and deleted only from the
// application's photos folder, bad photos and tags, a chart changed or gone
// behind the screen's back), and the Tools tab's way to it through the
// recents picker.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeZone>
#include <QToolButton>
#include <QtTest>

#include <unistd.h>

#include "app/navigation/app_routes.h"
#include "app/platform/app_folders.h"
#include "app/screens/chart_viewer_actions.h"
#include "app/screens/project_metadata_screen.h"
#include "app/screens/tools_screen.h"
#include "app/services/engine_services.h"
#include "app/theme/theme_controller.h"
#include "app/util/platform_paths.h"
#include "app/util/project_photos.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/recents_picker.h"
#include "app/widgets/router.h"
#include "app/widgets/routes.h"
#include "app/widgets/snack_bar.h"
#include "app_test_support.h"
#include "support/shell_test_support.h"
#include "viewer_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// The clock the screens under test copy photos by.
constexpr qint64 kPhotoClock = 1700000000123456;

RecentFileEntry recent(const QString& path, const QString& name) { return RecentFileEntry(path, name, 0); }

// The open dialog of `context`'s window named `name`, or null.
QWidget* openDialog(const QWidget* context, const QString& name) {
  // Dialogs are told apart by the object name of the overlay's panel. The returned panel still
  // belongs to its overlay, so callers look it up again after it closes instead of keeping the
  // pointer.
  for (ModalOverlay* overlay : ModalOverlay::overlaysOf(context)) {
    if (overlay->panel()->objectName() == name) return overlay->panel();
  }
  return nullptr;
}

// Types `text` into the open dialog's field and presses its button.
bool answerDialog(QWidget* context, const QString& name, const QString& text, const char* button) {
  QWidget* dialog = nullptr;
  // Dialogs may open some time after the click that asks for them, so the lookup is repeated until
  // one turns up or the wait runs out.
  if (!waitUntil([&] { return (dialog = openDialog(context, name)) != nullptr; })) return false;
  // The field is optional here: a dialog without one still gets its button pressed. setText
  // replaces whatever the field held.
  if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("dialogField"))) field->setText(text);
  auto* press = dialog->findChild<QPushButton*>(QLatin1String(button));
  if (press == nullptr) return false;
  press->click();
  // Waiting for the dialog to go keeps the next call with the same name from finding this one and
  // answering it twice.
  return waitUntil([&] { return openDialog(context, name) == nullptr; });
}

// Asks the engine directly, past any screen, so tests can compare what is stored with what is
// shown. A failed read becomes a status no test expects, because result() must not be called on a
// future that holds a failure.
ProjectMetadata engineMetadata(const QString& chart) {
  QFuture<ProjectMetadata> shown = engineServices().project->show(chart);
  if (!waitFor(shown) || failureOf(shown)) return ProjectMetadata(QStringLiteral("<unreadable>"), {}, {}, 0, 0);
  return shown.result();
}

// Hidden and System are included so that dot files and broken links count too: a leftover from a
// refused photo would show up in the list. The names come sorted, which lets tests compare against
// a fixed order.
QStringList photoFiles(const QString& base) {
  return QDir(projectPhotosDir(base)).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// The format is passed explicitly, so the content is PNG whatever the suffix of the path says.
bool writePng(const QString& path) {
  QImage image(6, 4, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  return image.save(path, "PNG");
}

// The top-level page of type T shown now, or null.
template <class T>
T* shownPage() {
  // Searches the whole application, because pages opened by a route are windows of their own. The
  // first visible match wins, so a test closes its page and waits for null here before it opens
  // the next.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* page = qobject_cast<T*>(widget); page != nullptr && page->isVisible()) return page;
  }
  return nullptr;
}

// A shown project info screen that picks `picked` for a photo, loaded.
struct InfoScreen {
  // Read by the screen's picker callback at the moment it is called, so it can change between
  // photos. Empty stands for a picker that was cancelled.
  std::optional<QString> picked;
  std::unique_ptr<ProjectMetadataScreen> screen;

  explicit InfoScreen(const QString& chart) {
    // The picker callback captures this, so an InfoScreen has to stay where it was constructed;
    // moving it would leave the callback pointing at the old object. The clock gives the same
    // microsecond on each call, which forces photo names to collide.
    screen = std::make_unique<ProjectMetadataScreen>(
        chart, engineServices(), [this](QWidget*) { return picked; }, [] { return kPhotoClock; });
    screen->resize(760, 900);
    screen->show();
  }
  bool settled() const {
    // Changes run asynchronously, so the state is only worth checking once busy() has dropped. A
    // load or change that failed settles as well: true means finished, not succeeded.
    return QTest::qWaitForWindowExposed(screen.get()) && waitUntil([&] { return !screen->state().busy(); }, 20000);
  }
  // Reads the chips on screen, not the chart file; engineMetadata gives the stored side.
  QStringList tags() const {
    QStringList out;
    for (const auto& chip : screen->tagChips()) out.append(chip.tag);
    return out;
  }
  // True means the dialog was answered and the screen came to rest, not that a tag was added.
  // Tests rely on this for duplicates and for texts with nothing left to add, and check tags()
  // afterwards.
  bool addTag(const QString& text) {
    screen->addTagButton()->click();
    return answerDialog(screen.get(), QStringLiteral("addTagDialog"), text, "dialogConfirm") && settled();
  }
  // Picks `path` and answers the caption dialog with `button`.
  bool addPhoto(const QString& path, const QString& caption, const char* button = "dialogConfirm") {
    // Must be set before the click, since the click is what leads to the picker callback.
    picked = path;
    screen->addPhotoButton()->click();
    // With "dialogDecline" the photo is still added, only without its caption. As with addTag,
    // true does not say that the photo was accepted.
    return answerDialog(screen.get(), QStringLiteral("captionDialog"), caption, button) && settled();
  }
  bool removePhoto(int row) {
    // Rows move up after a removal, so calling this with row 0 repeatedly works through the photos
    // in order.
    screen->photoRows().at(row).remove->click();
    QWidget* dialog = nullptr;
    if (!waitUntil([&] { return (dialog = openDialog(screen.get(), QStringLiteral("confirmRemovePhoto"))) != nullptr; }))
      return false;
    dialog->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->click();
    return settled();
  }
  QString snack() const { return currentSnackBarText(screen.get()); }
};

// Qt Test runs the private slots in the order they are declared, with initTestCase first. The
// chart has 4 x 3 = 12 cells and its function gives 0 for the corner (0,0) alone, which is why the
// tests expect 11 stitches. The slots share one test bed and one photos folder, so files left by
// one slot are seen by the next.
class ProjectInfoTest : public QObject {
  Q_OBJECT
  ViewerTestBed m_bed{ViewerChart{4, 3, 2, QStringLiteral("Wreath"), QStringLiteral("project info test"),
                                  [](int x, int y) { return x == 0 && y == 0 ? 0 : 1 + (x % 2); }}};
  // The application's support folder inside the test bed; projectPhotosDir() derives the photos
  // folder from it. Set once in initTestCase.
  QString m_base;

  void screenshot(QWidget* widget, const QString& name) const {
    // Pictures are written only when the variable names a folder, so an ordinary run leaves none
    // behind. The whole window is grabbed even if a child widget is passed.
    const QString folder = qEnvironmentVariable("VELMORIN_SCREENSHOT_DIR");
    if (!folder.isEmpty()) widget->window()->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
  }

 private slots:
  void initTestCase() {
    registerAppRoutes();
    applyThemeToApplication(velmorinLightTheme());
    // Has to come before applicationSupportDir() is asked below, so that photos are copied into
    // the test bed and not into the data folder of whoever runs the tests.
    qputenv("XDG_DATA_HOME", m_bed.path(QStringLiteral("support")).toUtf8());
    QVERIFY(m_bed.start());
    m_base = applicationSupportDir();
    QVERIFY(!m_base.isEmpty());
  }

  // --- Photo helpers --------------------------------------------------------

  void photoDatesShowTheLocalDay() {
    // Built from local noon so that the expected day holds in any time zone. At UTC+13, for
    // instance, the text reads 2024-03-06T23:00:00Z and must still show as 2024-03-07.
    const QString localNoon = QDateTime(QDate(2024, 3, 7), QTime(12, 0)).toUTC().toString(Qt::ISODate);
    const qint64 noonSeconds = QDateTime(QDate(2021, 11, 2), QTime(12, 0)).toSecsSinceEpoch();
    struct Case {
      QString text;
      QString shown;
    };
    // Text that is recognised as a date is trimmed and reduced to its day; anything else comes
    // back exactly as written, blanks included. That covers an impossible month, a non-number
    // after the @ and a count of seconds too large for a date.
    const QList<Case> cases = {
        {localNoon, QStringLiteral("2024-03-07")},
        {QStringLiteral("2024-03-07T12:00:00"), QStringLiteral("2024-03-07")},
        {QStringLiteral("  2024-03-07  "), QStringLiteral("2024-03-07")},
        {QStringLiteral("2024-03-07T12:00:00.123456Z"),
         QDateTime(QDate(2024, 3, 7), QTime(12, 0), Qt::UTC).toLocalTime().date().toString(Qt::ISODate)},
        {QStringLiteral("@") + QString::number(noonSeconds), QStringLiteral("2021-11-02")},
        {QStringLiteral("@999999999999999"), QStringLiteral("@999999999999999")},
        {QStringLiteral("@12x"), QStringLiteral("@12x")},
        {QStringLiteral("last Tuesday"), QStringLiteral("last Tuesday")},
        {QStringLiteral("2024-13-40"), QStringLiteral("2024-13-40")},
        {QStringLiteral("   "), QStringLiteral("   ")},
        {QString(), QString()},
    };
    for (const Case& c : cases) QCOMPARE(formatPhotoDate(c.text), c.shown);
  }

  void takenAtTextsAreUtcWithMicrosecondsWhenThereAreAny() {
    // 1700000000123456 microseconds split into 1700000000 seconds, which is 22:13:20 on 14
    // November 2023, and a rest of 123456. When the rest ends in 000, as in 123000, three digits
    // are enough, and zero still prints its .000.
    QCOMPARE(photoTakenAtText(1700000000123456), QStringLiteral("2023-11-14T22:13:20.123456Z"));
    QCOMPARE(photoTakenAtText(1700000000123000), QStringLiteral("2023-11-14T22:13:20.123Z"));
    QCOMPARE(photoTakenAtText(0), QStringLiteral("1970-01-01T00:00:00.000Z"));
  }

  void picturesAreKnownByTheirFirstBytes() {
    struct Case {
      QByteArray head;
      bool picture;
    };
    // Lengths are given where a header holds zero bytes, because a plain literal would end at the
    // first one. "\x18" is kept apart from "ftyp" since the f would otherwise be read as a further
    // hex digit. RIFF and ftyp alone do not decide: WEBP passes and WAVE fails, heic and avif pass
    // and isom fails. "BM" needs more bytes behind it.
    const QList<Case> cases = {
        {QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), true},
        {QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), true},
        {"GIF89a....", true},
        {QByteArray("BM") + QByteArray(20, '\0'), true},
        {QByteArray("II*\0", 4), true},
        {QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), true},
        {QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0", 16), true},
        {QByteArray("\0\0\0\x18" "ftypavif\0\0\0\0", 16), true},
        {QByteArray("\0\0\0\x18" "ftypisom\0\0\0\0", 16), false},
        {QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16), false},
        {"%PDF-1.7", false},
        {"<chart>", false},
        {"\xEF\xBB\xBF", false},
        {"", false},
        {"BM", false},
    };
    // The header is printed in hex on failure, as most of these bytes cannot be shown as text.
    for (const Case& c : cases) QVERIFY2(isPictureHeader(c.head) == c.picture, c.head.toHex().constData());
  }

  void onlyOxsChartsAreProjectCandidates() {
    // Only the suffix of the path counts, in any capitals. A file merely called "oxs" has no
    // suffix and drops out, while an entry with an empty name stays. The order of the recents is
    // kept.
    const QList<RecentFileEntry> recents = {
        recent("/charts/rose.oxs", "Rose"),     recent("/charts/pattern.pdf", "Pattern"),
        recent("/charts/WREATH.OXS", "Wreath"), recent("/pics/chart.png", "Chart picture"),
        recent("/charts/oxs", "No extension"),  recent("/charts/mixed.OxS", ""),
    };
    QStringList kept;
    for (const RecentFileEntry& entry : projectInfoCandidates(recents)) kept.append(entry.path());
    QCOMPARE(kept, QStringList({"/charts/rose.oxs", "/charts/WREATH.OXS", "/charts/mixed.OxS"}));
  }

  // --- The screen -----------------------------------------------------------

  void statusTagsAndPhotosRoundTripThroughTheChartFile() {
    const QString chart = m_bed.newChart();
    // Cell (1,0) is the first cell that carries a stitch, as (0,0) is empty; marking it makes the
    // progress 1 of 11.
    QVERIFY(waitFor(engineServices().chart->setStitchMarked(StitchMark{CellRef{chart, Cell{1, 0}}, true})));
    const QString picked = m_bed.path(QStringLiteral("first-day.png"));
    QVERIFY(writePng(picked));
    {
      InfoScreen info(chart);
      QVERIFY(info.settled());
      QCOMPARE(info.screen->progressLine()->text(), QStringLiteral("1 of 11 stitches (9.1%)"));
      // The bar counts in tenths of a percent: 1 / 11 is 9.09 percent, shown as 9.1 in the text
      // and as 91 here.
      QCOMPARE(info.screen->progressBar()->value(), 91);
      for (QPushButton* chip : info.screen->statusChips()) QVERIFY(!chip->isChecked());
      QVERIFY(info.screen->noTagsLine()->isVisible());
      QVERIFY(info.screen->noPhotosLine()->isVisible());
      screenshot(info.screen.get(), QStringLiteral("project-info-empty"));

      info.screen->statusChips()[3]->click();  // paused
      QVERIFY(info.settled());
      QVERIFY(info.screen->statusChips()[3]->isChecked());
      // The chip alone would only prove what the screen believes; this reads the status back
      // through the engine.
      QCOMPARE(engineMetadata(chart).status(), QStringLiteral("paused"));

      // One tag, commas included; the same text again adds nothing, other capitals do.
      QVERIFY(info.addTag(QStringLiteral("  christmas, gift ")));
      QVERIFY(info.addTag(QStringLiteral("christmas, gift")));
      QVERIFY(info.addTag(QStringLiteral("Sampler")));
      QVERIFY(info.addTag(QStringLiteral("sampler")));
      // The spaces around the first tag are gone and its comma has not split it in two.
      QCOMPARE(info.tags(), QStringList({"christmas, gift", "Sampler", "sampler"}));
      info.screen->tagChips()[2].remove->click();
      QVERIFY(info.settled());
      QCOMPARE(info.tags(), QStringList({"christmas, gift", "Sampler"}));

      // The same picture twice: two copies, the second a microsecond later.
      QVERIFY(info.addPhoto(picked, QStringLiteral("first day")));
      QVERIFY(info.addPhoto(picked, QString(), "dialogDecline"));
      // Copies are named after the clock, and as the clock stands still the second finds its name
      // taken and moves on by one. The exact list also requires an empty photos folder, so no
      // earlier slot may copy photos into it.
      QCOMPARE(photoFiles(m_base), QStringList({"1700000000123456.png", "1700000000123457.png"}));
      QCOMPARE(info.screen->photoRows().size(), 2);
      // Worked out with the helpers instead of written down, because 22:13 UTC already falls on 15
      // November in zones far enough east.
      const QString day = formatPhotoDate(photoTakenAtText(kPhotoClock));
      QCOMPARE(info.screen->photoRows()[0].title, QStringLiteral("1700000000123456.png"));
      QCOMPARE(info.screen->photoRows()[0].subtitle, QStringLiteral("first day  \u00B7  ") + day);
      QCOMPARE(info.screen->photoRows()[1].subtitle, day);
      QVERIFY(info.screen->photoRows()[0].remove->width() >= 44);
      // The photo is copied, not moved: the picked file has to survive.
      QVERIFY(QFileInfo::exists(picked));
      screenshot(info.screen.get(), QStringLiteral("project-info-filled"));
    }
    // A new screen reads it all back from the chart file.
    InfoScreen again(chart);
    QVERIFY(again.settled());
    QVERIFY(again.screen->statusChips()[3]->isChecked());
    QCOMPARE(again.tags(), QStringList({"christmas, gift", "Sampler"}));
    QCOMPARE(again.screen->photoRows().size(), 2);
    // Both paths are made canonical so that a link somewhere above the test folder cannot make
    // equal files look different.
    QCOMPARE(QFileInfo(again.screen->photoRows()[0].path).canonicalFilePath(),
             QFileInfo(projectPhotosDir(m_base) + QStringLiteral("/1700000000123456.png")).canonicalFilePath());
    QVERIFY(readAll(chart).contains("first day"));

    // Dismissing the caption dialog adds and copies nothing.
    const QStringList before = photoFiles(m_base);
    again.picked = picked;
    again.screen->addPhotoButton()->click();
    QWidget* dialog = nullptr;
    QVERIFY(waitUntil([&] { return (dialog = openDialog(again.screen.get(), QStringLiteral("captionDialog"))) != nullptr; }));
    // Dismissing differs from "dialogDecline", which adds the photo without a caption: here the
    // whole addition is called off.
    ModalOverlay::of(dialog)->dismiss();
    QVERIFY(again.settled());
    QCOMPARE(photoFiles(m_base), before);
    QCOMPARE(engineMetadata(chart).photos().size(), 2);
  }

  void removingAPhotoDeletesOnlyTheApplicationsOwnCopy() {
    const QString chart = m_bed.newChart();
    const QString mine = m_bed.path(QStringLiteral("mine.png"));
    const QString linked = m_bed.path(QStringLiteral("linked-by-user.png"));
    QVERIFY(writePng(mine));
    QVERIFY(writePng(linked));
    // Photos the user attached from elsewhere: directly and through a link
    // inside the photos folder that leads out of it.
    QVERIFY(QDir().mkpath(projectPhotosDir(m_base)));
    const QString leadingOut = projectPhotosDir(m_base) + QStringLiteral("/leads-out.png");
    // Creates leads-out.png as a link to the user's file. Its path lies in the photos folder but
    // its target does not, so a check of the path's beginning alone would take it for the
    // application's own copy.
    QVERIFY(QFile::link(linked, leadingOut));
    ProjectService* project = engineServices().project;
    for (const QString& photo : {linked, leadingOut}) {
      // Attached through the engine, which bypasses the screen's copying: the chart then refers to
      // these paths themselves.
      QVERIFY(waitFor(project->addPhoto(PhotoAttachment{chart, photo, QString(), QStringLiteral("@0")})));
    }

    InfoScreen info(chart);
    QVERIFY(info.settled());
    QVERIFY(info.addPhoto(mine, QStringLiteral("mine")));
    QCOMPARE(info.screen->photoRows().size(), 3);
    // Rows follow the order of attaching, so the two photos added above are rows 0 and 1 and the
    // screen's own copy is row 2.
    const QString copy = info.screen->photoRows()[2].path;
    QVERIFY(QFileInfo::exists(copy));

    QVERIFY(info.removePhoto(0));  // the user's own photo: unlinked only
    QVERIFY(info.removePhoto(0));  // the link inside the folder: neither it nor its target goes
    QVERIFY(QFileInfo::exists(linked));
    QVERIFY(QFileInfo(leadingOut).isSymLink());
    QCOMPARE(info.screen->photoRows().size(), 1);
    QVERIFY(info.removePhoto(0));  // the application's copy: deleted
    // Waits for the file separately, so the test does not depend on the copy being deleted before
    // the screen settles.
    QVERIFY(waitUntil([&] { return !QFileInfo::exists(copy); }));
    QVERIFY(info.screen->photoRows().isEmpty());
    QVERIFY(engineMetadata(chart).photos().isEmpty());
    QVERIFY(QFileInfo::exists(mine));
    // Removes the link, not its target, so that it does not stay behind in the photos folder the
    // other slots use.
    QFile::remove(leadingOut);
  }

  void badPhotosAreRefusedWithoutLosingAnything() {
    const QString chart = m_bed.newChart();
    const QString good = m_bed.path(QStringLiteral("good.png"));
    QVERIFY(writePng(good));
    InfoScreen info(chart);
    QVERIFY(info.settled());
    // One tag and one good photo go in first, so that a refusal that damaged the stored details
    // would be noticed below.
    QVERIFY(info.addTag(QStringLiteral("keep me")));
    QVERIFY(info.addPhoto(good, QStringLiteral("kept")));
    // Taken after the good photo was copied; each refused photo must leave the folder exactly like
    // this, with no partial copy.
    const QStringList copies = photoFiles(m_base);

    // The suffix promises a picture and the content is plain text, so this one can only be refused
    // by looking into the file.
    const QString text = m_bed.path(QStringLiteral("notes.jpg"));
    {
      QFile file(text);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("these are my notes, not a picture\n");
    }
    // 200 MB that start like a PNG: sparse, so it takes no room on disk.
    const QString huge = m_bed.path(QStringLiteral("huge.png"));
    {
      QFile file(huge);
      QVERIFY(file.open(QIODevice::WriteOnly));
      // These eight bytes are the complete PNG signature, so the header check passes and the size
      // has to be what gets the file refused.
      file.write("\x89PNG\r\n\x1a\n", 8);
      QVERIFY(file.resize(qint64(200) * 1000 * 1000));
    }
    // The link itself exists but its target was never created, so opening it fails.
    const QString dangling = m_bed.path(QStringLiteral("dangling.png"));
    QVERIFY(QFile::link(m_bed.path(QStringLiteral("gone.png")), dangling));
    const QString folder = m_bed.path(QStringLiteral("a-folder.png"));
    QVERIFY(QDir().mkpath(folder));

    for (const QString& bad : {text, huge, dangling, folder}) {
      // All four refusals show the same words, so the previous message has to go first or the wait
      // below would accept it for the next file.
      hideSnackBars(info.screen.get());
      // addPhoto succeeds here although the photo is refused: the caption dialog still opens and
      // is answered, and the refusal arrives as a snack bar.
      QVERIFY2(info.addPhoto(bad, QStringLiteral("bad")), qPrintable(bad));
      QVERIFY2(waitUntil([&] { return info.snack() == QStringLiteral("Could not add this photo. Try choosing it again."); }),
               qPrintable(bad));
      QCOMPARE(photoFiles(m_base), copies);
    }
    QFile::remove(huge);
    QCOMPARE(info.tags(), QStringList({"keep me"}));
    QCOMPARE(info.screen->photoRows().size(), 1);
    const ProjectMetadata stored = engineMetadata(chart);
    QCOMPARE(stored.tags().list(), QStringList({"keep me"}));
    QCOMPARE(stored.photos().size(), 1);
  }

  void longTagsAndControlCharactersKeepTheChartReadable() {
    const QString chart = m_bed.newChart();
    InfoScreen info(chart);
    QVERIFY(info.settled());
    QVERIFY(info.addTag(QStringLiteral("gift")));
    const QString longTag = QString(10000, QLatin1Char('x'));
    QVERIFY(info.addTag(longTag));
    // The literal is split because b and e are hex digits and would be swallowed by the escapes
    // before them. Each control character, tab and line break included, turns into one space,
    // giving "a b c d e".
    QVERIFY(info.addTag(QStringLiteral("a\x01" "b\tc\nd\x7F" "e")));
    QVERIFY(info.addTag(QStringLiteral("\x02\x03")));  // nothing left to add
    const QStringList expected = {"gift", longTag, "a b c d e"};
    QCOMPARE(info.tags(), expected);
    QCOMPARE(engineMetadata(chart).tags().list(), expected);
    QVERIFY(readAll(chart).contains("a b c d e"));
    // The long tag is cut on screen: the page does not grow wider than its window.
    auto* scroll = info.screen->content()->findChild<QScrollArea*>();
    QScrollArea* area = scroll != nullptr ? scroll : qobject_cast<QScrollArea*>(info.screen->content());
    QVERIFY(area != nullptr);
    QVERIFY(area->widget()->width() <= info.screen->width());
    screenshot(info.screen.get(), QStringLiteral("project-info-long-tag"));
    // Shortening is for display only: the chip still has to remove the full text of 10000
    // characters.
    info.screen->tagChips()[1].remove->click();
    QVERIFY(info.settled());
    QCOMPARE(info.tags(), QStringList({"gift", "a b c d e"}));
  }

  void aChartChangedBehindTheScreenKeepsEveryTagAndPhoto() {
    const QString chart = m_bed.newChart();
    const QString photo = m_bed.path(QStringLiteral("changed.png"));
    QVERIFY(writePng(photo));
    InfoScreen info(chart);
    QVERIFY(info.settled());
    QVERIFY(info.addTag(QStringLiteral("mine")));

    // Another window adds a tag and a photo meanwhile: the next change keeps both.
    ProjectService* project = engineServices().project;
    QVERIFY(waitFor(project->addTags(chart, {QStringLiteral("from elsewhere")})));
    QVERIFY(waitFor(project->addPhoto(PhotoAttachment{chart, photo, QStringLiteral("elsewhere"), QStringLiteral("@0")})));
    // The screen has not heard of the other additions yet and still shows its own last state. The
    // next change brings them in, with the tag from elsewhere placed before the new one.
    QCOMPARE(info.tags(), QStringList({"mine"}));
    QVERIFY(info.addTag(QStringLiteral("second")));
    QCOMPARE(info.tags(), QStringList({"mine", "from elsewhere", "second"}));
    QCOMPARE(info.screen->photoRows().size(), 1);

    // The chart replaced by something that is no chart: every change says so,
    // the details stay on screen, and the file is left as it is.
    const QByteArray original = readAll(chart);
    {
      QFile file(chart);
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write("this is no longer a chart");
    }
    struct Failing {
      std::function<void()> act;
      QString message;
    };
    // The actions are stored and run later in the loop, one at a time. Since each must fail and
    // leave the details on screen, index 0 stays valid for the tag and the photo in turn.
    const QList<Failing> failing = {
        {[&] { info.screen->statusChips()[2]->click(); }, QStringLiteral("Could not save the project status. Try again.")},
        {[&] { info.addTag(QStringLiteral("lost?")); }, QStringLiteral("Could not add this tag. Try again.")},
        {[&] { info.screen->tagChips()[0].remove->click(); }, QStringLiteral("Could not remove this tag. Try again.")},
        {[&] { info.removePhoto(0); }, QStringLiteral("Could not remove this photo. Try again.")},
    };
    for (const Failing& f : failing) {
      // Clears the earlier message so that the wait below can only be met by the one from this
      // action.
      hideSnackBars(info.screen.get());
      f.act();
      QVERIFY2(waitUntil([&] { return info.snack() == f.message; }, 20000), qPrintable(f.message));
      QVERIFY(info.settled());
      QCOMPARE(info.tags(), QStringList({"mine", "from elsewhere", "second"}));
      QCOMPARE(info.screen->photoRows().size(), 1);
      QVERIFY(info.screen->content()->isVisible());
    }
    // A failed change must not write to the file, not even to turn it back into a chart, because
    // the content belongs to someone else by now.
    QCOMPARE(readAll(chart), QByteArray("this is no longer a chart"));
    QVERIFY(QFileInfo::exists(photo));

    // Put back, Retry-free: the next change works on the restored chart.
    {
      QFile file(chart);
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(original);
    }
    QVERIFY(info.addTag(QStringLiteral("after")));
    QCOMPARE(info.tags(), QStringList({"mine", "from elsewhere", "second", "after"}));
  }

  void aChartThatCannotBeReadShowsRetry() {
    // Nothing exists at this path yet, so the first load has to fail.
    const QString chart = m_bed.path(QStringLiteral("not-yet.oxs"));
    InfoScreen info(chart);
    QVERIFY(info.settled());
    QVERIFY(info.screen->errorState()->isVisible());
    QCOMPARE(info.screen->errorLine()->text(),
             QStringLiteral("Could not load this project\u2019s details. Choose Retry to try again."));
    screenshot(info.screen.get(), QStringLiteral("project-info-error"));
    // The chart appears at the path the screen already holds, so Retry can succeed without
    // building a new screen.
    QVERIFY(QFile::copy(m_bed.newChart(), chart));
    info.screen->retryButton()->click();
    QVERIFY(info.settled());
    QVERIFY(info.screen->content()->isVisible());
    QCOMPARE(info.screen->progressLine()->text(), QStringLiteral("0 of 11 stitches (0.0%)"));
  }

  // --- The Tools tab and the viewer -----------------------------------------

  void projectInfoFromTheToolsTabOffersOnlyOxsCharts() {
    const QString chart = m_bed.newChart();
    const QString upper = m_bed.path(QStringLiteral("UPPER.OXS"));
    QVERIFY(QFile::copy(m_bed.newChart(), upper));
    const QString pdf = m_bed.path(QStringLiteral("pattern.pdf"));
    const QString png = m_bed.path(QStringLiteral("chart.png"));
    QVERIFY(writePng(png));
    {
      QFile file(pdf);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("%PDF-1.4\n");
    }
    LibraryService* library = engineServices().library;
    // The recents belong to the shared library service, so entries from elsewhere would upset the
    // counts below.
    QVERIFY(waitFor(library->clearRecents()));
    // Pushed oldest first, so the recents read png, upper, pdf, chart. With the two that are not
    // charts filtered out, entry 0 is UPPER and entry 1 is the new chart.
    for (const QString& path : {chart, pdf, upper, png}) QVERIFY(waitFor(library->pushRecent(path)));

    int browsed = 0;
    std::optional<QString> browseAnswer;
    // Stands in for the file dialog: it counts its calls and returns browseAnswer, which stays
    // empty, meaning cancelled, until the last part of the test.
    ToolsScreen tools(library, [&](QWidget*) {
      ++browsed;
      return browseAnswer;
    });
    tools.resize(800, 600);
    tools.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tools));
    QVERIFY(tools.toolCards()[1]->isEnabled());

    // Refreshed by each openPicker call. After a dismissal or a choice the old pointer must not be
    // used again.
    RecentsPicker* picker = nullptr;
    const auto openPicker = [&] {
      tools.toolCards()[1]->click();
      return waitUntil([&] { return (picker = ModalOverlay::openPanel<RecentsPicker>(&tools)) != nullptr; });
    };
    QVERIFY(openPicker());
    QCOMPARE(picker->entryButtons().size(), 2);  // most recent first
    QCOMPARE(picker->entryButtons()[0]->accessibleName(), QStringLiteral("UPPER"));
    QCOMPARE(picker->findChild<QLabel*>(QStringLiteral("recentsTitle"))->text(), QStringLiteral("Which project?"));
    screenshot(&tools, QStringLiteral("tools-recents-picker"));

    // Dismissed: nothing happens.
    ModalOverlay::of(picker)->dismiss();
    QVERIFY(waitUntil([&] { return ModalOverlay::openPanel<RecentsPicker>(&tools) == nullptr; }));
    // Absence cannot be waited for, so this gives a page or file dialog opened by mistake a moment
    // to show before the checks.
    QTest::qWait(50);
    QCOMPARE(browsed, 0);
    QVERIFY(shownPage<ProjectMetadataScreen>() == nullptr);

    // Browse, cancelled: the tab stays as it was.
    QVERIFY(openPicker());
    picker->browseButton()->click();
    QVERIFY(waitUntil([&] { return browsed == 1; }));
    QVERIFY(shownPage<ProjectMetadataScreen>() == nullptr);

    // A recent chart opens its project information.
    QVERIFY(openPicker());
    picker->entryButtons()[1]->click();
    ProjectMetadataScreen* page = nullptr;
    QVERIFY(waitUntil([&] { return (page = shownPage<ProjectMetadataScreen>()) != nullptr; }));
    QCOMPARE(page->state().chartPath(), chart);
    closePage(page);
    QVERIFY(waitUntil([&] { return shownPage<ProjectMetadataScreen>() == nullptr; }));

    // Without recent charts the file dialog comes at once; its chart opens.
    QVERIFY(waitFor(library->clearRecents()));
    // With only a PDF left there are recents but no candidates, so the picker must be skipped just
    // as with an empty list.
    QVERIFY(waitFor(library->pushRecent(pdf)));
    browseAnswer = upper;
    tools.toolCards()[1]->click();
    QVERIFY(waitUntil([&] { return (page = shownPage<ProjectMetadataScreen>()) != nullptr; }));
    // One call from the cancelled browse and one from this click; choosing a recent chart must not
    // have asked for a file.
    QCOMPARE(browsed, 2);
    QCOMPARE(page->state().chartPath(), upper);
    QVERIFY(ModalOverlay::openPanel<RecentsPicker>(&tools) == nullptr);
    closePage(page);
    QVERIFY(waitUntil([&] { return shownPage<ProjectMetadataScreen>() == nullptr; }));
    QVERIFY(waitFor(library->clearRecents()));
  }

  void theViewerOffersProjectInfo() {
    // Holds because initTestCase registered the application's routes; without them the viewer
    // could not lead to this page.
    QVERIFY(Router::canOpen<ProjectInfoRoute>());
    const QString chart = m_bed.newChart();
    auto viewer = openViewer(chart);
    QVERIFY(waitUntil([&] { return settled(*viewer); }, 20000));
    QAction* entry = viewer->actions()->action(ViewerMenuAction::projectInfo);
    // The entry is waited for because triggering a disabled action does nothing.
    QVERIFY(waitUntil([&] { return entry->isEnabled(); }));
    entry->trigger();
    ProjectMetadataScreen* page = nullptr;
    QVERIFY(waitUntil([&] { return (page = shownPage<ProjectMetadataScreen>()) != nullptr; }, 10000));
    // The page becomes visible while it may still be loading, so its text is only read after
    // busy() ends.
    QVERIFY(waitUntil([&] { return !page->state().busy(); }, 20000));
    QCOMPARE(page->progressLine()->text(), QStringLiteral("0 of 11 stitches (0.0%)"));
    QCOMPARE(page->state().chartPath(), chart);
    closePage(page);
    QVERIFY(waitUntil([&] { return shownPage<ProjectMetadataScreen>() == nullptr; }));
  }
};

}  // namespace

VELMORIN_APP_SUITE_MAIN("project_info", ProjectInfoTest)
#include "project_info_test.moc"
