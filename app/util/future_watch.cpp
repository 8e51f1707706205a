#include "app/util/future_watch.h"

#include <QString>

namespace velmorin::app {

QString exceptionText(std::exception_ptr error) {
  if (!error) return QString();
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace velmorin::app
