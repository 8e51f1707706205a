#pragma once
// The API's records: the plain structs of the records that API functions take
// and return, generated from their field lists in api_table.h so that their
// members and field order can never disagree with the definition
// (`velmorin::CellInspection`, ...).
//
// Records declared by hand elsewhere keep their own structs: `ChartSummary`
// (engine/api/chart_summary.h), the store records and `ReportOverlay`.

#include "engine/api/api_table.h"
#include "engine/api/api_types.h"
#include "engine/api/chart_summary.h"

namespace velmorin {

#define VELMORIN_DETAIL_MEMBER(type, name) ::velmorin::api_types::value_t<type> name{};
#define VELMORIN_DETAIL_RECORD(Name)                                                              \
  namespace records {                                                                             \
  using namespace ::velmorin::api_types;                                                          \
  struct Name {                                                                                   \
    VELMORIN_FIELDS_##Name(VELMORIN_DETAIL_MEMBER) bool operator==(const Name&) const = default;  \
  };                                                                                              \
  }                                                                                               \
  using records::Name;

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
#undef VELMORIN_DETAIL_RECORD

}  // namespace velmorin
