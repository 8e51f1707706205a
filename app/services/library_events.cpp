/*
 * Creates each change counter on first use and never deletes it, so references stay valid.
 */
#include "app/services/library_events.h"

namespace velmorin::app {

Revision& patternLibraryRevision() {
  static Revision* revision = new Revision();
  return *revision;
}

Revision& recentChartsRevision() {
  static Revision* revision = new Revision();
  return *revision;
}

}  // namespace velmorin::app
