/*
 * Gives each call a deadline, applying the default budget when none is set; options convert first.
 */
#include "engine/image/base/deadline.h"

namespace velmorin::image {

Deadline bounded_deadline(const ImportDeadline& deadline) { return deadline.or_after(kDefaultTimeBudget); }

Deadline bounded_deadline(const ImageImportOptions& options) { return bounded_deadline(image_deadline(options)); }

}  // namespace velmorin::image
