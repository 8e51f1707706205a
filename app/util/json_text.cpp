#include "app/util/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velmorin::app {

QByteArray jsonString(const QString& text) {
  // Let Qt do the escaping: a one-item array, without its brackets.
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2);
}

QByteArray orderedJsonObject(const QList<std::pair<QString, QString>>& fields) {
  QByteArray out = "{";
  for (qsizetype i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += jsonString(fields[i].first);
    out += ':';
    out += jsonString(fields[i].second);
  }
  out += '}';
  return out;
}

}  // namespace velmorin::app
