// Fuzzes the reading of the portable library file: the strict JSON reading
// that keeps each value's bytes and the project objects read from it.
// Whatever is read as an array must read the same when its elements are
// joined again; a project that reads must write a JSON object that reads
// back to the same project; a string value must write and read back to the
// same text; refusals must carry a finished sentence.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/portable/portable_chart.h"
#include "app/portable/portable_project_store.h"
#include "app/util/json_text.h"

namespace {

using namespace velmorin::app;

void check(bool ok) {
  if (!ok) std::abort();
}

void checkProject(QByteArrayView element) {
  try {
    const PortableProject project = PortableProject::fromJson(element);
    const QByteArray written = project.toJson();
    check(isJsonValue(written));
    const PortableProject again = PortableProject::fromJson(written);
    check(again.id == project.id && again.oxs == project.oxs && again.revision == project.revision &&
          again.updatedAt == project.updatedAt && again.settings == project.settings);
  } catch (const PortableChartError& error) {
    const QByteArray message(error.what());
    check(!message.isEmpty() && message.endsWith('.'));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const bool valid = isJsonValue(text);
  const std::optional<std::vector<QByteArrayView>> elements = jsonArrayElements(text);
  check(!elements || valid);
  if (const std::optional<QString> string = jsonStringValue(text)) {
    check(jsonStringValue(jsonString(*string)) == string);
  }
  if (!elements) return 0;
  QByteArray joined = "[";
  for (std::size_t i = 0; i < elements->size(); ++i) {
    check(isJsonValue((*elements)[i]));
    if (i > 0) joined += ',';
    joined += (*elements)[i];
  }
  joined += ']';
  const std::optional<std::vector<QByteArrayView>> again = jsonArrayElements(joined);
  check(again && again->size() == elements->size());
  for (std::size_t i = 0; i < elements->size(); ++i) {
    check((*again)[i] == (*elements)[i]);
    checkProject((*elements)[i]);
  }
  return 0;
}
