#include "engine/installed_importers.h"

#include "engine/image/recogniser.h"

namespace velmorin {

void install_importers() { image::install_image_recogniser(); }

}  // namespace velmorin
