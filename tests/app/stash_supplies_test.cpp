// The thread stash screens against the built engine library (NATIVE_LIB_DIR):
// the stash tab's add, edit, remove, filters and search; the supplies page's
// records, backups and restores (one that fails part-way leaving the stash as
// it was); the barcode page; and the rules under them as tables.

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <limits>

#include "app/bridge/native_lib.h"
#include "app/controllers/browser_supplies_store.h"
#include "app/controllers/project_plan.h"
#include "app/screens/barcode_scanner_screen.h"
#include "app/screens/browser_supplies_screen.h"
#include "app/screens/inventory_screen.h"
#include "app/services/engine_services.h"
#include "app/util/text_units.h"
#include "app/widgets/form_field.h"
#include "app/widgets/modal_overlay.h"
#include "app/widgets/palette_widgets.h"
#include "app/widgets/snack_bar.h"
#include "app_test_support.h"
#include "support/engine_doubles.h"
#include "support/shell_test_support.h"
#include "viewer_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// The defaults describe an owned record of one skein with a threshold of 0, which isLowStock does
// not count as low. The colour is fixed and the constructor's last argument is always 0, so
// records built here differ just in what a test passes.
InventoryItem stashItem(const QString& brand, const QString& code, double quantity = 1, double threshold = 0,
                        bool wishlist = false, const QString& location = QString(), const QString& notes = QString(),
                        const QString& name = QStringLiteral("Thread")) {
  return InventoryItem(brand, code, name, QStringLiteral("112233"), quantity, location, threshold, notes, wishlist, 0);
}

// What remains of a row is stitches minus marked, so the defaults give an untouched thread with 10
// stitches to go. Tests that need progress pass both numbers, such as 30 and 10 for 20 remaining.
PaletteEntry paletteRow(qint64 palindex, const QString& number, qint64 stitches = 10, qint64 marked = 0,
                        const QString& name = QStringLiteral("Black")) {
  return PaletteEntry(palindex, number, name, QStringLiteral("000000"), QStringLiteral("X"), stitches, marked);
}

// A record without its update time, for comparing stashes.
QString recordText(const InventoryItem& i) {
  // All nine values go in through one arg call, so a percent sign inside a note is not taken for a
  // later placeholder. Amounts use realNumberText, so a threshold of 3 reads 3.0, and blank notes
  // leave two bars side by side, as in "DMC|310|310|8A7FAF|2.5|Drawer 1|3.0||-".
  return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
      .arg(i.brand(), i.code(), i.name(), i.colorHex(), QString::fromLatin1(realNumberText(i.quantitySkeins())), i.storageLocation(),
           QString::fromLatin1(realNumberText(i.lowStockThreshold())), i.notes(), i.wishlist() ? QStringLiteral("w") : QStringLiteral("-"));
}
// Keeps the order of the items, so comparing two of these lists also checks that records kept
// their places in the stash.
QStringList stashText(const QList<InventoryItem>& items) {
  QStringList out;
  for (const InventoryItem& item : items) out << recordText(item);
  return out;
}

// A backup of `count` records DMC 1, DMC 2, ...
QByteArray numberedBackup(int count, double quantity = 2) {
  // Each code differs, so a refused backup of 10001 records is refused for its length and not for
  // a repeated thread.
  QList<InventoryItem> items;
  for (int i = 1; i <= count; ++i) items << stashItem(QStringLiteral("DMC"), QString::number(i), quantity);
  return encodeSuppliesBackup(items);
}

// The engine's stash, with a switch that fails one write of a restore.
class FailingStash final : public StashService {
 public:
  // Holds a reference to the real service, which must outlive this object. Whatever is not told to
  // fail reaches the engine, so tests can read the true result with engineStash.
  explicit FailingStash(StashService& real) : m_real(real) {}
  int failUpsertNumber = 0;  // the n-th upsert from now fails (0: none)
  // Counts attempts, the refused one included. failUpsertNumber is compared with this running
  // total, so a test that reuses the object sets it back to 0 to count afresh.
  int upserts = 0;
  // Counts removals asked for, whether or not failRemoves then refuses them.
  int removes = 0;
  bool failRemoves = false;

  QFuture<QList<InventoryItem>> threads() override { return m_real.threads(); }
  QFuture<QList<InventoryItem>> add(const InventoryItem& item) override { return m_real.add(item); }
  QFuture<QList<InventoryItem>> upsert(const InventoryItem& item) override {
    // The count goes up before the comparison, so it is at least 1 here and a failUpsertNumber of
    // 0 never matches. The refused write does not reach the engine, and the writes after it pass
    // again, which a rollback needs in order to put old records back.
    if (++upserts == failUpsertNumber) return engineFailure<QList<InventoryItem>>(QStringLiteral("[io_error] disk full"));
    return m_real.upsert(item);
  }
  QFuture<QList<InventoryItem>> remove(const QString& brand, const QString& code) override {
    ++removes;
    if (failRemoves) return engineFailure<QList<InventoryItem>>(QStringLiteral("[io_error] disk full"));
    return m_real.remove(brand, code);
  }
  QFuture<QList<PaletteInventoryStatus>> matchPalette(const ChartRef& chart) override {
    return m_real.matchPalette(chart);
  }

 private:
  StashService& m_real;
};

// The engine's stash emptied.
bool clearStash() {
  // Removes the listed records one at a time and waits for each answer. It stops at the first
  // failure and returns false, which leaves the remaining records in place.
  StashService& stash = *engineServices().stash;
  auto listed = stash.threads();
  if (!waitFor(listed) || failureOf(listed)) return false;
  for (const InventoryItem& item : listed.result()) {
    auto removed = stash.remove(item.brand(), item.code());
    if (!waitFor(removed) || failureOf(removed)) return false;
  }
  return true;
}

// Reads the engine directly, past any screen or store, to show what was really saved. A failed
// read gives an empty list, the same as an empty stash.
QList<InventoryItem> engineStash() {
  auto listed = engineServices().stash->threads();
  if (!waitFor(listed) || failureOf(listed)) return {};
  return listed.result();
}

// Writes with upsert, which sets the amount, where add would sum it with a stored one. Each write
// is awaited before the next, so records go in in list order; tests that look at the front or back
// of the stash rely on that.
bool seed(const QList<InventoryItem>& items) {
  for (const InventoryItem& item : items) {
    auto written = engineServices().stash->upsert(item);
    if (!waitFor(written) || failureOf(written)) return false;
  }
  return true;
}

QList<ModalOverlay*> overlaysOver(QWidget* widget) { return ModalOverlay::overlaysOf(widget); }

// Saves a backup into memory instead of a file.
struct MemoryFiles {
  // The bytes of the last save that succeeded; a failed save leaves them alone.
  QByteArray saved;
  bool failSave = false;
  // The path the picker hands to the page. It is read when the picker is called, so a test can
  // change it after the page is built.
  std::optional<QString> picked;
  // The callbacks capture this object, so it must outlive the page that receives them; the tests
  // declare it first. Changes to picked and failSave therefore take effect on a page that already
  // exists.
  SuppliesFiles files() {
    SuppliesFiles f;
    f.pickBackup = [this](QWidget*) { return picked; };
    // Accepts the suggested name as the path, so a save goes ahead without a file dialog.
    f.saveBackup.askSavePath = [](const QString& name) -> std::optional<QString> { return name; };
    f.saveBackup.writeAtomically = [this](const QString&, const QByteArray& bytes) {
      // Throws before the bytes are stored, so after a failed export the saved member still holds
      // the previous backup for comparison.
      if (failSave) throw std::runtime_error("no room");
      saved = bytes;
    };
    return f;
  }
};

// The tests share one running engine, started once through m_bed, and therefore one stash. They
// stay independent because init empties that stash before each of them, and each test then seeds
// what it needs.
class StashSuppliesTest : public QObject {
  Q_OBJECT
  ViewerTestBed m_bed{ViewerChart{}};

 private slots:
  void initTestCase() {
    // Set before the bed starts, because Qt looks up its data folders on Linux through this
    // variable. Data paths resolved after this point lie under the bed's own folder and not in the
    // user's.
    qputenv("XDG_DATA_HOME", m_bed.path(QStringLiteral("support")).toUtf8());
    QVERIFY(m_bed.start());
  }
  // Qt Test calls this before every test function. If the stash cannot be emptied, the function is
  // not run, so no test starts from another's records.
  void init() { QVERIFY(clearStash()); }


  // --- The rules ---------------------------------------------------------------

  void amountFieldReadsDecimalsAndRefusesTheRest() {
    // Blank text counts as zero and surrounding spaces are dropped. A comma is a decimal mark and
    // never groups thousands: "1,000" reads as 1.0, and a second comma makes the text unreadable.
    // Negative amounts, words for infinity, hex notation and trailing text are refused, and so is
    // "1e999", which is too large for a double, while "1e308" still fits.
    const struct {
      const char* text;
      std::optional<double> expected;
    } cases[] = {
        {"", 0.0},         {"   ", 0.0},      {"1", 1.0},         {" 3 ", 3.0},          {"1,5", 1.5},
        {"2,5", 2.5},      {"1,000", 1.0},    {"1e2", 100.0},     {"1e308", 1e308},      {".5", 0.5},
        {"0", 0.0},        {"-1", std::nullopt}, {"abc", std::nullopt}, {"NaN", std::nullopt},
        {"inf", std::nullopt}, {"Infinity", std::nullopt}, {"1e999", std::nullopt}, {"1,5,5", std::nullopt},
        {"2 skeins", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
      QCOMPARE_EQ(parseAmountField(QString::fromUtf8(c.text)), c.expected);
    }
  }

  // Outer spaces and leading hash signs are dropped, more than one if need be, and letters become
  // upper case. Exactly six hex digits must remain, so five, seven or an inner space give no
  // value.
  void hexFieldKeepsSixHexDigitsOnly() {
    const struct {
      const char* text;
      std::optional<QString> expected;
    } cases[] = {
        {"  #8a7faf ", QStringLiteral("8A7FAF")}, {"888888", QStringLiteral("888888")}, {"##abcdef", QStringLiteral("ABCDEF")},
        {"#12", std::nullopt}, {"zzzzzz", std::nullopt}, {"#1234567", std::nullopt}, {"12345", std::nullopt},
        {"", std::nullopt}, {"12 345", std::nullopt},
    };
    for (const auto& c : cases) QCOMPARE_EQ(normalizeHexField(QString::fromUtf8(c.text)), c.expected);
  }

  // Brands are compared with their case, so "Anchor" and "anchor" are two sections and the
  // lower-case one comes after "DMC". Within a brand, plain numbers come first by value, 2 before
  // 10, followed by the codes with letters.
  void stashSectionsAndEntriesAreOrdered() {
    const QList<InventoryItem> stash = {stashItem("DMC", "10"),    stashItem("DMC", "2"),     stashItem("DMC", "ecru"),
                                        stashItem("DMC", "B5200"), stashItem("DMC", "blanc"), stashItem("anchor", "1"),
                                        stashItem("Anchor", "403")};
    const auto sections = groupStash(stash, {});
    QStringList brands;
    for (const auto& section : sections) brands << section.first;
    QCOMPARE(brands, (QStringList{"Anchor", "DMC", "anchor"}));
    QStringList codes;
    for (const InventoryItem& item : sections[1].second) codes << item.code();
    QCOMPARE(codes, (QStringList{"2", "10", "B5200", "blanc", "ecru"}));
    // Numeric codes compare by value, so a leading zero makes no difference to the order.
    QCOMPARE(inventoryItemCompare(stashItem("DMC", "310"), stashItem("DMC", "0310")), 0);
  }

  // The four records cover the edges of the rules: an amount equal to its threshold, one just
  // below it, a wishlist entry with a location, and an empty one whose notes contain a word that
  // the search must not find.
  void filtersMarksAndLabels() {
    const QList<InventoryItem> stash = {stashItem("DMC", "310", 3, 3), stashItem("DMC", "321", 2.5, 3),
                                        stashItem("DMC", "699", 1, 0, true, "Drawer 2", "gift"),
                                        stashItem("DMC", "797", 0, 0, false, QString(), "drawer notes")};
    // Low means strictly below the threshold: 3 of 3 is not low and 2.5 of 3 is. With a threshold
    // of 0 even an empty record is not low, because no valid amount lies below zero.
    QVERIFY(!isLowStock(stash[0]));
    QVERIFY(isLowStock(stash[1]));
    QVERIFY(!isLowStock(stash[3]));
    // Flattens the sections into one list of codes. The filter's values are the search text, then
    // wishlist only, then low stock only. The text is trimmed and matched without regard to case.
    const auto codesOf = [&](const StashFilter& filter) {
      QStringList codes;
      for (const auto& section : groupStash(stash, filter)) {
        for (const InventoryItem& item : section.second) codes << item.code();
      }
      return codes;
    };
    QCOMPARE(codesOf({QString(), false, true}), QStringList{"321"});
    QCOMPARE(codesOf({QString(), true, false}), QStringList{"699"});
    // Locations are searched, notes never.
    QCOMPARE(codesOf({QStringLiteral("  DRAWER "), false, false}), QStringList{"699"});
    QCOMPARE(codesOf({QStringLiteral("gift"), false, false}), QStringList());
    QCOMPARE(inventoryQuantityLabel(1), QStringLiteral("1 skein"));
    QCOMPARE(inventoryQuantityLabel(0), QStringLiteral("0 skeins"));
    QCOMPARE(inventoryQuantityLabel(3), QStringLiteral("3 skeins"));
    QCOMPARE(inventoryQuantityLabel(2.5), QStringLiteral("2.5 skeins"));
    // Amounts that are not whole are rounded to one decimal, and the singular is kept for exactly
    // 1. So 0.96 shows as "1.0 skeins" and not as "1 skein".
    QCOMPARE(inventoryQuantityLabel(0.96), QStringLiteral("1.0 skeins"));
    // 1e308 is a whole number that no integer type can hold, so the label must not depend on such
    // a conversion. Just the ending is compared, since the digits are not the point.
    QCOMPARE(inventoryQuantityLabel(1e308).endsWith(QStringLiteral(" skeins")), true);
    QCOMPARE(inventorySubtitle(stash[2]), QStringLiteral("Drawer 2 · gift"));
    QCOMPARE(scanQuantityText(2.26), QStringLiteral("2.3"));
    QCOMPARE(scanQuantityText(1), QStringLiteral("1"));
  }

  // A key is the brand and the code, trimmed, in lower case and joined by a bar. The first word is
  // the brand and the rest the code, so "Weeks Dye Works 1111" gives the brand "weeks". A lone
  // "310", "b5200" or "Ecru" is taken as a DMC code, while a lone "Kreinik" has no key and cannot
  // be paired with a record.
  void threadKeysPairPaletteRowsWithRecords() {
    const struct {
      const char* number;
      std::optional<QString> key;
    } cases[] = {
        {"DMC 310", QStringLiteral("dmc|310")}, {"310", QStringLiteral("dmc|310")}, {"b5200", QStringLiteral("dmc|b5200")},
        {"Ecru", QStringLiteral("dmc|ecru")}, {"Anchor  403", QStringLiteral("anchor|403")},
        {"Weeks Dye Works 1111", QStringLiteral("weeks|dye works 1111")}, {"Kreinik", std::nullopt}, {"", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const auto& c : cases) QCOMPARE_EQ(paletteThreadKey(paletteRow(1, QString::fromUtf8(c.number))), c.key);
    QCOMPARE(supplyKey(stashItem(" DMC", "310 ")), QStringLiteral("dmc|310"));
  }

  void paletteMatchesTheStashWithoutTheEngine() {
    FailingStash unused(*engineServices().stash);
    BrowserSuppliesStore store(unused);
    // The spaces and mixed case test that records are paired by key and not by their exact text.
    // The last record has the same key as the first but 9 skeins, to show which of the two is
    // used.
    seed({stashItem(" dmc", "310 ", 2, 2), stashItem("DMC", "321", 2, 2.5), stashItem("DMC", "699", 3, 0, true),
          stashItem("DMC", "ECRU", 0), stashItem("dmc", "310", 9)});
    QVERIFY(waitFor(store.load()));
    const QList<PaletteInventoryStatus> statuses =
        store.matchPalette({paletteRow(0, "DMC 0"), paletteRow(1, "310"), paletteRow(2, "dmc 321"), paletteRow(3, "DMC 699"),
                            paletteRow(4, "Ecru"), paletteRow(5, "Kreinik"), paletteRow(6, "DMC 797")});
    // Seven rows give five statuses. The row with palindex 0 is left out although its number could
    // form a key, and "Kreinik" is left out because it has none. A thread with a key but no
    // record, DMC 797, still gets a status.
    QCOMPARE(statuses.size(), 5);
    QStringList seen;
    for (const PaletteInventoryStatus& s : statuses) {
      // Each line holds the palindex, the marks o for owned, l for low and w for wishlist, and the
      // amount. DMC 321 has 2 skeins against a threshold of 2.5 and reads "ol-". A wishlist record
      // is not owned even with 3 skeins, and Ecru with 0 reads the same as a thread without a
      // record.
      seen << QStringLiteral("%1 %2%3%4 %5")
                  .arg(s.palindex())
                  .arg(s.owned() ? "o" : "-", s.low() ? "l" : "-", s.wishlist() ? "w" : "-")
                  .arg(s.quantity());
    }
    // The first of two records of one key counts.
    QCOMPARE(seen, (QStringList{"1 o-- 2", "2 ol- 2", "3 --w 3", "4 --- 0", "6 --- 0"}));
  }

  void backupDecodingRefusesDamageWithItsSentence() {
    const QByteArray good = numberedBackup(1);
    // Wraps records in a valid envelope, so that a refusal comes from the record and not from the
    // format, version or items around it.
    const auto record = [](const QByteArray& fields) {
      return QByteArray("{\"format\":\"velmorin-supplies\",\"version\":1,\"items\":[") + fields + "]}";
    };
    // Has no braces and no wishlist, so that a case can add its own ending. Some cases repeat the
    // brand key after these fields and expect the later value to count: a 7 there is a damaged
    // field, and blanks there are a missing thread.
    const QByteArray fields =
        "\"brand\":\"DMC\",\"code\":\"310\",\"name\":\"Black\",\"color\":\"000000\",\"quantity\":1,\"location\":\"\",\"lowStock\":0,\"notes\":\"\"";
    // One character over the longest text a field may have; the record further down with 10000
    // characters is accepted.
    const QByteArray longText(10001, 'a');
    const struct {
      QByteArray text;
      const char* message;
    } cases[] = {
        {good.left(good.size() - 3), "This backup is not JSON text."},
        {"", "This backup is not JSON text."},
        {"[]", "This is not a supported Velmorin stash backup."},
        {"{\"format\":\"velmorin-library\",\"version\":1,\"items\":[]}", "This is not a supported Velmorin stash backup."},
        {"{\"format\":\"velmorin-supplies\",\"version\":2,\"items\":[]}", "This is not a supported Velmorin stash backup."},
        {"{\"format\":\"velmorin-supplies\",\"version\":\"1\",\"items\":[]}", "This is not a supported Velmorin stash backup."},
        {"{\"format\":\"velmorin-supplies\",\"version\":1}", "This is not a supported Velmorin stash backup."},
        {numberedBackup(10001), "This is not a supported Velmorin stash backup."},
        {record("3"), "A stash record is damaged."},
        {record("{" + fields + ",\"wishlist\":false,\"brand\":7}"), "A stash field is damaged."},
        {record("{\"brand\":\"" + longText + "\",\"code\":\"1\"}"), "A stash field is damaged."},
        {record("{\"brand\":\"DMC\",\"code\":\"310\",\"name\":\"\",\"color\":\"\",\"quantity\":1e999}"), "A stash quantity is invalid."},
        {record("{\"brand\":\"DMC\",\"code\":\"310\",\"name\":\"\",\"color\":\"\",\"quantity\":-1}"), "A stash quantity is invalid."},
        {record("{\"brand\":\"DMC\",\"code\":\"310\",\"name\":\"\",\"color\":\"\",\"quantity\":\"1\"}"), "A stash quantity is invalid."},
        {record("{" + fields + ",\"wishlist\":\"false\"}"), "A stash thread is missing or repeated."},
        {record("{" + fields + ",\"wishlist\":false,\"brand\":\"  \"}"), "A stash thread is missing or repeated."},
        {record("{" + fields + ",\"wishlist\":false},{" + fields + ",\"wishlist\":true,\"brand\":\" dmc \"}"),
         "A stash thread is missing or repeated."},
    };
    // A text that decodes without an error leaves the message empty, and any other kind of
    // exception leaves the loop, so a case passes just when the backup error with its exact
    // sentence was thrown.
    for (const auto& c : cases) {
      QString message;
      try {
        decodeSuppliesBackup(c.text);
      } catch (const SuppliesBackupError& error) {
        message = QString::fromUtf8(error.what());
      }
      QCOMPARE(message, QString::fromUtf8(c.message));
    }
    // At the limits, and numbers written in other forms.
    QCOMPARE(decodeSuppliesBackup(numberedBackup(10000)).size(), 10000);
    // A brand of the greatest length, a quantity without a decimal point and an unknown key with a
    // list in it. The unknown key is ignored, so a backup with additional fields can still be
    // read.
    const QByteArray atLimit = record("{\"brand\":\"" + QByteArray(10000, 'b') +
                                      "\",\"code\":\"1\",\"name\":\"\",\"color\":\"\",\"quantity\":3,\"location\":\"\",\"lowStock\":0.5,"
                                      "\"notes\":\"\",\"wishlist\":true,\"extra\":[1]}");
    // The version is compared as a number: 1.0 is accepted like 1, while the text "1" in the table
    // above is refused.
    const QList<InventoryItem> read = decodeSuppliesBackup(QByteArray(atLimit).replace("\"version\":1", "\"version\":1.0"));
    QCOMPARE(read.size(), 1);
    QCOMPARE(read[0].quantitySkeins(), 3.0);
    QCOMPARE(read[0].brand().size(), 10000);
    QVERIFY(read[0].wishlist());
    QVERIFY(decodeSuppliesBackup(record("")).isEmpty());
  }

  void backupIsWrittenCompactlyInItsKeyOrder() {
    // The last argument, 1234, is the update time. It does not appear in the expected bytes, so a
    // backup does not carry it, and the comparison after decoding leaves it out as well.
    const InventoryItem item("DMC", "310", "Black \"noir\"", "000000", 2, "Box", 0.5, "", false, 1234);
    // The bytes are compared whole, so the key order, the lack of spaces, the escaped quotes and
    // the form of numbers are all fixed. A quantity of 2 is written as 2.0.
    const QByteArray expected("{\"format\":\"velmorin-supplies\",\"version\":1,\"items\":[{\"brand\":\"DMC\",\"code\":\"310\","
                              "\"name\":\"Black \\\"noir\\\"\",\"color\":\"000000\",\"quantity\":2.0,\"location\":\"Box\",\"lowStock\":0.5,"
                              "\"notes\":\"\",\"wishlist\":false}]}");
    QCOMPARE(encodeSuppliesBackup({item}), expected);
    const QList<InventoryItem> back = decodeSuppliesBackup(encodeSuppliesBackup({item}));
    QCOMPARE(stashText(back), stashText({item}));
    QCOMPARE(supplyStatusText(SupplyStatus::lowStock), QStringLiteral("SupplyStatus.lowStock"));
  }

  // The row with palindex 0 is no thread and is not counted. Marks beyond a row's stitches are
  // capped: DMC 321 has 5 stitches and 9 marks and counts as 5 done. The total is 100 + 20 + 5 =
  // 125, done is 40 + 20 + 5 = 65, and the 60 left all belong to DMC 310, the one line on the
  // checklist.
  void planOrdersColoursAndWritesTheChecklist() {
    const QList<PaletteEntry> palette = {paletteRow(0, "", 50), paletteRow(1, "DMC 310", 100, 40),
                                         paletteRow(2, "DMC 3865", 20, 20), paletteRow(3, "DMC 321", 5, 9)};
    const QList<PaletteInventoryStatus> statuses = {PaletteInventoryStatus(1, true, false, false, 2)};
    const ProjectPlan plan(palette, statuses);
    QCOMPARE(plan.colors().size(), 3);
    QCOMPARE(plan.remainingColors().size(), 1);
    QCOMPARE(plan.checklist(QStringLiteral("Roses")),
             QStringLiteral("Roses\n65 of 125 stitches using these threads complete; 60 remaining.\n"
                            "Threads for the remaining stitches:\n[ ] DMC 310: 60 remaining \u2014 in stash; check quantity\n"
                            "Check the designer\u2019s thread requirements against what you have. Counts include full and "
                            "fractional stitches, backstitch, knots and beads. A blended stitch counts once for each "
                            "thread it uses."));
    // Same label in two cases: one line, counts added, the more urgent status.
    const ProjectPlan twice({paletteRow(1, "DMC 310", 10), paletteRow(2, "dmc 310", 10)},
                            QList<PaletteInventoryStatus>{PaletteInventoryStatus(1, true, false, false, 1)});
    // The second row has no status, so its stock is unknown, and that outranks the "in stash" of
    // the first. The line keeps the first row's spelling and adds 10 and 10 to 20.
    QVERIFY(twice.checklist(QString()).contains(QStringLiteral("[ ] DMC 310: 20 remaining \u2014 stock unknown; check stash")));
    // A null title falls back to a general heading.
    QVERIFY(twice.checklist(QString()).startsWith(QStringLiteral("Velmorin project plan\n")));
    QVERIFY(twice.hasUnknownStock());
  }

  // --- The stash tab -------------------------------------------------------------

  void stashTabAddsEditsAndRemovesThroughTheEngine() {
    InventoryScreen screen;
    screen.resize(800, 700);
    screen.show();
    // The stash is loaded asynchronously, so nothing about the list can be checked before loading
    // has ended.
    QVERIFY(waitUntil([&] { return !screen.loading(); }));
    QCOMPARE(screen.emptyTitle(), QStringLiteral("No floss tracked yet"));
    QCOMPARE(screen.countLabel()->text(), QStringLiteral("0 entries total"));
    QCOMPARE(screen.brandList().front(), QStringLiteral("DMC"));

    // Add: the form's checks, then the engine's answer replaces the list.
    screen.openEntryDialog();
    auto* dialog = ModalOverlay::openPanel<InventoryEntryDialog>(&screen);
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->selectedBrand(), QStringLiteral("DMC"));
    // The colour is wrong here too, but the code is checked first, and the form stops at the first
    // problem: the colour shows no error until a code has been entered.
    dialog->colorField()->setText(QStringLiteral("#12"));
    dialog->submit();
    QCOMPARE(currentSnackBarText(&screen), QStringLiteral("Code is required"));
    QVERIFY(dialog->colorError().isEmpty());
    dialog->codeField()->setText(QStringLiteral(" 310 "));
    dialog->quantityField()->setText(QStringLiteral("2,5"));
    dialog->submit();
    QCOMPARE(dialog->colorError(), QStringLiteral("Six hex digits, e.g. 8A7FAF"));
    // Changing the text clears the colour's error at once, before the next submit. The spaces and
    // the hash sign are accepted and the value is stored as 8A7FAF.
    dialog->colorField()->setText(QStringLiteral(" #8a7faf "));
    QVERIFY(dialog->colorError().isEmpty());
    // The threshold is checked after the code and the colour, which are valid by now. Its refusal
    // appears in the snack bar and not at the field.
    dialog->thresholdField()->setText(QStringLiteral("-1"));
    dialog->submit();
    QCOMPARE(currentSnackBarText(&screen), QStringLiteral("Low-stock threshold must be a number (0 or more)"));
    dialog->thresholdField()->setText(QStringLiteral("3"));
    dialog->locationField()->setText(QStringLiteral(" Drawer 1 "));
    dialog->submit();
    QVERIFY(waitUntil([&] { return screen.stash().size() == 1; }));
    const InventoryItem added = screen.stash().front();
    // The name was left blank, so the code stands in for it, which is why 310 appears twice. The
    // comma amount is stored as 2.5, and the code and location have lost their outer spaces.
    QCOMPARE(recordText(added), QStringLiteral("DMC|310|310|8A7FAF|2.5|Drawer 1|3.0||-"));
    QCOMPARE(screen.countLabel()->text(), QStringLiteral("1 entry total"));
    QCOMPARE(stashText(engineStash()), stashText(screen.stash()));

    // Adding dmc 310 again merges into the same entry.
    InventoryEntryDialog* again = nullptr;
    screen.openEntryDialog();
    again = ModalOverlay::openPanel<InventoryEntryDialog>(&screen);
    again->codeField()->setText(QStringLiteral("310"));
    again->quantityField()->setText(QStringLiteral("1"));
    again->submit();
    // Add sums the amounts, 2.5 + 1 = 3.5. These values are exact in binary, so comparing them
    // with == is reliable.
    QVERIFY(waitUntil([&] { return screen.stash().front().quantitySkeins() == 3.5; }));
    QCOMPARE(screen.stash().size(), 1);

    // Edit: brand and code stay, the rest is replaced.
    screen.openEntryDialog(screen.stash().front());
    auto* editing = ModalOverlay::openPanel<InventoryEntryDialog>(&screen);
    QVERIFY(!editing->brandBox()->isEnabled());
    QVERIFY(!editing->codeField()->edit()->isEnabled());
    QCOMPARE(editing->quantityField()->text(), QStringLiteral("3.5"));
    QCOMPARE(editing->thresholdField()->text(), QStringLiteral("3.0"));
    editing->quantityField()->setText(QStringLiteral("1"));
    // Clearing the name of an existing entry brings back the same fallback to its code.
    editing->nameField()->setText(QString());
    editing->submit();
    // An edit replaces the amount where an add would have summed it, so the entry holds 1 and not
    // 4.5.
    QVERIFY(waitUntil([&] { return screen.stash().front().quantitySkeins() == 1.0; }));
    QCOMPARE(screen.stash().front().name(), QStringLiteral("310"));
    QCOMPARE(screen.shownSections().size(), 1);
    QVERIFY(screen.lowStockChip() != nullptr);
    // The entry has 1 skein against a threshold of 3, so it stays visible under the low-stock
    // filter.
    screen.lowStockChip()->click();
    QCOMPARE(screen.shownSections().size(), 1);
    // Both filters are on now and an entry must pass both. This one is low but not on the
    // wishlist, so nothing is left and the empty title speaks of the filter and not of an empty
    // stash.
    screen.wishlistChip()->click();
    QCOMPARE(screen.emptyTitle(), QStringLiteral("No entries match the current filter"));
    // Both chips are switched off again, because a filter left on would also narrow the searches
    // that follow.
    screen.wishlistChip()->click();
    screen.lowStockChip()->click();
    // Matches through the location "Drawer 1"; neither the code nor the name contains the word.
    screen.searchField()->setText(QStringLiteral("drawer"));
    QCOMPARE(screen.shownSections().size(), 1);
    screen.searchField()->setText(QStringLiteral("box"));
    QCOMPARE(screen.shownSections().size(), 0);
    screen.searchField()->clear();

    // Remove: Cancel keeps it, Remove takes it away.
    screen.removeEntry(screen.stash().front());
    QVERIFY(QTest::qWaitFor([&] { return !overlaysOver(&screen).isEmpty(); }));
    auto* cancel = overlaysOver(&screen).front()->findChild<QPushButton*>(QStringLiteral("confirmCancel"));
    cancel->click();
    // After Cancel there is no event to wait for, so a short pause gives a mistaken removal time
    // to show up before the list is checked.
    QTest::qWait(50);
    QCOMPARE(screen.stash().size(), 1);
    screen.removeEntry(screen.stash().front());
    QVERIFY(QTest::qWaitFor([&] { return !overlaysOver(&screen).isEmpty(); }));
    overlaysOver(&screen).front()->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->click();
    QVERIFY(waitUntil([&] { return screen.stash().isEmpty(); }));
    QVERIFY(engineStash().isEmpty());
  }

  void stashTabShowsTheLoadFailureAndKeepsTheStashOnFailedChanges() {
    EngineDoubles doubles;
    FailingStash failing(*engineServices().stash);
    // The first upsert made through the screen fails. The seeding below goes straight to the
    // engine and does not count towards it.
    failing.failUpsertNumber = 1;
    failing.failRemoves = true;
    QVERIFY(seed({stashItem("DMC", "310", 2)}));
    InventoryScreen screen(EngineServices{&doubles.charts, nullptr, nullptr, &failing});
    screen.show();
    QVERIFY(waitUntil([&] { return !screen.loading(); }));
    QCOMPARE(screen.stash().size(), 1);
    screen.openEntryDialog(screen.stash().front());
    // Saving an edit uses upsert, so submitting the unchanged entry is enough to meet the failure.
    ModalOverlay::openPanel<InventoryEntryDialog>(&screen)->submit();
    QVERIFY(waitUntil([&] { return currentSnackBarText(&screen) == "Could not save this floss entry. Try again."; }));
    QCOMPARE(screen.stash().size(), 1);
    QCOMPARE(engineStash().front().quantitySkeins(), 2.0);

    // An amount that reads but would overflow the stored one is refused by
    // the engine, and the stored amount stays.
    hideSnackBars(&screen);
    // Each amount fits a double, but an add would sum them to 2e308, beyond the largest double of
    // about 1.8e308. The form accepts the number, so the refusal has to come from the engine. The
    // record is written last and is therefore at the back of the stash.
    QVERIFY(seed({stashItem("DMC", "999", 1e308)}));
    screen.openEntryDialog();
    auto* huge = ModalOverlay::openPanel<InventoryEntryDialog>(&screen);
    huge->codeField()->setText(QStringLiteral("999"));
    huge->quantityField()->setText(QStringLiteral("1e308"));
    huge->submit();
    QVERIFY(waitUntil([&] { return currentSnackBarText(&screen) == "Could not save this floss entry. Try again."; }));
    QCOMPARE(engineStash().back().quantitySkeins(), 1e308);

    // A load that fails shows the error view; Retry loads again.
    class UnreadableStash final : public StashService {
     public:
      // Affects the load alone; the other calls go to the engine in any case. Switching it off
      // makes the next load succeed on the same object.
      bool broken = true;
      StashService* real = engineServices().stash;
      QFuture<QList<InventoryItem>> threads() override {
        return broken ? engineFailure<QList<InventoryItem>>(QStringLiteral("[io_error] unreadable")) : real->threads();
      }
      QFuture<QList<InventoryItem>> add(const InventoryItem& i) override { return real->add(i); }
      QFuture<QList<InventoryItem>> upsert(const InventoryItem& i) override { return real->upsert(i); }
      QFuture<QList<InventoryItem>> remove(const QString& b, const QString& c) override { return real->remove(b, c); }
      QFuture<QList<PaletteInventoryStatus>> matchPalette(const ChartRef& chart) override {
        return real->matchPalette(chart);
      }
    } unreadable;
    InventoryScreen failed(EngineServices{&doubles.charts, nullptr, nullptr, &unreadable});
    failed.show();
    QVERIFY(waitUntil([&] { return failed.error().has_value(); }));
    QVERIFY(failed.findChild<QWidget*>(QStringLiteral("stashErrorView"))->isVisible());
    unreadable.broken = false;
    failed.findChild<QPushButton*>(QStringLiteral("stashRetry"))->click();
    // The two entries are DMC 310 and DMC 999, left in the engine by the steps above. Retry must
    // clear the error as well as fill the list.
    QVERIFY(waitUntil([&] { return !failed.error() && failed.stash().size() == 2; }));
  }

  void barcodePageOffersNoScanningAndKeepsValidSkeins() {
    EngineDoubles doubles;
    BarcodeScannerScreen page(doubles.services());
    page.show();
    // The list grows when the engine's brands arrive, so the size is waited for and not read
    // straight away.
    QVERIFY(waitUntil([&] { return page.brands().size() == 2; }));
    QVERIFY(page.findChild<QWidget*>(QStringLiteral("scanUnsupported")) != nullptr);
    QCOMPARE(page.skeinsField()->text(), QStringLiteral("1"));
    // Zero is refused here, unlike in the stash form's amount, because a scan has to add
    // something. A refused text leaves the count at 1 while the field keeps what was typed.
    for (const char* refused : {"0", "-2", "abc", ""}) {
      page.skeinsField()->setText(QString::fromLatin1(refused));
      QCOMPARE(page.skeinsPerScan(), 1.0);
    }
    page.skeinsField()->setText(QStringLiteral("2.5"));
    QCOMPARE(page.skeinsPerScan(), 2.5);
    // Without an engine answer the one brand DMC stays.
    BarcodeScannerScreen alone(EngineServices{});
    // Checked without waiting: the brand is there from construction and does not depend on any
    // service.
    QCOMPARE(alone.brands(), QStringList{"DMC"});
    QCOMPARE(alone.brandBox()->currentText(), QStringLiteral("DMC"));
  }

  // --- The supplies page -----------------------------------------------------------

  void suppliesPageListsFiltersAndEditsRecords() {
    // The records give each chart row a different stock state: 310 is in stock, 3865 is below its
    // threshold and 321 is recorded with nothing. 797 and Kreinik have no record. Anchor 403 is on
    // the wishlist and not in the chart.
    QVERIFY(seed({stashItem("DMC", "310", 2, 0.5, false, "Box 1"), stashItem("DMC", "3865", 0.25, 0.5),
                  stashItem("Anchor", "403", 1, 0, true), stashItem("DMC", "321", 0, 0)}));
    MemoryFiles memory;
    BrowserSuppliesScreen page({paletteRow(0, "", 5), paletteRow(1, "310", 30, 10), paletteRow(2, "Kreinik", 10),
                                paletteRow(3, "DMC 321", 20), paletteRow(4, "DMC 797", 20), paletteRow(5, "DMC 3865", 2)},
                               QStringLiteral("Roses: thread checklist"), engineServices(), memory.files());
    page.resize(900, 800);
    page.show();
    QVERIFY(waitUntil([&] { return !page.loading(); }));
    QVERIFY(page.checklistHeadingShown());
    // Rows with the most stitches remaining come first: 310 has 30 - 10 = 20, as do 321 and 797,
    // then 10 and 2. The row with palindex 0 is left out. DMC 797 has a key but no record and
    // reads "stock not recorded", while Kreinik has no key to look up and reads "stock unknown".
    QStringList chart;
    for (const auto& row : page.chartRows()) chart << row.title + " / " + row.subtitle;
    QCOMPARE(chart, (QStringList{"310 · Black / 20 stitches using this thread remaining · in stash; check quantity",
                                 "DMC 321 · Black / 20 stitches using this thread remaining · 0 skeins recorded",
                                 "DMC 797 · Black / 20 stitches using this thread remaining · stock not recorded",
                                 "Kreinik · Black / 10 stitches using this thread remaining · stock unknown",
                                 "DMC 3865 · Black / 2 stitches using this thread remaining · low stock"}));
    // Records are sorted by brand and number and not in the order they were seeded. A wishlist
    // record shows that word in place of its amount, and 0.25 is shown in full where the stash
    // tab's label would round to one decimal.
    QStringList titles;
    for (const auto& row : page.recordRows()) titles << row.title + " / " + row.subtitle;
    QCOMPARE(titles, (QStringList{"Anchor 403 · Thread / Wishlist", "DMC 310 · Thread / 2.0 skeins · Box 1",
                                  "DMC 321 · Thread / 0.0 skeins", "DMC 3865 · Thread / 0.25 skeins"}));
    // The trimmed text is matched across brand and number together, so "dmc 3" finds 310, 321 and
    // 3865 but not Anchor 403.
    page.searchField()->setText(QStringLiteral("  dmc 3 "));
    QCOMPARE(page.recordRows().size(), 3);
    page.searchField()->setText(QStringLiteral("box"));
    QCOMPARE(page.recordRows().size(), 1);
    page.searchField()->clear();
    // Leaves DMC 3865 with 0.25 of 0.5. DMC 321 has no skeins but a threshold of 0, so it is not
    // low.
    page.lowStockChip()->click();
    QCOMPARE(page.recordRows().size(), 1);
    // The filters combine, and the one low record is not on the wishlist, so the page shows its
    // no-match state.
    page.wishlistChip()->click();
    QVERIFY(page.noMatchShown());
    page.lowStockChip()->click();
    page.wishlistChip()->click();

    // The form refuses bad numbers and another thread; a good save shows the new list.
    page.edit(paletteRow(4, "Anchor 797"));
    ThreadRecordDialog* dialog = page.recordDialog();
    QCOMPARE(dialog->field(0)->text(), QStringLiteral("Anchor"));
    QCOMPARE(dialog->field(1)->text(), QStringLiteral("797"));
    QCOMPARE(dialog->field(3)->text(), QStringLiteral("0.0"));
    QCOMPARE(dialog->field(4)->text(), QStringLiteral("0.5"));
    for (const char* bad : {"-1", "abc", "Infinity", ""}) {
      dialog->field(3)->setText(QString::fromLatin1(bad));
      dialog->saveButton()->click();
      QCOMPARE(dialog->errorLine()->text(), QStringLiteral("Enter a brand, thread number, and quantities of zero or more."));
    }
    dialog->field(3)->setText(QStringLiteral(" 1.5 "));
    dialog->saveButton()->click();
    QVERIFY(waitUntil([&] { return page.records().size() == 5; }));
    // A closed dialog may already be deleted or still exist hidden, so either counts as closed.
    QVERIFY(page.recordDialog() == nullptr || !page.recordDialog()->isVisible());

    // Editing a stored record fixes its identity: a new number is refused by the form, since
    // saving it would write a second record and leave the first in place.
    page.edit(std::nullopt, page.store().items().front());
    page.recordDialog()->field(1)->setText(QStringLiteral("311"));
    page.recordDialog()->saveButton()->click();
    QCOMPARE(page.recordDialog()->errorLine()->text(),
             QStringLiteral("Keep this thread\u2019s brand and number. Add a separate entry for a different thread."));

    page.copyChecklist();
    // The page's title becomes the first line of the copied checklist.
    QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("Roses: thread checklist\n")));
    QCOMPARE(currentSnackBarText(&page), QStringLiteral("Project checklist copied"));
  }

  void suppliesPageRemovesWithUndo() {
    // Every field differs from its default, so an undo that lost the threshold, location or notes
    // would show in the comparison at the end.
    QVERIFY(seed({stashItem("DMC", "310", 2, 0.5, false, "Box 1", "soft")}));
    MemoryFiles memory;
    BrowserSuppliesScreen page({}, QStringLiteral("My stash"), engineServices(), memory.files());
    page.show();
    QVERIFY(waitUntil([&] { return !page.loading(); }));
    QVERIFY(!page.checklistHeadingShown());
    // Without a palette the button is not created at all, so code that uses it has to allow for
    // null.
    QVERIFY(page.copyChecklistButton() == nullptr);
    const QString before = stashText(engineStash()).join(',');
    page.remove(page.records().front());
    QVERIFY(waitUntil([&] { return page.records().isEmpty(); }));
    QCOMPARE(currentSnackBarText(&page), QStringLiteral("DMC 310 removed from stash"));
    QCOMPARE(currentSnackBarActionLabel(&page), QStringLiteral("Undo"));
    // Undo writes the removed record back through the engine. The comparison reads the engine's
    // stash, so restoring the page's list alone would not pass.
    QVERIFY(triggerSnackBarAction(&page));
    QVERIFY(waitUntil([&] { return page.records().size() == 1; }));
    QCOMPARE(stashText(engineStash()).join(','), before);
  }

  void backupRoundTripsThroughTheFileAndTheEngine() {
    // The line break has to survive JSON escaping and the accented letter UTF-8, on the way out
    // and back.
    const QList<InventoryItem> records = {stashItem("DMC", "310", 2, 0.5, false, "Box 1", "line one\nline two"),
                                          stashItem("Anchor", "403", 0, 0, true, QString(), QString(), "Noir \u00e9")};
    QVERIFY(seed(records));
    MemoryFiles memory;
    BrowserSuppliesScreen page({}, QStringLiteral("My stash"), engineServices(), memory.files());
    page.show();
    QVERIFY(waitUntil([&] { return !page.loading(); }));
    page.exportBackup();
    // The export finishes asynchronously, so the bytes are waited for before they are used.
    QVERIFY(waitUntil([&] { return !memory.saved.isEmpty(); }));
    const QStringList stored = stashText(engineStash());

    // The stash emptied, then restored from the saved file.
    QVERIFY(clearStash());
    QTemporaryDir dir;
    // The picker just returns a path and the page reads the file itself, so the bytes must be in a
    // real file. It is closed before the restore so that they are all written.
    const QString file = dir.filePath(QStringLiteral("velmorin-stash.json"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(memory.saved);
    out.close();
    memory.picked = file;
    page.restore();
    StashRestoreDialog* dialog = page.restoreDialog();
    dialog->chooseButton()->click();
    // Choosing a file puts its text into the dialog's field, and Restore works on that text.
    // Pressing it before the text has arrived would restore from an empty field.
    QVERIFY(waitUntil([&] { return !dialog->textField()->toPlainText().isEmpty(); }));
    dialog->restoreButton()->click();
    // The dialog closes once the restore has finished.
    QVERIFY(waitUntil([&] { return page.restoreDialog() == nullptr; }));
    QCOMPARE(stashText(engineStash()), stored);
    // The page still listed the old records while the engine was emptied behind it, so the engine
    // is compared first and the page second.
    QCOMPARE(stashText(page.records()), stored);

    // A failed save puts the backup on the clipboard.
    memory.failSave = true;
    page.exportBackup();
    QVERIFY(waitUntil([&] { return currentSnackBarText(&page).startsWith(QStringLiteral("Stash backup copied.")); }));
    // The failed save left memory.saved at the first export, and the restored stash encodes to the
    // same bytes, so the clipboard must match them.
    QCOMPARE(QGuiApplication::clipboard()->text().toUtf8(), memory.saved);
  }

  void backupFilesThatCannotBeReadAreRefused() {
    MemoryFiles memory;
    BrowserSuppliesScreen page({}, QStringLiteral("My stash"), engineServices(), memory.files());
    page.show();
    QVERIFY(waitUntil([&] { return !page.loading(); }));
    QTemporaryDir dir;
    // Gives the full path of the written file, or a null string when it cannot be opened.
    const auto fileOf = [&](const QString& name, const QByteArray& bytes) {
      QFile out(dir.filePath(name));
      if (!out.open(QIODevice::WriteOnly)) return QString();
      out.write(bytes);
      return out.fileName();
    };
    page.restore();
    StashRestoreDialog* dialog = page.restoreDialog();
    const QString unreadable = QStringLiteral("This file could not be read. Choose a Velmorin stash JSON backup.");
    // One byte over the size limit, a lone byte that is not valid UTF-8, and a path where no file
    // exists. All three give the same sentence.
    for (const QString& path : {fileOf("big.json", QByteArray(4000001, ' ')), fileOf("latin.json", "caf\xe9"),
                                dir.filePath(QStringLiteral("missing.json"))}) {
      // Clears the previous message, so that each wait needs a new refusal and cannot pass on the
      // last one.
      dialog->setMessage(QString());
      memory.picked = path;
      dialog->chooseButton()->click();
      QVERIFY(waitUntil([&] { return dialog->messageLine()->text() == unreadable; }));
    }
    // Exactly at the limit the file is accepted. Loading it also removes the refusal still shown
    // from the file before.
    memory.picked = fileOf("edge.json", QByteArray(4000000, ' '));
    dialog->chooseButton()->click();
    QVERIFY(waitUntil([&] { return dialog->textField()->toPlainText().size() == 4000000; }));
    QVERIFY(dialog->messageLine()->text().isEmpty());
    // Blank text does not decode: the restore fails with its sentence.
    dialog->textField()->clear();
    dialog->restoreButton()->click();
    QVERIFY(waitUntil([&] {
      return dialog->messageLine()->text() ==
             "Restore did not finish. Check the backup and refresh your stash to see the saved records before trying again.";
    }));
  }

  void restoreThatFailsPartWayLeavesTheStashAsItWas() {
    const QList<InventoryItem> stored = {stashItem("DMC", "2", 7, 1, false, "Tin"), stashItem("Anchor", "403", 1)};
    QVERIFY(seed(stored));
    const QStringList before = stashText(engineStash());
    FailingStash failing(*engineServices().stash);
    BrowserSuppliesStore store(failing);
    // The backup replaces DMC 2 (stored as dmc 2 in another case) and adds
    // DMC 1 and 3; its third write fails.
    const QByteArray backup = encodeSuppliesBackup(
        {stashItem("DMC", "1", 4), stashItem("dmc", "2", 9), stashItem("DMC", "3", 5), stashItem("DMC", "4", 5)});
    // The first two writes pass, DMC 1 as a new record and dmc 2 over the stored DMC 2, and the
    // third is refused. The rollback has to remove the new one and write the old DMC 2 back; that
    // is a later upsert, which passes because just one number fails.
    failing.failUpsertNumber = 3;
    auto restored = store.restore(backup);
    QVERIFY(waitFor(restored));
    QVERIFY(failureOf(restored) != nullptr);
    QCOMPARE(stashText(engineStash()), before);
    QCOMPARE(stashText(store.items()), before);
    // One removal is enough: DMC 1 was the only new record written, and the replaced one is put
    // back by a write. The store's own list must return to the old state too.
    QCOMPARE(failing.removes, 1);

    // A backup that does not decode writes nothing.
    failing.upserts = 0;
    // Cutting the text after 40 bytes leaves broken JSON. The whole backup is decoded before the
    // first write, so the count set to 0 above stays there, and the failure is the decoder's error
    // and not the engine's.
    auto refused = store.restore(backup.left(40));
    QVERIFY(waitFor(refused));
    QVERIFY(holds<SuppliesBackupError>(failureOf(refused)));
    QCOMPARE(failing.upserts, 0);

    // The same restore without a failure replaces and appends.
    failing.failUpsertNumber = 0;
    auto complete = store.restore(backup);
    QVERIFY(waitFor(complete));
    QVERIFY(failureOf(complete) == nullptr);
    // DMC 2 and Anchor 403 were stored, and 1, 3 and 4 are new, which makes five. The replaced
    // record keeps its place at the front but takes the backup's amount and its spelling "dmc".
    QCOMPARE(engineStash().size(), 5);
    QCOMPARE(engineStash().front().quantitySkeins(), 9.0);
    QCOMPARE(engineStash().front().brand(), QStringLiteral("dmc"));
  }

  void suppliesPageWithoutItsStashDisablesChanges() {
    EngineDoubles doubles;
    class BrokenStash final : public StashService {
     public:
      QFuture<QList<InventoryItem>> threads() override { return fail(); }
      QFuture<QList<InventoryItem>> add(const InventoryItem&) override { return fail(); }
      QFuture<QList<InventoryItem>> upsert(const InventoryItem&) override { return fail(); }
      QFuture<QList<InventoryItem>> remove(const QString&, const QString&) override { return fail(); }
      QFuture<QList<PaletteInventoryStatus>> matchPalette(const ChartRef&) override {
        return engineFailure<QList<PaletteInventoryStatus>>(QStringLiteral("[io_error] unreadable"));
      }

     private:
      // One failed answer shared by the four calls that return the stash; matchPalette returns
      // another type and builds its own.
      static QFuture<QList<InventoryItem>> fail() {
        return engineFailure<QList<InventoryItem>>(QStringLiteral("[io_error] unreadable"));
      }
    } broken;
    MemoryFiles memory;
    BrowserSuppliesScreen page({paletteRow(1, "DMC 310", 5)}, QStringLiteral("Chart: thread checklist"),
                               EngineServices{&doubles.charts, nullptr, nullptr, &broken}, memory.files());
    page.show();
    QVERIFY(waitUntil([&] { return !page.loading(); }));
    // Loading ends after a failure too, with the error kept for the page to show. Adding,
    // restoring and editing rows are disabled, since the page has no list to base a change on.
    QVERIFY(page.loadError().has_value());
    QVERIFY(!page.addButton()->isEnabled());
    QVERIFY(!page.restoreButton()->isEnabled());
    // The checklist is built from the palette, so copying it still works; the rows just report
    // their stock as unknown.
    QVERIFY(page.copyChecklistButton()->isEnabled());
    QCOMPARE(page.chartRows().size(), 1);
    QVERIFY(page.chartRows().front().subtitle.endsWith(QStringLiteral("stock unknown")));
    QVERIFY(!page.chartRows().front().edit->isEnabled());
  }
};

}  // namespace

VELMORIN_APP_SUITE_MAIN("stash_supplies", StashSuppliesTest)
#include "stash_supplies_test.moc"
