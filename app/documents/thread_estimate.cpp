/*
 * Counts a chart's unfinished full crosses by colour and turns each count into skeins. fromChart()
 * reads the chart once; the object then keeps those inputs beside the typed fields, the over
 * setting and the strands. The setters only store a value and emit changed(): skeins() parses the
 * fields anew at each call, and text() builds its colour lines from colorsRemaining() and
 * skeins().
 */
#include "app/documents/thread_estimate.h"

#include "app/portable/portable_chart.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace velmorin::app {

ThreadEstimateInputs ThreadEstimateInputs::fromChart(const PortableChart& chart) {
  ThreadEstimateInputs inputs;
  inputs.title = chart.title();
  inputs.palette = chart.paletteEntries();
  for (const PortableMark& mark : chart.marks()) {
    if (mark.marked()) continue;
    // A full cross counts under its first index alone, so front() needs a mark with at least one.
    // Two open crosses of index 5 give remainingCrosses[5] = 2, as a new key starts at 0.
    if (mark.kind() == PortableKind::full) {
      ++inputs.remainingCrosses[mark.indices().front()];
    } else {
      ++inputs.otherUnfinished;
    }
  }
  return inputs;
}

ThreadEstimate::ThreadEstimate(ThreadEstimateInputs inputs, QObject* parent)
    : QObject(parent), m_inputs(std::move(inputs)) {
  // Reads m_inputs, since the parameter has already been moved from.
  for (const PaletteEntry& entry : m_inputs.palette) m_strands.insert(int(entry.palindex()), kDefaultStrands);
}

void ThreadEstimate::setFabricCountText(const QString& text) {
  m_count = text;
  emit changed();
}

void ThreadEstimate::setSkeinMetresText(const QString& text) {
  m_metres = text;
  emit changed();
}

void ThreadEstimate::setAllowanceText(const QString& text) {
  m_allowance = text;
  emit changed();
}

void ThreadEstimate::setOver(int over) {
  // Anything but 2 becomes 1, so a 3 is stored as 1.
  m_over = over == 2 ? 2 : 1;
  emit changed();
}

void ThreadEstimate::setStrands(int index, int strands) {
  m_strands[index] = std::clamp(strands, 1, 6);
  emit changed();
}

QList<PaletteEntry> ThreadEstimate::colorsRemaining() const {
  QList<PaletteEntry> colors;
  for (const PaletteEntry& entry : m_inputs.palette) {
    if (remaining(int(entry.palindex())) > 0) colors << entry;
  }
  return colors;
}

std::optional<double> ThreadEstimate::readNumber(const QString& text) {
  static const QRegularExpression decimal(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
  const QString trimmed = text.trimmed();
  if (!decimal.match(trimmed).hasMatch()) return std::nullopt;
  bool ok = false;
  const double value = trimmed.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> ThreadEstimate::skeins(int index) const {
  const std::optional<double> count = readNumber(m_count);
  const std::optional<double> metres = readNumber(m_metres);
  const std::optional<double> allowance = readNumber(m_allowance);
  // Count and metres are divisors, so zero is refused for them; an allowance of 0 is accepted.
  if (!count || *count <= 0 || !metres || *metres <= 0 || !allowance || *allowance < 0 || *allowance > 1000) {
    return std::nullopt;
  }
  // One cross takes two diagonals in front and about two square widths
  // behind: 2√2 + 2 square widths of over ÷ count inches, 0.0254 m each;
  // strands ÷ 6 of a six-strand skein. Kept in this order, the figures are
  // the same on every machine.
  double skeins = std::sqrt(2.0) * 2 + 2;
  // With the default fields, over 1, 2 strands and 1000 crosses: 4.828 × 0.0254 ÷ 14 × 1000 is
  // about 8.76 m, × 2 ÷ 6 gives 2.92, × 1.3 gives 3.80, and ÷ 8 gives 0.47 skeins.
  skeins *= 0.0254;
  skeins *= m_over;
  skeins /= *count;
  skeins *= double(remaining(index));
  skeins *= strands(index);
  skeins /= 6;
  skeins *= *allowance / 100 + 1;
  skeins /= *metres;
  return skeins;
}

QString ThreadEstimate::skeinsText(double skeins) { return QString::number(skeins, 'f', 2); }

QString ThreadEstimate::text() const {
  QStringList lines;
  // The arg() that takes several strings fills all places in one pass, so a % sequence typed into
  // a field is not replaced in turn.
  lines << m_inputs.title << QStringLiteral("Remaining full-cross thread estimate")
        << QStringLiteral("%1 fabric count, stitched over %2; %3 m per six-strand skein; %4% extra.")
               .arg(m_count, QString::number(m_over), m_metres, m_allowance);
  for (const PaletteEntry& entry : colorsRemaining()) {
    const int index = int(entry.palindex());
    lines << QStringLiteral("%1: %2 full crosses, %3 strands, about %4 skeins.")
                 .arg(entry.number(), QString::number(remaining(index)), QString::number(strands(index)),
                      skeinsText(skeins(index).value_or(0)));
  }
  lines << QStringLiteral("%1 other unfinished stitch objects excluded. Add thread for fractions, backstitch, knots, "
                          "beads and blends separately.")
               .arg(m_inputs.otherUnfinished)
        << QStringLiteral("This approximation depends on your stitching route, tails, tension and thread. Check the "
                          "designer\u2019s requirements and your stash before buying.");
  return lines.join(QLatin1Char('\n'));
}

}  // namespace velmorin::app
