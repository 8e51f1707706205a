#pragma once
// The constant DMC cross-reference tables (generated into
// cross_reference_data.cpp). Every cell is a piece of kCrossReferenceText; an
// empty cell means the brand has no equivalent.

#include <array>
#include <string_view>

#include "engine/core/packed_text.h"

namespace velmorin::detail {

extern const char kCrossReferenceText[];

// The text of a cell of the tables below.
constexpr std::string_view cross_reference_text(PackedText cell) { return cell.in(kCrossReferenceText); }

struct DmcPairRow {
  PackedText dmc;
  PackedText value;
};

struct DmcHandDyedRow {
  PackedText dmc;
  PackedText weeks_dye_works;
  PackedText gentle_art;
  PackedText classic_colorworks;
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
  PackedText dmc;
  std::array<PackedText, 9> cells;
};

extern const DmcPairRow kDmcToAnchor[342];
extern const DmcPairRow kDmcToSullivans[382];
extern const DmcHandDyedRow kDmcHandDyed[341];
extern const DmcCrossReferenceRow kDmcCrossReference[488];

}  // namespace velmorin::detail
