// The application-wide change counters by which screens learn that the
// pattern library or the recent-charts list changed. Touched on the UI
// thread only.
//
//   connect(&patternLibraryRevision(), &Revision::changed, this, [this] { reload(); });
#pragma once

#include <QObject>

namespace velmorin::app {

// A counter that starts at 0 and rises by 1 with every change, telling its
// listeners each time.
class Revision : public QObject {
  Q_OBJECT
 public:
  int value() const { return m_value; }
  void raise() { emit changed(++m_value); }

 signals:
  void changed(int value);

 private:
  int m_value = 0;
};

// Raised after each registration of a chart in the pattern library.
Revision& patternLibraryRevision();
// Raised each time the chart viewer has added an opened chart to the recent
// charts.
Revision& recentChartsRevision();

}  // namespace velmorin::app
