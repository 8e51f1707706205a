/*
 * Turns the text of a failed edit into a sentence for the user by searching it for known
 * fragments; an exception is first reduced to its text and then takes the same path.
 */
#include "app/controllers/edit_errors.h"

#include "app/util/future_watch.h"

#include <QStringList>

namespace velmorin::app {

QString editErrorMessage(const QString& errorText, const QString& action) {
  struct Rule {
    QStringList needles;
    const char* message;
  };
  static const Rule kRules[] = {
      {{QStringLiteral("only .oxs is editable")}, "Only .oxs charts can be edited. Save an editable copy first."},
      {{QStringLiteral("no FullStitch at")}, "There's no stitch in that cell."},
      {{QStringLiteral("No such file"), QStringLiteral("cannot find the file"), QStringLiteral("cannot find the path")},
       "This chart is no longer where it was. It may have been moved or deleted."},
      {{QStringLiteral("Access is denied"), QStringLiteral("Permission denied")},
       "This chart can't be written to. It may be read-only or open in another app."},
  };
  // The first rule in table order with a fragment in the text wins. Case counts: "Permission
  // denied" is recognised, while "permission denied" falls through to the general sentence built
  // from the action.
  for (const Rule& rule : kRules) {
    for (const QString& needle : rule.needles) {
      if (errorText.contains(needle, Qt::CaseSensitive)) return QString::fromUtf8(rule.message);
    }
  }
  return action + QStringLiteral(" failed. The file may have been moved, or is read-only.");
}

QString editErrorMessage(std::exception_ptr error, const QString& action) {
  return editErrorMessage(exceptionText(error), action);
}

}  // namespace velmorin::app
