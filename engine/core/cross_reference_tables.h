#pragma once
// The constant DMC cross-reference tables (generated into
// cross_reference_data.cpp). An empty cell means the brand has no equivalent.

#include <array>
#include <string_view>

namespace velmorin::detail {

struct DmcPairRow {
  std::string_view dmc;
  std::string_view value;
};

struct DmcHandDyedRow {
  std::string_view dmc;
  std::string_view weeks_dye_works;
  std::string_view gentle_art;
  std::string_view classic_colorworks;
};

// Column order of DmcCrossReferenceRow::cells.
enum class CrossReferenceColumn {
  Anchor,
  Cosmo,
  JpCoats,
  Sullivans,
  Finca,
  Madeira,
  Appletons,
  Kreinik,
  Lucas,
};

struct DmcCrossReferenceRow {
  std::string_view dmc;
  std::array<std::string_view, 9> cells;
};

extern const DmcPairRow kDmcToAnchor[342];
extern const DmcPairRow kDmcToSullivans[382];
extern const DmcHandDyedRow kDmcHandDyed[341];
extern const DmcCrossReferenceRow kDmcCrossReference[488];

}  // namespace velmorin::detail
