/*
 * Explains in words how an import went. For a failure, the kind is cut out of the error text and
 * looked up in one table of sentences, with a general sentence for whatever the table lacks. For a
 * report, the functions look at its parse error first and otherwise build lines on pages, colors
 * and confidence. The number helpers at the bottom of these lines keep percentages and plurals
 * uniform.
 */
#include "app/controllers/import_errors.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace velmorin::app {
namespace {

struct KindSentence {
  const char* kind;
  const char* sentence;
};
constexpr KindSentence kParseSentences[] = {
    {"not_a_pdf", "This file isn't a PDF we can read."},
    {"unsupported_feature", "Velmorin cannot read part of this PDF yet."},
    {"no_chart_found", "We couldn't find a chart grid in this file."},
    {"not_an_image", "Could not open this image. Try another image file."},
    {"io_error", "Could not open the file. Check that it is still available."},
    {"too_large", "This file is too large to check."},
    {"too_complex", "This PDF is too complex to read automatically."},
    {"timeout", "This file took too long to read."},
    {"unsupported_format", "Velmorin cannot read this file type."},
};

}  // namespace

std::optional<QString> importErrorKind(const QString& text) {
  // The pattern isn't anchored, so the token may stand anywhere: "open: [io_error] denied" gives
  // "io_error", without the brackets. "[IO]" doesn't match because of its capitals.
  static const QRegularExpression kKind(QStringLiteral("\\[([a-z][a-z0-9_]*)\\]"));
  const QRegularExpressionMatch match = kKind.match(text);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1);
}

QString importErrorExplanation(const std::optional<QString>& kind) {
  // This kind is handled here and not in the table, so parseErrorExplanation() alone answers it
  // with the general sentence.
  if (kind && *kind == QLatin1String("bad_option")) {
    return QStringLiteral("This is already a Velmorin chart — open it directly.");
  }
  return parseErrorExplanation(kind.value_or(QString()));
}

QString parseErrorExplanation(const QString& kind) {
  for (const KindSentence& entry : kParseSentences) {
    if (kind == QLatin1String(entry.kind)) return QString::fromUtf8(entry.sentence);
  }
  return genericImportError();
}

QString genericImportError() { return QStringLiteral("Could not read this file automatically."); }

QString countText(quint64 count, const QString& singular, const QString& plural) {
  return QString::number(count) + QLatin1Char(' ') + (count == 1 ? singular : plural);
}

QStringList parseReasonLines(const AnalysisReport& report) {
  if (report.parseError()) return {parseErrorExplanation(*report.parseError())};
  QStringList lines;
  const auto& pages = report.pages().list();
  const auto chartPages = std::count_if(pages.begin(), pages.end(),
                                        [](const PageDiagnostic& page) { return page.role() == QLatin1String("chart"); });
  if (chartPages > 0) {
    lines << QStringLiteral("Grid found on ") + countText(quint64(chartPages), QStringLiteral("page"), QStringLiteral("pages"));
  }
  const LegendSummary& legend = report.legend();
  const BindingSummary& binding = report.binding();
  // At most one color line is added, the legend's own count coming first. With no legend entries,
  // none bound from the legend and 3 nearest shades, it reads "3 colors matched to the nearest
  // thread shade (no legend read)"; with 2 of 5 bound from the legend it reads "2 of 5 colors
  // matched".
  if (legend.entriesFound() >= 1) {
    lines << QStringLiteral("Legend matched %1 of %2 colors").arg(legend.matched()).arg(legend.entriesFound());
  } else if (binding.fromLegend() == 0 && binding.nearestShade() >= 1) {
    lines << countText(quint64(binding.nearestShade()), QStringLiteral("color"), QStringLiteral("colors")) +
                 QStringLiteral(" matched to the nearest thread shade (no legend read)");
  } else if (binding.totalColors() > 0) {
    lines << QStringLiteral("%1 of %2 colors matched").arg(binding.fromLegend()).arg(binding.totalColors());
  }
  // Keeps the promise of at least one line when neither chart pages nor colors were found.
  if (lines.isEmpty()) lines << QStringLiteral("Chart read. Check the details below.");
  return lines;
}

QString percentText(double fraction) {
  // NaN reads as 0; halves round away from zero.
  const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  // The value is within 0 to 100 here, so the cast to int can't overflow: 0.875 gives 87.5 and
  // then "88%", and 1.2 gives "100%".
  return QString::number(static_cast<int>(std::round(clamped * 100.0))) + QLatin1Char('%');
}

std::optional<QString> overallConfidenceText(const AnalysisReport& report) {
  if (report.parseError()) return std::nullopt;
  if (report.confidence()) return QStringLiteral("Overall confidence ") + percentText(*report.confidence());
  // The note is used only without a measured confidence; an empty one would leave the text ending
  // in a bare colon.
  if (report.confidenceNote() && !report.confidenceNote()->isEmpty()) {
    return QStringLiteral("Confidence not measured: ") + *report.confidenceNote();
  }
  return QStringLiteral("Confidence not measured");
}

QString pageConfidenceText(const PageDiagnostic& page) {
  if (page.role() == QLatin1String("chart") && page.gridConfidence()) return percentText(*page.gridConfidence());
  return QStringLiteral("—");
}

QString groupedCount(quint64 count) {
  QString digits = QString::number(count);
  // Working from the right keeps the positions still to come valid: "1234567" becomes "1234,567"
  // at 4, then "1,234,567" at 1. Stopping at 0 spares "123" a leading comma.
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
  return digits;
}

QString manualSetupHint() {
  return QStringLiteral("Choose the chart and legend pages, or use Manual corners to mark the chart area.");
}

}  // namespace velmorin::app
