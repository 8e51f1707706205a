// Delivering the printable HTML chart on the desktop: saved as a file that
// the user opens in a web browser and prints from there.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

#include "app/widgets/text_save_target.h"

namespace velmorin::app {

// The file name the printable chart is offered under.
inline constexpr char kPrintableChartFileName[] = "Velmorin-printable-chart.html";

// The printable document with the script that makes its button open the
// browser's print dialog, after its closing tag.
QString withPrintScript(const QString& html);
QByteArray withPrintScript(QByteArray utf8Html);

// Saves the printable document (with the print script) through the save
// dialog. The future finishes once the file is written or the user cancelled,
// and tells neither; it holds the error of a failed dialog or write.
QFuture<void> openPrintableChart(const QString& html, const TextSaveTarget& target);
QFuture<void> openPrintableChart(const QString& html);
// The same for the document as UTF-8 (as PortableChartPrint::htmlUtf8 gives it).
QFuture<void> openPrintableChart(QByteArray utf8Html, const TextSaveTarget& target);

}  // namespace velmorin::app
