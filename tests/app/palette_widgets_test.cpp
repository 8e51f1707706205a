// The palette editing widgets and the palette editor's rules: the code
// field's debounced, newest-only suggestions, the symbol picker, stash badges
// and row texts, the confirmation dialogs, and the editor's pure functions.

#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QTest>
#include <QToolButton>
#include <QtTest>

#include "app/controllers/palette_editor_controller.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/palette_widgets.h"
#include "support/shell_test_support.h"
#include "support/app_suites.h"

#include <memory>

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// A search that records each request and answers when told to.
struct FakeSearch {
  // Keeps the arguments of one call together with the promise behind the future the field was
  // given. A test can therefore look at the arguments later and decide when, and in which order,
  // the searches are answered.
  struct Request {
    QString brand;
    qint64 limit;
    QString query;
    std::shared_ptr<QPromise<QList<BrandCodeInfo>>> promise;
  };
  QList<Request> requests;
  BrandCodeField::Search function() {
    // The returned function captures this, so the FakeSearch has to outlive the field that calls
    // it and must not be moved. The tests declare it before the field, which is destroyed first
    // for that reason.
    return [this](const QString& brand, qint64 limit, const QString& query) {
      // Shared because a QPromise cannot be copied while a Request can. The copy in the list also
      // keeps the promise alive, since destroying an unfinished promise would cancel its future.
      auto promise = std::make_shared<QPromise<QList<BrandCodeInfo>>>();
      promise->start();
      requests.append({brand, limit, query, promise});
      return promise->future();
    };
  }
  // Delivers all the rows as one result, then finishes the future. A request can be answered once:
  // after finish() a further result is ignored.
  static void answer(const Request& request, QList<BrandCodeInfo> rows) {
    request.promise->addResult(rows);
    request.promise->finish();
  }
};

// The colour is fixed because no check here reads it. The last two numbers are the stitch total
// and the marked count in that order, so 3, 2 reads as "2/3 stitches".
PaletteEntry entry(qint64 palindex, QString number, QString name, QString symbol, qint64 total, qint64 marked) {
  return PaletteEntry(palindex, number, name, QStringLiteral("C72B3B"), symbol, total, marked);
}

PaletteInventoryStatus status(bool owned, bool low, bool wishlist, double quantity) {
  return PaletteInventoryStatus(1, owned, low, wishlist, quantity);
}

class PaletteWidgetsTest : public QObject {
  Q_OBJECT

 private slots:
  // Three keystrokes arrive in two calls with no wait between them. onChange has to report each
  // step (3, 31, 310), while the search is held back and goes out once, with the final text.
  void codeFieldSearchesOnceAfterTheLastKeystroke() {
    FakeSearch search;
    BrandCodeField::Settings settings;
    settings.search = search.function();
    QStringList changes;
    settings.onChange = [&](const QString& text) { changes << text; };
    BrandCodeField field(settings);
    field.show();
    QTest::keyClicks(field.edit(), QStringLiteral("31"));
    QTest::keyClicks(field.edit(), QStringLiteral("0"));
    QCOMPARE(search.requests.size(), 0);
    QVERIFY(waitUntil([&] { return search.requests.size() == 1; }, 2000));
    // Waits on after the first request, so that a second one started late by an earlier keystroke
    // would be counted too.
    QTest::qWait(300);
    QCOMPARE(search.requests.size(), 1);
    QCOMPARE(search.requests[0].query, QStringLiteral("310"));
    QCOMPARE(search.requests[0].limit, 8);
    QCOMPARE(search.requests[0].brand, QStringLiteral("DMC"));
    QCOMPARE(changes, (QStringList{"3", "31", "310"}));
    FakeSearch::answer(search.requests[0], {BrandCodeInfo("310", "Black", "000000")});
    QVERIFY(waitUntil([&] { return field.suggestions().size() == 1; }));
  }

  // The first request is answered to give a list to pick from; the second, for "32", is left open.
  // pick(1) takes the second row, 321, and must also make the open request stale, so that 322
  // arriving afterwards does not bring the list back.
  void aPickDropsTheAnswerInFlight() {
    FakeSearch search;
    BrandCodeField::Settings settings;
    settings.search = search.function();
    std::optional<BrandCodeInfo> picked;
    settings.onPick = [&](const BrandCodeInfo& info) { picked = info; };
    BrandCodeField field(settings);
    field.show();
    QTest::keyClicks(field.edit(), QStringLiteral("3"));
    QVERIFY(waitUntil([&] { return search.requests.size() == 1; }, 2000));
    FakeSearch::answer(search.requests[0], {BrandCodeInfo("310", "Black", "000000"), BrandCodeInfo("321", "Red", "C72B3B")});
    QVERIFY(waitUntil([&] { return field.suggestions().size() == 2; }));
    QTest::keyClicks(field.edit(), QStringLiteral("2"));
    QVERIFY(waitUntil([&] { return search.requests.size() == 2; }, 2000));
    field.pick(1);
    QCOMPARE(picked->code(), QStringLiteral("321"));
    QVERIFY(field.suggestions().isEmpty());
    // The field's text is the caller's to change.
    QCOMPARE(field.text(), QStringLiteral("32"));
    FakeSearch::answer(search.requests[1], {BrandCodeInfo("322", "Blue", "5A8FB8")});
    // An absence cannot be polled for, so a fixed wait gives a wrongly accepted answer time to
    // appear.
    QTest::qWait(50);
    QVERIFY(field.suggestions().isEmpty());
  }

  // With an empty text a change of brand must not search at all, not even after a delay. Once
  // there is text, the change searches with the new brand and the text as it stands.
  void anotherBrandSearchesAtOnceOnlyWithText() {
    FakeSearch search;
    BrandCodeField::Settings settings;
    settings.search = search.function();
    BrandCodeField field(settings);
    field.setBrand(QStringLiteral("Anchor"));
    QTest::qWait(300);
    QCOMPARE(search.requests.size(), 0);
    field.setText(QStringLiteral("403"));
    field.setBrand(QStringLiteral("DMC"));
    // Checked without running the event loop, so the request has to start inside setBrand() and
    // not from the typing delay. The count of one also shows that setText() had not sent a search
    // of its own by then.
    QCOMPARE(search.requests.size(), 1);
    QCOMPARE(search.requests[0].brand, QStringLiteral("DMC"));
    QCOMPARE(search.requests[0].query, QStringLiteral("403"));
  }

  void symbolPickerMarksTheSelectedSymbol() {
    QCOMPARE(symbolPickerSymbols().size(), 32);
    QCOMPARE(symbolPickerSymbols()[4], QStringLiteral("\\"));
    QString chosen;
    SymbolPicker picker(QStringLiteral("O"), [&](const QString& s) { chosen = s; });
    QCOMPARE(picker.accessibleName(), QStringLiteral("Symbol picker, 32 options"));
    QCOMPARE(picker.tiles()[1]->accessibleName(), QStringLiteral("Symbol O, selected"));
    QCOMPARE(picker.tiles()[0]->accessibleName(), QStringLiteral("Symbol X"));
    // The picker moves its own mark on a click: the test never hands the chosen symbol back, yet
    // tile 27 is named as selected afterwards.
    picker.tiles()[27]->click();
    QCOMPARE(chosen, QStringLiteral("★"));
    QCOMPARE(picker.tiles()[27]->accessibleName(), QStringLiteral("Symbol ★, selected"));
    // A current symbol that no tile offers must leave every tile unmarked. The callback may be
    // empty here because nothing is clicked.
    SymbolPicker outside(QStringLiteral("Q"), {});
    for (QPushButton* tile : outside.tiles()) QVERIFY(!tile->accessibleName().endsWith(QStringLiteral(", selected")));
    // The selected tile shows its symbol alone (the tick is drawn in a
    // corner), and every symbol has a glyph in the tiles' face.
    QCOMPARE(picker.tiles()[27]->text(), QStringLiteral("★"));
    QCOMPARE(picker.tiles()[11]->text(), QStringLiteral("&&"));  // shown as "&", not as a shortcut marker
    for (QPushButton* tile : picker.tiles()) {
      // Asks the raw face itself about the first full code point, not the first UTF-16 unit. For
      // the "&&" tile that is a plain "&", so the doubling does not disturb the check.
      const QRawFont face = QRawFont::fromFont(tile->font());
      QVERIFY2(face.supportsCharacter(tile->text().toUcs4().front()), qPrintable(tile->text() + face.familyName()));
    }
  }

  void stashBadgesAndQuantities() {
    // Just 1 takes the singular; 0 and 1.5 are plural, and a whole quantity shows no decimals.
    const struct {
      double quantity;
      const char* text;
    } skeins[] = {{1, "1 skein"}, {1.5, "1.5 skeins"}, {0, "0 skeins"}, {3, "3 skeins"}};
    for (const auto& c : skeins) QCOMPARE(skeinText(c.quantity), QString::fromUtf8(c.text));
    // The low stock row has the owned flag set as well, so the low text has to win over "In
    // stash".
    const struct {
      PaletteInventoryStatus status;
      const char* tooltip;
    } badges[] = {
        {status(true, false, false, 2), "In stash · 2 skeins"},
        {status(true, true, false, 0.5), "Low stock · 0.5 skeins left"},
        {status(false, false, true, 0), "On your wishlist (none owned)"},
        {status(false, false, false, 0), "Not in stash — tap row to add"},
    };
    for (const auto& c : badges) QCOMPARE(PaletteStashBadge::tooltipFor(c.status), QString::fromUtf8(c.tooltip));
  }

  void paletteRowTexts() {
    // A total of 0 must give 0% instead of dividing by it. In the next check 2 of 3 is 66.7
    // percent, rounded up to 67, and the empty name takes its separator with it.
    QCOMPARE(PaletteRowTile::subtitleFor(entry(1, "DMC 310", "Black", "X", 0, 0)),
             QStringLiteral("0/0 stitches  ·  0%  ·  Black"));
    QCOMPARE(PaletteRowTile::subtitleFor(entry(1, "DMC 310", "", "X", 3, 2)), QStringLiteral("2/3 stitches  ·  67%"));
    bool toggled = false;
    PaletteRowTile::Options options;
    options.onToggleAll = [&] { toggled = true; };
    options.shortcut = 3;
    // With 4 of 4 marked the button offers the opposite step, "Unmark all". The number is empty,
    // so the label falls back to the palette index, "#1".
    PaletteRowTile complete(entry(1, "", "Black", "X", 4, 4), options);
    QCOMPARE(complete.toggleAllButton()->toolTip(), QStringLiteral("Unmark all"));
    complete.toggleAllButton()->click();
    QVERIFY(toggled);
    auto* number = complete.findChild<QLabel*>(QStringLiteral("paletteRowNumber"));
    QCOMPARE(number->text(), QStringLiteral("#1"));
    QCOMPARE(complete.findChild<QLabel*>(QStringLiteral("paletteRowShortcut"))->toolTip(),
             QStringLiteral("Press 3 while the chart is focused to filter this color"));
    PaletteRowTile partial(entry(1, "DMC 310", "Black", "X", 4, 1), options);
    QCOMPARE(partial.toggleAllButton()->toolTip(), QStringLiteral("Mark all"));
    // Without an onToggleAll callback the tile has no toggle button, so toggleAllButton() can be
    // null.
    PaletteRowTile viewOnly(entry(1, "DMC 310", "Black", "X", 4, 1), {});
    QVERIFY(viewOnly.toggleAllButton() == nullptr);
  }

  void confirmationsAnswerFalseWhenDismissed() {
    QWidget window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    struct Case {
      // Puts the dialogs, which take different arguments, behind one signature so that the loop
      // can open and dismiss them in the same way.
      std::function<void(std::function<void(bool)>)> open;
      QString title;
    };
    const QList<Case> cases = {
        {[&](auto answer) { confirmReplaceSaved(&window, QStringLiteral("rose.oxs"), answer); },
         QStringLiteral("Replace saved progress?")},
        {[&](auto answer) { confirmRemovePhoto(&window, QStringLiteral("IMG_1.jpg"), answer); },
         QStringLiteral("Remove this photo?")},
        {[&](auto answer) { confirmLargeSpan(&window, 30, true, answer); }, QStringLiteral("Unmark 30 cells?")},
    };
    for (const Case& c : cases) {
      std::optional<bool> answer;
      c.open([&](bool yes) { answer = yes; });
      QList<ModalOverlay*> overlays = ModalOverlay::overlaysOf(&window);
      QCOMPARE(overlays.size(), 1);
      QVERIFY(overlays[0]->panel()->findChild<QLabel*>() != nullptr);
      QCOMPARE(overlays[0]->panel()->findChildren<QLabel*>().first()->text(), c.title);
      // A tap on the scrim, outside the dialog.
      QTest::mouseClick(overlays[0], Qt::LeftButton, {}, QPoint(3, 3));
      QVERIFY(waitUntil([&] { return answer.has_value(); }));
      QCOMPARE(*answer, false);
      // The next round expects exactly one overlay, so this one has to be gone before it starts.
      QVERIFY(waitUntil([&] { return ModalOverlay::overlaysOf(&window).isEmpty(); }));
    }
    std::optional<bool> replace;
    confirmReplaceSaved(&window, QStringLiteral("rose.oxs"), [&](bool yes) { replace = yes; });
    // Accepting has to answer within the click itself: the value is compared at once, where the
    // dismissals above are polled for.
    ModalOverlay::overlaysOf(&window)[0]->panel()->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->click();
    QCOMPARE(replace, std::optional<bool>(true));
  }

  void editorRules() {
    const QStringList brands = {"DMC", "Anchor", "Cosmo", "DMC Etoile"};
    QCOMPARE(guessBrandFromPalette({{"cloth", 0}, {"DMC 310", 1}}, brands), QStringLiteral("DMC"));
    // "X 1" names no known brand, and the guess is DMC although the entry after it starts with
    // Anchor.
    QCOMPARE(guessBrandFromPalette({{"X 1", 1}, {"Anchor 403", 2}}, brands), QStringLiteral("DMC"));
    // Both "DMC" and "DMC Etoile" begin this number, and the longer brand must win although the
    // shorter comes first in the list. The next line shows that case counts here, while
    // shouldQueryHandDyed() below accepts "dMc".
    QCOMPARE(detectBrandFromNumber(QStringLiteral("DMC Etoile C310"), brands), std::optional<QString>("DMC Etoile"));
    QCOMPARE(detectBrandFromNumber(QStringLiteral("dmc 310"), brands), std::nullopt);
    QCOMPARE(detectBrandFromNumber(QString(), brands), std::nullopt);
    QCOMPARE(stripBrandPrefix(QStringLiteral("Anchor 403"), QStringLiteral("Anchor")), QStringLiteral("403"));
    QCOMPARE(stripBrandPrefix(QStringLiteral("403"), QStringLiteral("Anchor")), QStringLiteral("403"));
    QCOMPARE(composeBrandCode(QStringLiteral("DMC"), QStringLiteral("  ")), std::nullopt);
    QCOMPARE(composeBrandCode(QStringLiteral("DMC"), QStringLiteral(" 310 ")), std::optional<QString>("DMC 310"));
    QVERIFY(shouldQueryHandDyed(QStringLiteral("dMc"), QStringLiteral("310")));
    QVERIFY(!shouldQueryHandDyed(QStringLiteral("Anchor"), QStringLiteral("310")));
    // The colour is trimmed, loses its "#" and is upper-cased; the empty name falls back to the
    // trimmed code. A colour of five digits, as in "12345" below, is replaced by 888888.
    const InventoryDraft draft = normalizeInventoryDraft(QStringLiteral(" 310 "), QStringLiteral(" #ab12cd "), QString(), false);
    QCOMPARE(draft.colorHex, QStringLiteral("AB12CD"));
    QCOMPARE(draft.name, QStringLiteral("310"));
    QCOMPARE(draft.quantity, 1.0);
    QCOMPARE(normalizeInventoryDraft("1", "12345", "n", true).colorHex, QStringLiteral("888888"));
    // Each character that does not suit the file name becomes its own underscore: the space and
    // the bracket before "v2" give two, the closing bracket one. With nothing before ".oxs", as in
    // the next check, the name is "chart".
    QCOMPARE(rebindSnapshotPath(QStringLiteral("/c/My rose (v2).oxs"), 42, QStringLiteral("/s")),
             QStringLiteral("/s/rebind_undo/My_rose__v2_.42.bak.oxs"));
    QCOMPARE(rebindSnapshotPath(QStringLiteral("/c/.oxs"), 1, QStringLiteral("/s")), QStringLiteral("/s/rebind_undo/chart.1.bak.oxs"));
    QCOMPARE(rebindDoneMessage(1, QStringLiteral("Anchor")), QStringLiteral("Re-matched 1 color to Anchor."));
    QVERIFY(rebindConfirmMessageWithUndo(3, "DMC").startsWith(QStringLiteral("All 3 colors will be re-matched")));
    // No result and -2 both abort. -1 goes ahead with a default RemoveProceed, and 4 goes ahead
    // carrying that number.
    QVERIFY(std::holds_alternative<RemoveAbort>(resolveMergeDialogResult(std::nullopt)));
    QVERIFY(std::holds_alternative<RemoveAbort>(resolveMergeDialogResult(-2)));
    QCOMPARE(std::get<RemoveProceed>(resolveMergeDialogResult(-1)), RemoveProceed{});
    QCOMPARE(std::get<RemoveProceed>(resolveMergeDialogResult(4)), RemoveProceed{4});
    // Without a symbol, the first character after the brand stands in, upper-cased: 3 for "DMC
    // 310", B for "DMC blanc". With no code left it is a middle dot, and a longer symbol is cut to
    // its first character.
    QCOMPARE(displaySymbol(entry(1, "DMC 310", "", "", 1, 0)), QStringLiteral("3"));
    QCOMPARE(displaySymbol(entry(1, "DMC blanc", "", "", 1, 0)), QStringLiteral("B"));
    QCOMPARE(displaySymbol(entry(1, "", "", "", 1, 0)), QStringLiteral("·"));
    QCOMPARE(displaySymbol(entry(1, "DMC ", "", "", 1, 0)), QStringLiteral("·"));
    QCOMPARE(displaySymbol(entry(1, "DMC 310", "", "♥x", 1, 0)), QStringLiteral("♥"));
  }
};

}  // namespace

VELMORIN_APP_SUITE_MAIN("palette_widgets", PaletteWidgetsTest)
#include "palette_widgets_test.moc"
