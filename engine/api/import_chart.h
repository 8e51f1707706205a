#pragma once
// Import and conversion to OXS without help from the user: the one-step
// automatic import of a pattern PDF or chart image into an OXS file, the
// conversion of any loadable chart into an OXS file, and the in-memory import
// of a file's bytes into OXS text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/api/api_records.h"
#include "engine/core/chart.h"
#include "engine/core/result.h"

namespace velmorin {

// Imports a PDF or a chart image and writes it as OXS to `dst`. A chart
// without full stitches or with a zero size is not written and fails with
// "[no_chart_found]" and what the importer noted of its stages. The written
// import is kept in the parse cache for a following analysis.
Result<ImportResult, std::string> import_chart_auto(const std::string& src, const std::string& dst,
                                                    const std::string& brand);

// Loads any chart through the loader (and the parse cache) and writes it as
// OXS to `dst`, whatever it holds; answers `dst`.
Result<std::string, std::string> convert_to_oxs(const std::string& src, const std::string& dst,
                                                std::uint32_t overlap_rows, const std::string& brand);

// Imports a file's bytes, given with its extension (without the dot), into OXS
// text; nothing is written and the cache is not used. PDF and image imports
// come with their report; one that holds no chart fails with
// "[no_chart_found]".
Result<ChartBytesImport, std::string> chart_bytes_to_oxs(std::string_view bytes, const std::string& extension,
                                                         std::uint32_t overlap_rows, const std::string& brand,
                                                         std::optional<std::uint32_t> expected_cols,
                                                         std::optional<std::uint32_t> expected_rows);

// Records where an imported chart came from in its project record (created
// when missing), unless the source is an OXS file.
void record_source_path(Chart& chart, const std::string& source);

// Refuses with "[bad_option]" a target that is one of the source files
// itself (the same file by canonical path or by identity), so that writing
// the chart never destroys its source.
Result<void, std::string> refuse_target_is_source(const std::string& target, const std::string& source);

}  // namespace velmorin
