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

// The records whose structs are generated here, in declaration order (a
// record used inside another comes first).
#define VELMORIN_API_GENERATED_RECORDS(R)                                                        \
  R(BrandCodeInfo) R(CellInspection) R(PaletteEntry) R(ProjectPhoto) R(ProjectMetadata)           \
  R(HandDyedSuggestion) R(StitchAtCell) R(PageDiagnostic) R(LegendSummary) R(BindingSummary)      \
  R(WarningDto) R(AnalysisReport) R(ChartBytesImport) R(ImportResult) R(UserRegion) R(SourceRegion) \
  R(BarcodeMatch) R(RenderedReport)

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

VELMORIN_API_GENERATED_RECORDS(VELMORIN_DETAIL_RECORD)

#undef VELMORIN_DETAIL_MEMBER
#undef VELMORIN_DETAIL_RECORD

}  // namespace velmorin
