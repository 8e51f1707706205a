// JSON text with keys in a chosen order (QJsonObject sorts its keys).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace velmorin::app {

// A compact JSON object of text values, keys in the order given.
QByteArray orderedJsonObject(const QList<std::pair<QString, QString>>& fields);

// One text as a JSON string literal, quotes included.
QByteArray jsonString(const QString& text);

}  // namespace velmorin::app
