// The portable chart screen's palette panel: the Remaining filter and the
// number keys, row titles, choosing the working colour, adding and editing
// thread colours through the palette dialog, the swatch symbols' contrast and
// the stitch names.

#include <QLabel>
#include <QListWidget>
#include <QtTest>

#include "app/documents/portable_tools.h"
#include "app/widgets/form_field.h"
#include "app/widgets/portable_chart_palette.h"
#include "app/widgets/portable_chart_view.h"
#include "portable_screen_support.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// Three threads: black all completed, red half done, blue unused.
QByteArray threeThreadChart() {
  // Black has both of its stitches marked, red one of two, and blue has no stitch at all; the
  // Remaining test needs one thread in each of these states. The indexes run 1 to 3 without a gap,
  // which is why the test that adds a colour expects index 4.
  return chartText(6, 4,
                   R"(<fullstitches><stitch x="0" y="0" palindex="1" marked="1"/><stitch x="1" y="0" palindex="1" marked="1"/>)"
                   R"(<stitch x="0" y="1" palindex="2" marked="1"/><stitch x="1" y="1" palindex="2"/></fullstitches>)",
                   R"(<palette_item index="0" number="cloth" name="Cloth" color="FFFFFF"/>)"
                   R"(<palette_item index="1" number="DMC 310" name="Black" color="000000" symbol="X"/>)"
                   R"(<palette_item index="2" number="DMC 666" name="Red" color="E31D42" symbol="O"/>)"
                   R"(<palette_item index="3" number="DMC 820" name="Blue" color="0E2C6E" symbol="#"/>)");
}

// Walks the list by count and reads item texts without asking whether a row is hidden, so a
// filtered thread has to be missing from the list itself for the comparisons to hold.
QStringList rowTitles(PortableChartScreen* screen) {
  QStringList titles;
  for (int i = 0; i < screen->paletteList()->count(); ++i) titles << screen->paletteList()->item(i)->text();
  return titles;
}

// Gives null when the dialog has no field of that object name. The callers use the result at once,
// so the dialog has to be open and the name has to match.
FormField* paletteField(QFrame* dialog, const char* name) { return dialog->findChild<FormField*>(QLatin1String(name)); }

// Replaces the number, colour and symbol but leaves the thread name as the dialog filled it; a
// test that changes the name sets "paletteName" itself.
void fillPaletteDialog(QFrame* dialog, const QString& number, const QString& colour, const QString& symbol) {
  paletteField(dialog, "paletteNumber")->setText(number);
  paletteField(dialog, "paletteColor")->setText(colour);
  paletteField(dialog, "paletteSymbol")->setText(symbol);
}

}  // namespace

// Tests that change the chart end by waiting until the state is no longer saving, so that the
// write is over before the fixture leaves scope. Keep that wait last in a new editing test.
class PortableChartPaletteTest : public QObject {
  Q_OBJECT

 private slots:
  // The greys fix where the choice flips: A0A0A0 still takes white and B0B0B0 already takes black.
  // Pure green counts as light while pure red and blue count as dark, so the channels do not weigh
  // the same.
  void contrastPicksBlackOnLightSwatches_data() {
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("symbol");
    for (const char* light : {"FFFFFF", "00FF00", "B0B0B0"}) QTest::newRow(light) << QString::fromLatin1(light) << "black";
    for (const char* dark : {"000000", "FF0000", "0000FF", "A0A0A0"}) QTest::newRow(dark) << QString::fromLatin1(dark) << "white";
  }
  // The result is a colour word, "black" or "white", despite the name. The printed copy uses a
  // different rule: there the darker grey 777777 already gets black.
  void contrastPicksBlackOnLightSwatches() {
    QFETCH(QString, hex);
    QFETCH(QString, symbol);
    QCOMPARE(portableContrastHex(hex), symbol);
  }

  // One mark for each case of the naming: a full stitch, four part stitches, a back stitch and six
  // ornaments, which makes twelve names.
  void stitchNamesFollowKindAndAttributes() {
    const QByteArray oxs = chartText(
        4, 4,
        R"(<fullstitches><stitch x="0" y="0" palindex="1"/></fullstitches>)"
        R"(<partstitches><partstitch x="1" y="0" palindex1="1" palindex2="0"/><partstitch x="1" y="1" palindex1="1" palindex2="0" direction="2"/>)"
        R"(<partstitch x="1" y="2" palindex1="1" palindex2="0" direction="3"/><partstitch x="1" y="3" palindex1="1" palindex2="0" direction="x"/></partstitches>)"
        R"(<backstitches><backstitch x1="0" y1="0" x2="1" y2="1" palindex="1"/></backstitches>)"
        R"(<ornaments_inc_knots_and_beads><object x1="2" y1="0" palindex="1" objecttype="quarter"/>)"
        R"(<object x1="2" y1="1" palindex="1" objecttype="french_knot"/><object x1="2" y1="2" palindex="1" objecttype="seed_bead_2mm"/>)"
        R"(<object x1="2" y1="3" palindex="1" objecttype="tent"/><object x1="3" y1="0" palindex="1"/>)"
        R"(<object x1="3" y1="1" palindex="1" objecttype="Knot"/></ornaments_inc_knots_and_beads>)");
    const PortableChart chart = PortableChart::fromOxsUtf8(oxs);
    // The names are compared as one list, so the test also holds the order of marks(): full
    // stitches, part stitches, back stitches and then ornaments, each group in document order.
    QStringList names;
    for (const PortableMark& mark : chart.marks()) names << portableStitchName(chart, mark);
    // Direction 3 makes a part stitch a half stitch; a missing direction, 2 and the unreadable "x"
    // give a split stitch. "french_knot" and "seed_bead_2mm" show that part of the type is enough.
    // An unknown type such as "tent" is its own name, and an ornament without a type comes out as
    // "backstitch" in lower case.
    QCOMPARE(names, (QStringList{"Full cross", "Split stitch", "Split stitch", "Half stitch", "Split stitch", "Backstitch",
                                 "Quarter stitch", "Knot", "Bead", "tent", "backstitch", "Knot"}));
  }

  void remainingHidesFinishedAndUnusedColorsAndRenumbers() {
    PortableScreenFixture f;
    PortableChartScreen* screen = f.open(f.storedProject(threeThreadChart()));
    QCOMPARE(rowTitles(screen), (QStringList{"1. DMC 310", "2. DMC 666", "3. DMC 820"}));
    PortableChartPalette* panel = screen->palettePanel();
    panel->remainingChip()->click();
    QVERIFY(screen->state().hideFinished());
    // Black is finished and blue unused, so red remains and moves from number 2 to number 1.
    QCOMPARE(rowTitles(screen), QStringList{"1. DMC 666"});
    // This item role holds the thread name and, on a second line, completed over total stitches:
    // one of red's two is marked, hence 1/2.
    QCOMPARE(screen->paletteList()->item(0)->data(Qt::UserRole + 3).toString(),
             QStringLiteral("Red\n1/2 stitches using this thread"));
    // The number keys follow the list as shown.
    QWidget* grid = screen->chartView();
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_1);
    // Key 1 picks the first visible row, and the state then holds that row's palette index, 2, not
    // the row number.
    QCOMPARE(screen->state().selectedColor(), 2);
    QTest::keyClick(grid, Qt::Key_2);
    // The shortened list has no second row, so key 2 does nothing and the earlier choice stays.
    QCOMPARE(screen->state().selectedColor(), 2);
    QVERIFY(screen->paletteList()->item(0)->isSelected());
    QVERIFY(!panel->showAllChip()->isChecked());
    panel->showAllChip()->click();
    // Show all drops the working colour altogether; its chip is checked exactly when no colour is
    // chosen.
    QCOMPARE(screen->state().selectedColor(), std::nullopt);
    QVERIFY(panel->showAllChip()->isChecked());
    panel->remainingChip()->click();
    // The Remaining chip is a toggle, so the second click brings the finished and the unused
    // thread back.
    QCOMPARE(rowTitles(screen).size(), 3);
  }

  // Digit keys reach rows 1 to 9, so later rows carry the bare thread code. With codes starting at
  // DMC 101, the ninth row reads "9. DMC 109" and the tenth "DMC 110". The cloth at index 0 gets
  // no row, which leaves eleven.
  void rowsPastTheNinthHaveNoKeyNumber() {
    QByteArray palette = R"(<palette_item index="0" number="cloth" name="Cloth" color="FFFFFF"/>)";
    for (int i = 1; i <= 11; ++i) {
      palette += "<palette_item index=\"" + QByteArray::number(i) + "\" number=\"DMC " + QByteArray::number(100 + i) +
                 "\" name=\"T\" color=\"123456\"/>";
    }
    PortableScreenFixture f;
    PortableChartScreen* screen = f.open(f.storedProject(chartText(3, 3, "", palette)));
    const QStringList titles = rowTitles(screen);
    QCOMPARE(titles.size(), 11);
    QCOMPARE(titles.at(8), QStringLiteral("9. DMC 109"));
    QCOMPARE(titles.at(9), QStringLiteral("DMC 110"));
    QCOMPARE(titles.at(10), QStringLiteral("DMC 111"));
  }

  void tappingARowChoosesTheColorAndFocusesTheGrid() {
    PortableScreenFixture f;
    PortableChartScreen* screen = f.open(f.storedProject(threeThreadChart()));
    // Selects a mark first; without it the check that a tap on a row clears the selected mark
    // would prove nothing.
    screen->state().next();
    QVERIFY(screen->state().selectedMark().has_value());
    QListWidget* list = screen->paletteList();
    const QPoint row = list->visualItemRect(list->item(1)).center();
    // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to the
    // list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
    QCOMPARE(screen->state().selectedColor(), 2);
    QVERIFY(!screen->state().selectedMark().has_value());
    // Focus may arrive only after the event loop has run, hence the retrying check.
    QTRY_VERIFY(screen->chartView()->hasFocus());
    // The selected row stays selected when tapped again.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
    QCOMPARE(screen->state().selectedColor(), 2);
    QVERIFY(list->item(1)->isSelected());
  }

  void addingAColorWithOnlyANumberUsesBlackAndPlus() {
    PortableScreenFixture f;
    PortableChartScreen* screen = f.open(f.storedProject(threeThreadChart()));
    PortableChartPalette* panel = screen->palettePanel();
    // The chip for adding a colour shows up once editing has begun.
    QVERIFY(!panel->addColorChip()->isVisible());
    screen->state().enterEditing();
    QVERIFY(panel->addColorChip()->isVisible());
    panel->addColorChip()->click();
    QFrame* dialog = PortableScreenFixture::dialog(screen, QStringLiteral("paletteDialog"));
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Add thread color"));
    QCOMPARE(paletteField(dialog, "paletteColor")->text(), QStringLiteral("000000"));
    QCOMPARE(paletteField(dialog, "paletteSymbol")->text(), QStringLiteral("+"));
    paletteField(dialog, "paletteNumber")->setText(QStringLiteral("  Anchor 403 "));
    PortableScreenFixture::press(dialog, "paletteConfirm");
    // The new entry takes the index after the highest one, 3 + 1 = 4, and becomes the working
    // colour at once.
    QCOMPARE(screen->state().selectedColor(), 4);
    const XmlNode item = screen->state().chart().paletteItem(4);
    QVERIFY(item != kNoXmlNode);
    const PaletteEntry added = screen->state().chart().paletteEntries().back();
    QCOMPARE(added.number(), QStringLiteral("Anchor 403"));
    QCOMPARE(added.hex(), QStringLiteral("000000"));
    QCOMPARE(added.symbol(), QStringLiteral("+"));
    QCOMPARE(rowTitles(screen).back(), QStringLiteral("4. Anchor 403"));
    // One undoable step.
    screen->state().history(false);
    // A single step back has to remove the whole entry; were number, colour and symbol separate
    // steps, index 4 would still be there.
    QCOMPARE(screen->state().chart().paletteItem(4), kNoXmlNode);
    QTRY_VERIFY(!screen->state().saving());
  }

  void editingAColorTrimsAndUpperCasesAndKeepsTheSymbolAsTyped() {
    PortableScreenFixture f;
    PortableChartScreen* screen = f.open(f.storedProject(threeThreadChart()));
    screen->state().enterEditing();
    PortableChartPalette* panel = screen->palettePanel();
    QListWidget* list = screen->paletteList();
    // The rectangle is taken per row in viewport coordinates and is non-empty here because editing
    // is on. Row 1 is the second row, palette index 2.
    const QRect edit = panel->editButtonRect(1);
    QVERIFY(!edit.isEmpty());
    const std::optional<int> before = screen->state().selectedColor();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, edit.center());
    // The edit button opens the dialog and leaves the working colour as it is.
    QCOMPARE(screen->state().selectedColor(), before);
    QFrame* dialog = PortableScreenFixture::dialog(screen, QStringLiteral("paletteDialog"));
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Edit thread color"));
    QCOMPARE(paletteField(dialog, "paletteNumber")->text(), QStringLiteral("DMC 666"));
    QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("paletteConfirm"))->text(), QStringLiteral("Save"));
    fillPaletteDialog(dialog, QStringLiteral(" DMC 321 "), QStringLiteral(" ab12cd "), QStringLiteral(" * "));
    paletteField(dialog, "paletteName")->setText(QStringLiteral(" Christmas Red "));
    PortableScreenFixture::press(dialog, "paletteConfirm");
    // paletteEntries leaves out the cloth, so position 1 is the entry with index 2.
    const PaletteEntry edited = screen->state().chart().paletteEntries().at(1);
    QCOMPARE(edited.number(), QStringLiteral("DMC 321"));
    QCOMPARE(edited.name(), QStringLiteral("Christmas Red"));
    QCOMPARE(edited.hex(), QStringLiteral("AB12CD"));
    // Unlike the other fields the symbol is not trimmed, so its spaces survive the save.
    QCOMPARE(edited.symbol(), QStringLiteral(" * "));
    // Stitches refer to the palette index, which an edit keeps, so red still has its two.
    QCOMPARE(int(edited.stitchCount()), 2);
    // An empty symbol is stored as an empty attribute.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, panel->editButtonRect(1).center());
    // Confirming closed the first dialog, so the pointer has to be fetched anew.
    dialog = PortableScreenFixture::dialog(screen, QStringLiteral("paletteDialog"));
    fillPaletteDialog(dialog, QStringLiteral("DMC 321"), QStringLiteral("AB12CD"), QString());
    PortableScreenFixture::press(dialog, "paletteConfirm");
    QVERIFY(screen->state().chart().oxs().contains(QStringLiteral("color=\"AB12CD\" symbol=\"\"")));
    QTRY_VERIFY(!screen->state().saving());
  }

  // Each row breaks one field and leaves the other valid, so a pass shows that this field alone
  // stops the save. The colour must be exactly six hexadecimal digits without a leading hash.
  void invalidNumberOrColorKeepsTheDialogOpen_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("colour");
    QTest::newRow("empty number") << "" << "112233";
    QTest::newRow("blank number") << "   " << "112233";
    QTest::newRow("five digits") << "DMC 1" << "11223";
    QTest::newRow("seven digits") << "DMC 1" << "1122334";
    QTest::newRow("not hexadecimal") << "DMC 1" << "11223g";
    QTest::newRow("with a hash") << "DMC 1" << "#112233";
  }
  void invalidNumberOrColorKeepsTheDialogOpen() {
    QFETCH(QString, number);
    QFETCH(QString, colour);
    PortableScreenFixture f;
    PortableChartScreen* screen = f.open(f.storedProject(threeThreadChart()));
    const QString before = screen->state().chart().oxs();
    screen->paletteDialog();
    QFrame* dialog = PortableScreenFixture::dialog(screen, QStringLiteral("paletteDialog"));
    fillPaletteDialog(dialog, number, colour, QStringLiteral("+"));
    PortableScreenFixture::press(dialog, "paletteConfirm");
    // Comparing pointers shows that the same dialog stayed open, not that a new one replaced it.
    QCOMPARE(PortableScreenFixture::dialog(screen, QStringLiteral("paletteDialog")), dialog);
    QLabel* error = dialog->findChild<QLabel*>(QStringLiteral("paletteError"));
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("Enter a thread code and six hexadecimal color digits."));
    PortableScreenFixture::press(dialog, "paletteCancel");
    QCOMPARE(screen->state().chart().oxs(), before);
    // A refused entry followed by Cancel must leave neither a changed document nor an undo step.
    QVERIFY(!screen->state().canUndo());
  }
};

VELMORIN_PORTABLE_SUITE(PortableChartPaletteTest)
#include "portable_chart_palette_test.moc"
