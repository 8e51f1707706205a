// JSON text: objects with keys in a chosen order (QJsonObject sorts its
// keys), strings written fast, and a strict reading that keeps the bytes of
// each value as they were written, so that a value can be checked on its own
// and copied back unchanged.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace velmorin::app {

// A compact JSON object of text values, keys in the order given.
QByteArray orderedJsonObject(const QList<std::pair<QString, QString>>& fields);

// One text as a JSON string literal, quotes included.
QByteArray jsonString(const QString& text);
// Appends `text` as a JSON string literal: UTF-8, with only the quote, the
// backslash and control characters escaped.
void appendJsonString(QByteArray& out, QStringView text);
// The same for text already in UTF-8; a byte sequence that is not UTF-8 is
// written as U+FFFD, so the literal is always valid JSON.
void appendJsonStringUtf8(QByteArray& out, QByteArrayView utf8);

// Whether `text` is one JSON value, white space around it allowed (RFC 8259:
// strings of valid UTF-8, nesting up to 512 deep).
bool isJsonValue(QByteArrayView text);

// The elements of a JSON array, as views into `value`; none when `value`
// (white space around it allowed) is not a valid JSON array.
std::optional<std::vector<QByteArrayView>> jsonArrayElements(QByteArrayView value);

// One member of a JSON object: its key, and its value as written.
struct JsonMember {
  QString key;
  QByteArrayView value;
};
// The members of a JSON object in the order written (a repeated key appears
// each time); none when `value` is not a valid JSON object.
std::optional<std::vector<JsonMember>> jsonObjectMembers(QByteArrayView value);
// The value of the last member named `key`, as written; none when there is none.
std::optional<QByteArrayView> jsonMember(const std::vector<JsonMember>& members, QStringView key);

// A JSON string value (quotes included, as written) decoded; none when it is
// no string. A lone escaped surrogate reads as U+FFFD.
std::optional<QString> jsonStringValue(QByteArrayView value);
std::optional<QByteArray> jsonStringUtf8(QByteArrayView value);
// A JSON number written as a whole number (no fraction, no exponent) within
// the range of qint64; none otherwise.
std::optional<qint64> jsonIntegerValue(QByteArrayView value);
// Whether a valid JSON value is the literal null, or an object.
bool isJsonNull(QByteArrayView value);
bool isJsonObject(QByteArrayView value);

}  // namespace velmorin::app
