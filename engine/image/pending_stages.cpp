/*
 * Declines every picture with an empty optional, after a deadline check that can still turn the
 * call into an error.
 */
#include "engine/image/pending_stages.h"

namespace velmorin::image {

Result<std::optional<ImageChart>, ImageImportError> read_fine_lattice(const DecodedImage&, const ImageImportOptions&,
                                                                      const Deadline& deadline) {
  if (auto ok = deadline.check(); !ok) return fail(std::move(ok).error());
  return std::optional<ImageChart>{};
}

}  // namespace velmorin::image
