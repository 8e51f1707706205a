// The thread estimate: how many skeins of six-strand cotton the full crosses
// not yet completed still need, colour by colour, from the fabric count, the
// fabric threads each stitch goes over, the skein length, an allowance and
// the strands of each colour. The state of ThreadEstimateScreen, without a
// window; nothing of it is stored.
#pragma once

#include "app/bridge/bridge_records.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

namespace velmorin::app {

class PortableChart;

// What the estimate is made from, taken from the chart when it opens.
struct ThreadEstimateInputs {
  QString title;
  QList<PaletteEntry> palette;        // palette order, the cloth left out
  QMap<int, qint64> remainingCrosses;  // full crosses not completed, by their first colour
  qint64 otherUnfinished = 0;         // stitches of every other kind not completed

  static ThreadEstimateInputs fromChart(const PortableChart& chart);
};

class ThreadEstimate : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDefaultStrands = 2;

  explicit ThreadEstimate(ThreadEstimateInputs inputs, QObject* parent = nullptr);

  const ThreadEstimateInputs& inputs() const { return m_inputs; }

  // The three fields as typed: fabric threads per inch, metres in a skein,
  // extra allowance in per cent.
  QString fabricCountText() const { return m_count; }
  QString skeinMetresText() const { return m_metres; }
  QString allowanceText() const { return m_allowance; }
  void setFabricCountText(const QString& text);
  void setSkeinMetresText(const QString& text);
  void setAllowanceText(const QString& text);
  // Fabric threads each stitch goes over: 1 or 2.
  int over() const { return m_over; }
  void setOver(int over);
  // Strands used for a palette index, 1 to 6 (2 until chosen).
  int strands(int index) const { return m_strands.value(index, kDefaultStrands); }
  void setStrands(int index, int strands);

  qint64 remaining(int index) const { return m_inputs.remainingCrosses.value(index, 0); }
  // The palette entries with at least one full cross remaining, in palette order.
  QList<PaletteEntry> colorsRemaining() const;

  // Whether the three fields read: a positive count and skein length, and an
  // allowance from 0 to 1000 per cent.
  bool valid() const { return skeins(0).has_value(); }
  // The estimated skeins for a palette index; none while the fields do not read.
  std::optional<double> skeins(int index) const;
  // The estimate as plain text for the clipboard.
  QString text() const;

  // "1.5" as typed: a decimal number (point, optional exponent, white space
  // around it); none for anything else or a value that is not finite.
  static std::optional<double> readNumber(const QString& text);
  // A figure of skeins as shown: two decimals.
  static QString skeinsText(double skeins);

 signals:
  void changed();

 private:
  ThreadEstimateInputs m_inputs;
  QString m_count = QStringLiteral("14");
  QString m_metres = QStringLiteral("8");
  QString m_allowance = QStringLiteral("30");
  int m_over = 1;
  QMap<int, int> m_strands;
};

}  // namespace velmorin::app
