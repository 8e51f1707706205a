#include "engine/installed_importers.h"

#include "engine/image/recogniser.h"
#include "engine/pdf/driver/pdf_import_pipeline.h"

namespace velmorin {

void install_importers() {
  pdf::install_pdf_importer();
  image::install_image_recogniser();
}

}  // namespace velmorin
