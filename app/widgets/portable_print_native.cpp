#include "app/widgets/portable_print_native.h"

#include "app/widgets/portable_download_native.h"

namespace velmorin::app {

QString withPrintScript(const QString& html) {
  return html + QStringLiteral(
                    "<script>document.getElementById(\"velmorin-print\").addEventListener(\"click\","
                    "function(){window.print();});</script>");
}

QFuture<void> openPrintableChart(const QString& html, const TextSaveTarget& target) {
  // A failed future passes its error on; the continuation runs only on success.
  return downloadText(QString::fromLatin1(kPrintableChartFileName), withPrintScript(html), target).then([](bool) {});
}

QFuture<void> openPrintableChart(const QString& html) { return openPrintableChart(html, desktopTextSaveTarget()); }

}  // namespace velmorin::app
