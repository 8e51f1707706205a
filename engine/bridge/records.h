#pragma once
// The bridge records: the plain structs of the records that cross between
// the application and the engine, generated from their field lists in
// api_table.h so that their members, wire order and codec can never disagree.
// API functions take and return these types (`velmorin::CellInspection`, ...).
//
// Records that the API declared itself keep their own structs and are only
// described here for the codec: `ChartSummary` (engine/api/chart_summary.h),
// needed inside `ImportResult`; the store records and `ReportOverlay` in
// foreign_records.h.

#include <cstddef>

#include "engine/api/chart_summary.h"
#include "engine/bridge/api_table.h"
#include "engine/bridge/wire_types.h"

namespace velmorin::wire {
VELMORIN_WIRE_RECORD_MEMBERS(ChartSummary, &ChartSummary::title, &ChartSummary::author, &ChartSummary::source,
                             &ChartSummary::width, &ChartSummary::height, &ChartSummary::full_stitches,
                             &ChartSummary::palette_size, &ChartSummary::origin)
}  // namespace velmorin::wire

namespace velmorin {

#define VELMORIN_DETAIL_MEMBER(type, name) ::velmorin::wire::value_t<type> name{};
#define VELMORIN_DETAIL_VISIT(type, name) visitor(type{}, record.name);
#define VELMORIN_DETAIL_MIN_SIZE(type, name) +min_wire_size<type>()
#define VELMORIN_DETAIL_RECORD(Name)                                                              \
  namespace records {                                                                             \
  using namespace ::velmorin::wire;                                                               \
  struct Name {                                                                                   \
    VELMORIN_FIELDS_##Name(VELMORIN_DETAIL_MEMBER) bool operator==(const Name&) const = default;  \
  };                                                                                              \
  }                                                                                               \
  using records::Name;                                                                            \
  namespace wire {                                                                                \
  template <>                                                                                     \
  struct WireRecord<records::Name> {                                                              \
    static constexpr const char* kName = #Name;                                                   \
    static constexpr std::size_t kMinWireSize = 0 VELMORIN_FIELDS_##Name(VELMORIN_DETAIL_MIN_SIZE); \
    template <class Record, class Visitor>                                                        \
    static void visit_fields(Record& record, Visitor&& visitor) {                                 \
      VELMORIN_FIELDS_##Name(VELMORIN_DETAIL_VISIT)                                               \
    }                                                                                             \
  };                                                                                              \
  }

// In declaration order: a record used inside another comes first.
VELMORIN_DETAIL_RECORD(BrandCodeInfo)
VELMORIN_DETAIL_RECORD(CellInspection)
VELMORIN_DETAIL_RECORD(PaletteEntry)
VELMORIN_DETAIL_RECORD(ProjectPhoto)
VELMORIN_DETAIL_RECORD(ProjectMetadata)
VELMORIN_DETAIL_RECORD(HandDyedSuggestion)
VELMORIN_DETAIL_RECORD(StitchAtCell)
VELMORIN_DETAIL_RECORD(PageDiagnostic)
VELMORIN_DETAIL_RECORD(LegendSummary)
VELMORIN_DETAIL_RECORD(BindingSummary)
VELMORIN_DETAIL_RECORD(WarningDto)
VELMORIN_DETAIL_RECORD(AnalysisReport)
VELMORIN_DETAIL_RECORD(ChartBytesImport)
VELMORIN_DETAIL_RECORD(ImportResult)
VELMORIN_DETAIL_RECORD(UserRegion)
VELMORIN_DETAIL_RECORD(SourceRegion)
VELMORIN_DETAIL_RECORD(BarcodeMatch)
VELMORIN_DETAIL_RECORD(RenderedReport)

#undef VELMORIN_DETAIL_MEMBER
#undef VELMORIN_DETAIL_VISIT
#undef VELMORIN_DETAIL_MIN_SIZE
#undef VELMORIN_DETAIL_RECORD

}  // namespace velmorin
