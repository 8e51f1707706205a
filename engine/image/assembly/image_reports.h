#pragma once
// The import report of an image import: for a chart read on an adopted
// grid, for a picture on which no grid was adopted, and for a user-placed
// grid. The image-only texts (the confidence note, the page's scoring
// method and role, the refused candidate frames) travel beside the shared
// report record, which has no fields for them.

#include <string>
#include <vector>

#include "engine/core/import_report.h"
#include "engine/image/cells/chart_build.h"

namespace velmorin::image {

struct ImageImportReport {
  ImportReport report;
  std::string confidence_note;
  std::string scoring_method;  // of the page entry; empty without one
  std::string page_role;       // "raster" or "user grid"; empty without a page entry
  std::vector<std::string> refused_frames;
};

// One page entry (page 0) scored by the likelihood score; the colours are
// unbound until a legend is read, so the confidence is 0. Verdict: with
// caveats for a chart of non-zero size, else won't parse.
ImageImportReport build_image_report(const Chart& chart, float score, std::vector<BindingOutcome> bindings,
                                     const ImageImportOptions& options, std::vector<std::string> refused_frames);

// No page entry and no bindings; the note says whether candidate frames were
// refused or none was found. The chart is the empty unread-image chart, so
// the verdict is won't parse and callers report no chart found.
ImageImportReport build_unadopted_report(const Chart& chart, const ImageImportOptions& options,
                                         std::vector<std::string> refused_frames);

// build_image_report without refused frames, its page entry a user grid.
ImageImportReport build_user_grid_report(const Chart& chart, float score, std::vector<BindingOutcome> bindings,
                                         const ImageImportOptions& options);

}  // namespace velmorin::image
