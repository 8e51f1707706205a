// The bridge record classes: equality and hashing as values, and records
// that the application sends coming back unchanged through the codec.

#include <QSet>
#include <QtTest>

#include <cmath>
#include <limits>

#include "app/bridge/bridge_records.h"
#include "app/bridge/wire_codec.h"
#include "app_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// Each call wraps its own lists, so two results hold equal contents but never the same lists.
ProjectMetadata metadata(QStringList tags) {
  return ProjectMetadata(QStringLiteral("active"), std::move(tags), QList<ProjectPhoto>{}, 10, 4);
}

ChartSummary summary() {
  return ChartSummary(QStringLiteral("Rose"), QStringLiteral("Ann"), QString(), 40, 30, 1200, 5,
                      QStringLiteral("OXS round-trip"));
}

// Holds two lists, page diagnostics and warnings, so two calls give reports that compare unequal,
// unlike two calls of summary().
AnalysisReport report() {
  return AnalysisReport(QStringLiteral("ok"), 0.5, std::nullopt, QList<PageDiagnostic>{},
                        LegendSummary(QStringLiteral("symbol_table"), 3, 3, 0), BindingSummary(3, 3, 0, 0),
                        QList<WarningDto>{}, std::nullopt);
}

// Writes a record as a request would carry it and reads it back as a reply.
template <class Record>
Record roundTrip(const Record& record) {
  // Clears earlier requests, so that requests.at(0) below is the one sent by this call and not by
  // a previous round trip.
  FakeEngine::reset();
  auto binding = FakeEngine::binding();
  QByteArray bytes;
  {
    RequestBuffer out(*binding);
    writeValue<Record>(out, record, nullptr);
    out.dispatch(0, 0);
    // The bytes are copied out before the buffer's scope ends, and only after dispatch has handed
    // them to the fake engine.
    bytes = FakeEngine::requests.at(0).bytes;
  }
  // The reader gets a bare pointer and length, so bytes is declared outside the block and stays
  // unchanged while reading.
  ReplyReader in(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size());
  Record back = in.read<Record>();
  // Leftover bytes mean that writer and reader disagree on the layout even if the fields look
  // right. qFatal is used because QVERIFY returns without a value, which a function returning
  // Record can't do.
  if (in.position() != bytes.size()) qFatal("record not read exactly");
  return back;
}

}  // namespace

class BridgeRecordsTest : public QObject {
  Q_OBJECT

 private slots:
  void listFieldsCompareByIdentity() {
    ProjectMetadata a = metadata({QStringLiteral("gift")});
    ProjectMetadata b = metadata({QStringLiteral("gift")});
    QVERIFY(!(a == b));  // equal but separate lists
    QVERIFY(a == a);
    ProjectMetadata copy = a;
    QVERIFY(copy == a);  // a copy shares its lists
    QCOMPARE(qHash(copy), qHash(a));
  }

  void doublesCompareNumerically() {
    PaletteInventoryStatus two(1, true, false, false, 2.0);
    PaletteInventoryStatus twoAndHalf(1, true, false, false, 2.5);
    QVERIFY(!(two == twoAndHalf));
    double nan = std::numeric_limits<double>::quiet_NaN();
    PaletteInventoryStatus a(1, true, false, false, nan);
    PaletteInventoryStatus b(1, true, false, false, nan);
    QVERIFY(!(a == b));
    // NaN is unequal to itself, so a comparison of the double alone would fail here; a record must
    // still equal itself.
    QVERIFY(a == a);
  }

  void absentOptionalDiffersFromEmptyText() {
    ImportResult absent(std::nullopt, summary(), report());
    ImportResult empty(QString(), summary(), report());
    QVERIFY(!(absent == empty));
    QVERIFY(!(ImportResult(QString(), summary(), report()) == empty));  // nested reports hold lists
  }

  void nestedRecordsWithoutListsCompareByValue() {
    QVERIFY(summary() == summary());
    QCOMPARE(qHash(summary()), qHash(summary()));
    // A set keeps one entry only if both the hash and the equality of the two records agree.
    QSet<ChartSummary> set{summary(), summary()};
    QCOMPARE(set.size(), 1);
    QVERIFY(!(summary() == ChartSummary(QStringLiteral("Rose"), QStringLiteral("Ann"), QString(), 40, 30, 1201, 5,
                                        QStringLiteral("OXS round-trip"))));
  }

  void largeU64Survives() {
    // 2^63 + 5 is above the signed 64-bit maximum, and a double would round away the 5, so a
    // detour through either type would show.
    quint64 big = (quint64{1} << 63) + 5;
    RecentFileEntry a(QStringLiteral("/a.oxs"), QStringLiteral("a.oxs"), big);
    RecentFileEntry b(QStringLiteral("/a.oxs"), QStringLiteral("a.oxs"), big);
    QCOMPARE(a.openedAtEpoch(), big);
    QVERIFY(a == b);
    QCOMPARE(qHash(a), qHash(b));
  }

  void sentRecordsComeBackUnchanged() {
    InventoryItem item(QStringLiteral("DMC"), QStringLiteral("310"), QStringLiteral("Black"),
                       QStringLiteral("000000"), 2.5, QStringLiteral("drawer"), 1.0, QStringLiteral("n"), true,
                       -1700000000);
    // This record has no list field, so whole-record equality works. The negative last argument
    // also checks that a sign survives.
    QVERIFY(roundTrip(item) == item);

    PatternEntry entry(QStringLiteral("id"), QStringLiteral("Rose"), QStringLiteral("Ann"), QString(),
                       QStringLiteral("active"), QStringList{QStringLiteral("a"), QStringLiteral("b")}, QString(),
                       QStringLiteral("/l/rose.oxs"), QString(), QStringLiteral("2026"), QStringLiteral("aida"),
                       QStringLiteral("10x10"), 42);
    PatternEntry back = roundTrip(entry);
    // Reading back builds a new list, so the records as wholes would differ; the list contents and
    // single fields are compared instead.
    QCOMPARE(back.tags().list(), entry.tags().list());
    QCOMPARE(back.updatedAtEpoch(), 42);
    QCOMPARE(back.finishedSize(), entry.finishedSize());

    // Points cross as 32-bit floats.
    UserRegion region(QList<QPointF>{{0.5, 1.25}, {100.1, 2}}, 10, 12, 1);
    UserRegion regionBack = roundTrip(region);
    QCOMPARE(regionBack.corners().list().at(0), QPointF(0.5, 1.25));
    // 0.5 and 1.25 are exact in binary, but 100.1 is not: as a 32-bit float it becomes about
    // 100.0999985, so the expected value is narrowed the same way.
    QCOMPARE(regionBack.corners().list().at(1).x(), double(float(100.1)));
    QCOMPARE(regionBack.rows(), 12);
  }
};

VELMORIN_APP_SUITE_GUILESS_MAIN("bridge_records", BridgeRecordsTest)
#include "bridge_records_test.moc"
