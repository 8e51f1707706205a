/*
 * Gathers licence entries by running the registered sources anew on each request, keeping no copy
 * of what they return.
 */
#include "app/util/licence_registry.h"

namespace velmorin::app {

LicenceRegistry& LicenceRegistry::instance() {
  static LicenceRegistry registry;
  return registry;
}

void LicenceRegistry::addSource(Source source) { m_sources.append(std::move(source)); }

QList<LicenceEntry> LicenceRegistry::entries() const {
  QList<LicenceEntry> out;
  for (const Source& source : m_sources) out += source();
  return out;
}

}  // namespace velmorin::app
