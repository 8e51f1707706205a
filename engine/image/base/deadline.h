#pragma once
// The deadline every stage of the recogniser runs under: the importers' one,
// always set to an instant. A call that brings none runs under the default
// budget, so no picture can keep a worker busy without end.

#include <chrono>

#include "engine/import/image_recogniser.h"
#include "engine/import/import_deadline.h"

namespace velmorin::image {

// The budget of a call that brings no deadline of its own.
inline constexpr std::chrono::seconds kDefaultTimeBudget{300};

using Deadline = ImportDeadline;

// The given deadline, or now plus the default budget when there is none.
Deadline bounded_deadline(const ImportDeadline& deadline);

// Now plus the options' budget, or the default budget when they carry none.
Deadline bounded_deadline(const ImageImportOptions& options);

}  // namespace velmorin::image
