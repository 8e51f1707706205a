// The chart-picture recogniser as a module of its own, loaded by the engine
// the first time a picture is read (engine/installed_importers.cpp). The
// recogniser's image stack (the edge detector's numeric libraries, the
// picture codecs) is then mapped only into processes that read pictures.
//
// Its one export hands the recogniser out through a pointer, so that no C++
// type crosses a C linkage return.

#include <memory>

#include "engine/image/assembly/recogniser.h"

extern "C" __attribute__((visibility("default"))) void velmorin_image_module_recogniser(
    std::shared_ptr<velmorin::ImageRecogniser>* out) noexcept {
  *out = velmorin::image::make_image_recogniser();
}
