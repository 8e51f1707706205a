#include "engine/installed_importers.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/import/image_recogniser.h"
#include "engine/pdf/driver/pdf_import_pipeline.h"

namespace velmorin {

namespace {

using MakeRecogniser = void (*)(std::shared_ptr<ImageRecogniser>*) noexcept;

// The folders the recogniser's module is looked for in, by absolute path
// only: the one of the binary holding this code (the engine's shared library
// or a program linked with the importers), then, where `search` says so, the
// module's own build folder.
std::vector<std::filesystem::path> module_folders(ImageModuleSearch search) {
  std::vector<std::filesystem::path> folders;
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&install_importers), &info) != 0 && info.dli_fname != nullptr &&
      info.dli_fname[0] != '\0') {
    std::error_code error;
    const auto binary = std::filesystem::canonical(info.dli_fname, error);
    if (!error) folders.push_back(binary.parent_path());
  }
  if (search == ImageModuleSearch::beside_binary_then_build_folder &&
      std::filesystem::path(VELMORIN_IMAGE_MODULE_DIR).is_absolute()) {
    folders.emplace_back(VELMORIN_IMAGE_MODULE_DIR);
  }
  return folders;
}

// The recogniser made by the module, or why the module could not be
// loaded. The module stays loaded for the rest of the process: the
// recogniser's code lives in it.
struct LoadedModule {
  std::shared_ptr<ImageRecogniser> recogniser;
  std::string failure;
};

LoadedModule load_module(ImageModuleSearch search) {
  LoadedModule out;
  std::string tried;
  for (const auto& folder : module_folders(search)) {
    const std::filesystem::path file = folder / VELMORIN_IMAGE_MODULE_FILE;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
      tried += (tried.empty() ? "" : ", ") + file.string();
      continue;
    }
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      out.failure = "loading " + file.string() + ": " + (why != nullptr ? why : "unknown error");
      return out;
    }
    auto make = reinterpret_cast<MakeRecogniser>(::dlsym(handle, "velmorin_image_module_recogniser"));
    if (make == nullptr) {
      out.failure = file.string() + " has no recogniser";
      return out;
    }
    make(&out.recogniser);
    if (!out.recogniser) out.failure = file.string() + " made no recogniser";
    return out;
  }
  out.failure = "module " + std::string(VELMORIN_IMAGE_MODULE_FILE) + " not found (looked for " + tried + ")";
  return out;
}

// The recogniser as installed: it loads the module on its first call and
// hands every call on to the recogniser the module makes. Without the module
// every call fails with the reason.
class ModuleRecogniser final : public ImageRecogniser {
 public:
  explicit ModuleRecogniser(ImageModuleSearch search) : m_search(search) {}

  Result<DecodedImage, ImageImportError> decode_image_bytes(std::string_view bytes, std::optional<ImageFormat> format,
                                                            std::optional<std::uint64_t> max_pixels,
                                                            std::optional<std::uint32_t> max_side) override {
    if (auto* r = loaded()) return r->decode_image_bytes(bytes, format, max_pixels, max_side);
    return fail(missing());
  }
  Result<DecodedImage, ImageImportError> decode_image_with_options(std::string_view bytes,
                                                                   const ImageImportOptions& options) override {
    if (auto* r = loaded()) return r->decode_image_with_options(bytes, options);
    return fail(missing());
  }
  Result<ParsedChart, ImageImportError> import_image_bytes(std::string_view bytes,
                                                           const ImageImportOptions& options) override {
    if (auto* r = loaded()) return r->import_image_bytes(bytes, options);
    return fail(missing());
  }
  Result<Chart, ImageImportError> import_image_bytes_chart_only(std::string_view bytes,
                                                                const ImageImportOptions& options) override {
    if (auto* r = loaded()) return r->import_image_bytes_chart_only(bytes, options);
    return fail(missing());
  }
  Result<ParsedChart, ImageImportError> import_decoded_image(const DecodedImage& image,
                                                             const ImageImportOptions& options) override {
    if (auto* r = loaded()) return r->import_decoded_image(image, options);
    return fail(missing());
  }
  Result<Chart, ImageImportError> adopt_grid_on_pixels(const DecodedImage& image, const ImageImportOptions& options,
                                                       const ImportDeadline& deadline) override {
    if (auto* r = loaded()) return r->adopt_grid_on_pixels(image, options, deadline);
    return fail(missing());
  }
  Result<Chart, ImageImportError> assemble_on_user_grid(const DecodedImage& image, const UserGrid& grid,
                                                        const ImageImportOptions& options,
                                                        const ImportDeadline& deadline) override {
    if (auto* r = loaded()) return r->assemble_on_user_grid(image, grid, options, deadline);
    return fail(missing());
  }
  Result<ParsedChart, ImageImportError> import_image_with_user_grid(std::string_view bytes, const UserGrid& grid,
                                                                    const ImageImportOptions& options) override {
    if (auto* r = loaded()) return r->import_image_with_user_grid(bytes, grid, options);
    return fail(missing());
  }
  Result<std::optional<UserGrid>, ImageImportError> estimate_image_pitch(std::string_view bytes, std::uint32_t cols,
                                                                         std::uint32_t rows,
                                                                         const ImageImportOptions& options) override {
    if (auto* r = loaded()) return r->estimate_image_pitch(bytes, cols, rows, options);
    return fail(missing());
  }
  Result<std::optional<ParsedChart>, ImageImportError> read_fine_lattice_image(
      std::string_view bytes, const ImageImportOptions& options) override {
    if (auto* r = loaded()) return r->read_fine_lattice_image(bytes, options);
    return fail(missing());
  }

 private:
  // The module's recogniser, loaded once for the whole process whichever
  // installed proxy asks first (and where that one looks); null when it
  // cannot be loaded.
  const LoadedModule& module() const {
    static const LoadedModule* loaded = new LoadedModule(load_module(m_search));
    return *loaded;
  }
  ImageRecogniser* loaded() const { return module().recogniser.get(); }
  ImageImportError missing() const {
    return ImageImportError::unsupported("the picture importer cannot be loaded: " + module().failure);
  }

  ImageModuleSearch m_search;
};

}  // namespace

void install_importers(ImageModuleSearch search) {
  pdf::install_pdf_importer();
  set_image_recogniser(std::make_shared<ModuleRecogniser>(search));
}

}  // namespace velmorin
