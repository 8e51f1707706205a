// Progress of a portable chart: the `marked` flags of its stitches, the
// chart identity that leaves them out, and the progress backup.

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

#include "app/portable/portable_chart.h"
#include "app/portable/portable_chart_data.h"
#include "app/util/json_text.h"

namespace velmorin::app {

using detail::refuse;

namespace {

constexpr const char* kProgressFormat = "velmorin-progress";

}  // namespace

int PortableChart::completed() const {
  return static_cast<int>(
      std::count_if(d->marks.begin(), d->marks.end(), [](const PortableMark& mark) { return mark.marked(); }));
}

// Writes the flag to the stitch's element in the document. Unmarking writes "0"; identity() leaves
// the attribute out either way.
void PortableChart::setMarked(const PortableMark& mark, bool marked) {
  d->doc.setAttribute(mark.element(), d->names.marked, marked ? "1" : "0");
}

// Takes two opposite corner cells in either order, both included. Adding 1.0 moves the far side to
// the outer edge of its last cell: columns 5 and 3 give left 3 and right 6. The answer counts real
// changes, as stitches already in the wanted state are skipped.
int PortableChart::markArea(int column1, int row1, int column2, int row2, bool mark, std::optional<int> colour) {
  const double left = std::min(column1, column2);
  const double right = std::max(column1, column2) + 1.0;
  const double top = std::min(row1, row2);
  const double bottom = std::max(row1, row2) + 1.0;
  // Half open, so a stitch at x 6.0 belongs to the next cell and not to an area ending with column
  // 5.
  const auto inCell = [&](double x, double y) { return left <= x && x < right && top <= y && y < bottom; };
  // Closed on each side, so a mark of another kind may end on the border; both its ends must lie
  // within, or it is left alone.
  const auto onArea = [&](double x, double y) { return left <= x && x <= right && top <= y && y <= bottom; };
  int changed = 0;
  for (const PortableMark& m : d->marks) {
    const bool inside = m.kind() == PortableKind::full || m.kind() == PortableKind::part
                            ? inCell(m.x(), m.y())
                            : onArea(m.x(), m.y()) && onArea(m.x2(), m.y2());
    if (!inside || !m.matches(colour) || m.marked() == mark) continue;
    setMarked(m, mark);
    ++changed;
  }
  return changed;
}

// Searches byCell, which lists positions in marks by rising cell. A current element that is found
// decides alone; otherwise the search starts after the cursor's cell and then falls back to the
// whole order. Null means that no unmarked stitch matched.
const PortableMark* PortableChart::nextUnfinished(std::optional<int> colour, std::optional<int> cursor,
                                                  std::optional<XmlNode> current) const {
  const std::vector<PortableMark>& marks = d->marks;
  const std::vector<std::uint32_t>& order = d->byCell;
  const auto wanted = [&](std::uint32_t position) {
    const PortableMark& mark = marks[position];
    return !mark.marked() && mark.matches(colour);
  };
  if (current) {
    const auto found = std::find_if(marks.begin(), marks.end(),
                                    [&](const PortableMark& mark) { return mark.element() == *current; });
    if (found != marks.end()) {
      const auto position = static_cast<std::uint32_t>(found - marks.begin());
      const auto [first, last] = d->cellRange(found->m_cell);
      std::size_t at = first;
      while (at < last && order[at] != position) ++at;
      // From the next mark round to the current one itself.
      for (std::size_t step = 1; step <= order.size(); ++step) {
        // With five entries and at 3 this visits 4, 0, 1, 2 and then 3, so the current stitch is
        // answered only when no other is wanted.
        const std::uint32_t candidate = order[(at + step) % order.size()];
        if (wanted(candidate)) return &marks[candidate];
      }
      return nullptr;
    }
  }
  std::size_t from = 0;
  if (cursor) {
    // Finds the first stitch in a cell after the cursor's: for cells 2, 2, 5, 7 and cursor 2 this
    // gives index 2, passing over the cursor's own cell. The binary search relies on byCell being
    // in cell order.
    from = static_cast<std::size_t>(
        std::upper_bound(order.begin(), order.end(), *cursor,
                         [&](int cell, std::uint32_t position) { return cell < marks[position].m_cell; }) -
        order.begin());
    for (std::size_t at = from; at < order.size(); ++at) {
      if (wanted(order[at])) return &marks[order[at]];
    }
  }
  for (std::uint32_t position : order) {
    if (wanted(position)) return &marks[position];
  }
  return nullptr;
}

QString PortableChart::identity() const {
  // Writing leaves out the flags; this is the text that reading the chart's
  // text again, removing every `marked` attribute and writing it would give.
  const QByteArray text = d->doc.writeWithout(d->names.marked);
  return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

// Flags are stored by position in marks alone, so they fit only a chart with the same stitches in
// the same order; restoreProgress() compares the identity to make sure of that.
QByteArray PortableChart::progressBackup() const {
  QByteArray out;
  out.reserve(static_cast<qsizetype>(d->marks.size() * 2 + 256));
  out += "{\"format\":\"";
  out += kProgressFormat;
  out += "\",\"version\":1,\"identity\":\"";
  out += identity().toLatin1();
  out += "\",\"title\":";
  out += jsonString(title());
  out += ",\"marked\":[";
  for (std::size_t i = 0; i < d->marks.size(); ++i) {
    if (i > 0) out += ',';
    out += d->marks[i].marked() ? '1' : '0';
  }
  out += "]}";
  return out;
}

void PortableChart::restoreProgress(const QByteArray& text) {
  QJsonParseError error;
  const QJsonDocument json = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError) {
    refuse("The progress backup is not valid JSON: " + error.errorString().toStdString() + " at character " +
           std::to_string(error.offset) + ".");
  }
  const QJsonObject backup = json.object();
  const QJsonValue version = backup.value(QStringLiteral("version"));
  if (!json.isObject() || backup.value(QStringLiteral("format")) != QJsonValue(QString::fromLatin1(kProgressFormat)) ||
      !version.isDouble() || version.toDouble() != 1.0 || !backup.value(QStringLiteral("identity")).isString() ||
      backup.value(QStringLiteral("identity")).toString() != identity() ||
      !backup.value(QStringLiteral("marked")).isArray()) {
    refuse("This progress backup does not match this chart.");
  }
  const QJsonArray flags = backup.value(QStringLiteral("marked")).toArray();
  const bool whole = static_cast<std::size_t>(flags.size()) == d->marks.size() &&
                     std::all_of(flags.begin(), flags.end(), [](const QJsonValue& flag) {
                       return flag.isDouble() && (flag.toDouble() == 0.0 || flag.toDouble() == 1.0);
                     });
  if (!whole) refuse("The progress backup is damaged. Nothing was changed.");
  // Writes zeros as well as ones, so stitches marked since the backup are cleared, not merged. The
  // count and each flag are checked before this loop, so that a bad entry cannot leave the
  // progress half applied.
  for (std::size_t i = 0; i < d->marks.size(); ++i) {
    setMarked(d->marks[i], flags[static_cast<qsizetype>(i)].toDouble() == 1.0);
  }
}

}  // namespace velmorin::app
