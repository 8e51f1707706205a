// The vocabulary in which every import ends: the kind an engine error text
// carries, the sentence for each kind, and the short lines that say how a
// reading of a pattern PDF or picture went (its AnalysisReport).
#pragma once

#include "app/bridge/bridge_records.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmorin::app {

// The first "[kind]" in any error text (a lower-case letter, then lower-case
// letters, digits or underscores, between square brackets); none without one.
std::optional<QString> importErrorKind(const QString& text);

// The sentence for a failed import: the already-a-chart sentence for
// "bad_option" (an .oxs file handed to the importer), else that of
// parseErrorExplanation; an absent kind counts as the empty one.
QString importErrorExplanation(const std::optional<QString>& kind);

// The sentence for a reading that failed with `kind`; a kind without a
// sentence of its own (the empty one too) gets the general sentence.
QString parseErrorExplanation(const QString& kind);

// The general sentence: "Could not read this file automatically."
QString genericImportError();

// The report's short reason lines, at least one.
QStringList parseReasonLines(const AnalysisReport& report);

// "Overall confidence 88%", or why it was not measured; none when the
// reading failed.
std::optional<QString> overallConfidenceText(const AnalysisReport& report);

// A page's grid confidence ("88%") for a chart page that has one, else "—".
QString pageConfidenceText(const PageDiagnostic& page);

// A fraction as a whole percentage, clamped to 0..100 ("88%").
QString percentText(double fraction);

// A count with its digits grouped by three with commas ("1,000").
QString groupedCount(quint64 count);

// "<n> <singular>" or "<n> <plural>" ("1 color", "3 colors").
QString countText(quint64 count, const QString& singular, const QString& plural);

// The hint shown where the user may set up the reading by hand.
QString manualSetupHint();

}  // namespace velmorin::app
