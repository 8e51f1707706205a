/*
 * Joins projects into one backup text and turns such a text back into new projects. Writing only
 * strings together what toJson() gives. Reading works from the outside in: the encoding, the JSON,
 * the members of the object, then each project in turn. A failure at one of these steps is thrown
 * before the list is returned, so the caller gets no partial list.
 */
#include "app/portable/portable_library_backup.h"

#include "app/util/json_text.h"

#include <QStringDecoder>

namespace velmorin::app {
namespace {

const char* const kNotABackup = "This is not a supported Velmorin library backup. Nothing was changed.";

}  // namespace

QByteArray portableLibraryBackup(const QList<PortableProject>& projects) {
  QByteArray out = R"({"format":"velmorin-library","version":1,"projects":[)";
  for (qsizetype i = 0; i < projects.size(); ++i) {
    if (i > 0) out += ',';
    out += projects[i].toJson();
  }
  out += "]}";
  return out;
}

QList<PortableProject> restoredPortableProjects(QByteArrayView backup) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // decode() is lazy and the conversion to QString is what runs it; without that, hasError() would
  // have nothing to report.
  static_cast<void>(QString(utf8.decode(backup)));
  if (utf8.hasError()) throw PortableChartError("This backup is not readable text. Nothing was changed.");
  // Not valid JSON: most often a backup cut short while it was copied.
  if (!isJsonValue(backup)) throw PortableChartError("This backup is damaged or incomplete. Nothing was changed.");
  const std::optional<std::vector<JsonMember>> members = jsonObjectMembers(backup);
  if (!members) throw PortableChartError(kNotABackup);
  const std::optional<QByteArrayView> format = jsonMember(*members, u"format");
  const std::optional<QByteArrayView> version = jsonMember(*members, u"version");
  const std::optional<QByteArrayView> list = jsonMember(*members, u"projects");
  const std::optional<std::vector<QByteArrayView>> elements =
      list ? jsonArrayElements(*list) : std::nullopt;
  if (!format || jsonStringValue(*format) != QStringLiteral("velmorin-library") || !version ||
      jsonIntegerValue(*version) != 1 || !elements) {
    throw PortableChartError(kNotABackup);
  }
  QList<PortableProject> restored;
  restored.reserve(qsizetype(elements->size()));
  for (QByteArrayView element : *elements) {
    const PortableProject stored = PortableProject::fromJson(element);
    const PortableChart chart = PortableChart::fromOxsUtf8(stored.oxs);
    PortableProject copy = PortableProject::create(chart);
    // create() gives revision 0, the number save() assumes for a project the library does not
    // hold; a restored copy goes straight into the library, so it starts at 1.
    copy.revision = 1;
    copy.settings = stored.settings;
    restored.append(std::move(copy));
  }
  return restored;
}

}  // namespace velmorin::app
