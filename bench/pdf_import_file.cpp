// One PDF import as a process of its own, for comparing the whole process
// (start, import, write, exit) with other programs that read the same file:
//
//   pdf_import_file SOURCE.pdf TARGET.oxs DATA_DIR
//
// Exit status 0 when the chart was written, 1 with the error on stderr.
#include <cstdio>

#include "engine/api/import_chart.h"
#include "engine/installed_importers.h"
#include "engine/stores/data_dir.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pdf_import_file SOURCE.pdf TARGET.oxs DATA_DIR\n");
    return 2;
  }
  velmorin::install_importers();
  if (!velmorin::set_data_dir(argv[3]).ok()) {
    std::fprintf(stderr, "pdf_import_file: the data folder cannot be set\n");
    return 1;
  }
  auto result = velmorin::import_chart_auto(argv[1], argv[2], "DMC");
  if (!result) {
    std::fprintf(stderr, "pdf_import_file: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
