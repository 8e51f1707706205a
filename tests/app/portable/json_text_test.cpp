// JSON text as the portable store reads and writes it: strings written as
// Qt's JSON writer writes them, and the strict reading that keeps each
// value's bytes.

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "app/util/json_text.h"
#include "portable_test_support.h"

using namespace velmorin::app;

// Checks JSON text in both directions: strings written out as JSON, and JSON text read back
// without changing a value's bytes. The writing tests compare with Qt's own writer or read the
// result back, so writer and reader check each other. The reading tests run tables: a slot ending
// in _data adds rows, and Qt Test runs the slot of the same name once per row. The tests share no
// state, so any of them can run alone.
class JsonTextTest : public QObject {
  Q_OBJECT

 private slots:
  void stringsAreWrittenAsQtWritesThem() {
    QString every;
    // Covers U+0001 to U+D7FF and stops there because a lone surrogate is not valid text.
    for (char16_t c = 1; c < 0xD800; ++c) every += QChar(c);
    // The first four bytes are U+1F9F5, which QString holds as a surrogate pair, so a character of
    // two code units is covered too.
    every += QString::fromUtf8("\xF0\x9F\xA7\xB5 \\ \" / \x7F");
    const QByteArray qt = QJsonDocument(QJsonArray{every}).toJson(QJsonDocument::Compact);
    // Compact output is the string between one "[" and one "]", so dropping the first and last
    // byte leaves just the string literal.
    QCOMPARE(jsonString(every), qt.mid(1, qt.size() - 2));
    QCOMPARE(jsonStringValue(jsonString(every)), std::optional<QString>(every));
  }

  void aLeadingU_FEFFIsPartOfTheString() {
    // Two marks, because a decoder that takes a leading U+FEFF for a byte order mark would drop
    // the first and leave one.
    const QString text = QString(2, QChar(0xFEFF)) + QStringLiteral("x");
    QCOMPARE(jsonStringValue(jsonString(text)), std::optional<QString>(text));
    QCOMPARE(jsonStringValue("\"\\ufeffx\""), std::optional<QString>(text.mid(1)));
  }

  void bytesThatAreNotUtf8AreWrittenAsReplacements() {
    QByteArray out;
    // The length 8 counts bytes, not characters. C3 opens a two-byte sequence, but "(" cannot
    // continue it, so C3 alone is replaced and "(" stays. ED A0 80 would encode a surrogate, and
    // each of its three bytes gets its own replacement.
    appendJsonStringUtf8(out, QByteArray("a\xC3(b\xED\xA0\x80\"", 8));
    QVERIFY(isJsonValue(out));
    QCOMPARE(*jsonStringValue(out), QStringLiteral("a\uFFFD(b\uFFFD\uFFFD\uFFFD\""));
  }

  void readingIsStrict_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("array") << QByteArray(" [1, -0.5e+3, \"a\\u00e9\\n\", true, null, {\"k\": [false]}] ") << true;
    QTest::newRow("empty array") << QByteArray("[]") << true;
    QTest::newRow("trailing comma") << QByteArray("[1,]") << false;
    QTest::newRow("cut short") << QByteArray("[{\"a\":\"b") << false;
    QTest::newRow("two values") << QByteArray("[] []") << false;
    QTest::newRow("leading zero") << QByteArray("[01]") << false;
    QTest::newRow("bare fraction") << QByteArray("[1.]") << false;
    // C++ turns \t into a raw tab here, while the next row's doubled backslash leaves a real JSON
    // escape.
    QTest::newRow("control character in a string") << QByteArray("[\"a\tb\"]") << false;
    QTest::newRow("unknown escape") << QByteArray("[\"\\x\"]") << false;
    // C0 AF is an overlong encoding of "/", which UTF-8 forbids.
    QTest::newRow("not UTF-8") << QByteArray("[\"\xC0\xAF\"]") << false;
    QTest::newRow("encoded surrogate") << QByteArray("[\"\xED\xA0\x80\"]") << false;
    QTest::newRow("single quotes") << QByteArray("['a']") << false;
    // The 600 brackets are balanced, so nesting depth is the sole reason to refuse this text.
    QTest::newRow("too deep") << QByteArray(600, '[') + QByteArray(600, ']') << false;
  }
  void readingIsStrict() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QCOMPARE(isJsonValue(text), valid);
    // The valid rows are all arrays, so both readers must give the same verdict on each row.
    QCOMPARE(jsonArrayElements(text).has_value(), valid);
  }

  void membersKeepTheirBytes() {
    // The key "id" comes twice and the spacing is uneven, to show that neither is tidied away.
    const QByteArray object = "{\"id\" : \"x\\\"y\", \"n\":12 ,\"o\":{\"a\":[1, 2]},\"id\":\"last\"}";
    const auto members = *jsonObjectMembers(object);
    QCOMPARE(members.size(), 4u);
    QCOMPARE(members[0].key, QStringLiteral("id"));
    // The value keeps its quotes and its backslash; decoding is left to jsonStringValue.
    QCOMPARE(members[0].value, QByteArrayView("\"x\\\"y\""));
    QCOMPARE(members[2].value, QByteArrayView("{\"a\":[1, 2]}"));
    // Both "id" members stay in the list, but lookup by name gives the last one.
    QCOMPARE(*jsonStringValue(*jsonMember(members, u"id")), QStringLiteral("last"));
    QCOMPARE(jsonIntegerValue(*jsonMember(members, u"n")), std::optional<qint64>(12));
  }

  void integersAreWholeNumbersInRange_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("read");
    QTest::newRow("zero") << QByteArray("0") << qint64(0) << true;
    QTest::newRow("minus zero") << QByteArray("-0") << qint64(0) << true;
    QTest::newRow("largest") << QByteArray("9223372036854775807") << std::numeric_limits<qint64>::max() << true;
    QTest::newRow("smallest") << QByteArray("-9223372036854775808") << std::numeric_limits<qint64>::min() << true;
    // One above the largest qint64. In rows that are not read, the value column is ignored.
    QTest::newRow("too large") << QByteArray("9223372036854775808") << qint64(0) << false;
    // Refused by its form, although 1.0 is a whole number.
    QTest::newRow("fraction") << QByteArray("1.0") << qint64(0) << false;
    QTest::newRow("exponent") << QByteArray("1e2") << qint64(0) << false;
    QTest::newRow("text") << QByteArray("\"1\"") << qint64(0) << false;
  }
  void integersAreWholeNumbersInRange() {
    QFETCH(QByteArray, text);
    QFETCH(qint64, value);
    QFETCH(bool, read);
    QCOMPARE(jsonIntegerValue(text), read ? std::optional<qint64>(value) : std::nullopt);
  }
};

VELMORIN_PORTABLE_SUITE(JsonTextTest)
#include "json_text_test.moc"
