// The process-wide list of licences of the software the application ships.
#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace velmorin::app {

struct LicenceEntry {
  QString package;  // what the licence covers, e.g. a font family
  QString text;
  bool operator==(const LicenceEntry&) const = default;
};

// Sources are registered at start-up and read only when the list is asked for.
class LicenceRegistry {
 public:
  using Source = std::function<QList<LicenceEntry>()>;

  static LicenceRegistry& instance();

  void addSource(Source source);
  // Every source's entries, sources in the order they were added.
  QList<LicenceEntry> entries() const;
  int sourceCount() const { return static_cast<int>(m_sources.size()); }
  void clearForTesting() { m_sources.clear(); }

 private:
  QList<Source> m_sources;
};

}  // namespace velmorin::app
