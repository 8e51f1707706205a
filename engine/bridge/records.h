#pragma once
// The wire descriptions of the API's records (engine/api/api_records.h): for
// each, its name, its smallest wire size and a visit of its fields in wire
// order, generated from the same field lists in api_table.h. `ChartSummary`,
// declared by hand, is described by its members; the store records and
// `ReportOverlay` are in foreign_records.h.

#include <cstddef>

#include "engine/api/api_records.h"
#include "engine/api/api_table.h"
#include "engine/api/chart_summary.h"
#include "engine/bridge/wire_types.h"

namespace velmorin::wire {

VELMORIN_WIRE_RECORD_MEMBERS(ChartSummary, &ChartSummary::title, &ChartSummary::author, &ChartSummary::source,
                             &ChartSummary::width, &ChartSummary::height, &ChartSummary::full_stitches,
                             &ChartSummary::palette_size, &ChartSummary::origin)

#define VELMORIN_DETAIL_VISIT(type, name) visitor(type{}, record.name);
#define VELMORIN_DETAIL_MIN_SIZE(type, name) +min_wire_size<type>()
#define VELMORIN_DETAIL_RECORD(Name)                                                              \
  template <>                                                                                     \
  struct WireRecord<::velmorin::Name> {                                                           \
    static constexpr const char* kName = #Name;                                                   \
    static constexpr std::size_t kMinWireSize = 0 VELMORIN_FIELDS_##Name(VELMORIN_DETAIL_MIN_SIZE); \
    template <class Record, class Visitor>                                                        \
    static void visit_fields(Record& record, Visitor&& visitor) {                                 \
      VELMORIN_FIELDS_##Name(VELMORIN_DETAIL_VISIT)                                               \
    }                                                                                             \
  };

VELMORIN_API_GENERATED_RECORDS(VELMORIN_DETAIL_RECORD)

#undef VELMORIN_DETAIL_VISIT
#undef VELMORIN_DETAIL_MIN_SIZE
#undef VELMORIN_DETAIL_RECORD

}  // namespace velmorin::wire
