/*
 * Appends a print script to the chart's HTML and saves it through the download functions, dropping
 * their written-or-cancelled result.
 */
#include "app/widgets/portable_print_native.h"

#include "app/widgets/portable_download_native.h"

namespace velmorin::app {

namespace {

// The document needs an element with this id. Standing after the markup, the script runs once that
// element exists.
constexpr char kPrintScript[] =
    "<script>document.getElementById(\"velmorin-print\").addEventListener(\"click\","
    "function(){window.print();});</script>";

}  // namespace

QString withPrintScript(const QString& html) { return html + QLatin1String(kPrintScript); }

// The script is plain ASCII, so appending its bytes keeps the document valid UTF-8.
QByteArray withPrintScript(QByteArray utf8Html) {
  utf8Html.append(kPrintScript);
  return utf8Html;
}

QFuture<void> openPrintableChart(const QString& html, const TextSaveTarget& target) {
  // A failed future passes its error on; the continuation runs only on success.
  return downloadText(QString::fromLatin1(kPrintableChartFileName), withPrintScript(html), target).then([](bool) {});
}

QFuture<void> openPrintableChart(const QString& html) { return openPrintableChart(html, desktopTextSaveTarget()); }

QFuture<void> openPrintableChart(QByteArray utf8Html, const TextSaveTarget& target) {
  return downloadBytes(QString::fromLatin1(kPrintableChartFileName), withPrintScript(std::move(utf8Html)), target)
      .then([](bool) {});
}

}  // namespace velmorin::app
