/*
 * Answers each query with a linear scan of a constant table and a view into the tables' shared
 * text. find_row normalises the code and picks the row, then cell turns the wanted column into a
 * result or none. convert_dmc_code resolves the brand to a column first, so an unknown brand is
 * answered without a scan. No state is changed, so the lookups can run in any order.
 */
#include "engine/core/cross_reference.h"

#include <string>

#include "engine/core/cross_reference_tables.h"
#include "engine/core/palettes.h"
#include "engine/core/text.h"

namespace velmorin {
namespace {

// The code as the tables spell their keys: trimmed, without one leading "DMC ".
std::string_view normalise_code(std::string_view code) {
  std::string_view trimmed = trim_unicode_white_space(code);
  // Trimming comes first so that the prefix is tested at the first visible character: " DMC 310 "
  // becomes "310". A text of just "DMC " has lost its space by now, is three characters long and
  // stays "DMC".
  if (trimmed.size() >= 4 && trimmed.substr(0, 4) == "DMC ") trimmed.remove_prefix(4);
  return trimmed;
}

// The first row whose key matches `code`, or null.
template <class Row>
const Row* find_row(std::span<const Row> table, std::string_view code) {
  const std::string_view wanted = normalise_code(code);
  for (const Row& row : table) {
    // Only the wanted code is normalised, so the tables must hold their keys in that form already.
    // Where a key occurs twice, the earlier row hides the later one.
    if (ascii_equal_ignoring_case(detail::cross_reference_text(row.dmc), wanted)) return &row;
  }
  return nullptr;
}

// A row with an empty cell and a missing row give callers the same answer, so a result that is
// present is never an empty text.
std::optional<std::string_view> cell(detail::PackedText value) {
  if (value.size == 0) return std::nullopt;
  return detail::cross_reference_text(value);
}

// The column is a member pointer fixed at compile time, which lets the three hand-dyed brands
// share one body.
template <detail::PackedText detail::DmcHandDyedRow::*Column>
std::optional<std::string_view> hand_dyed(std::string_view code) {
  // The span is spelled out because the row type of find_row cannot be deduced from a plain array.
  const auto* row = find_row(std::span<const detail::DmcHandDyedRow>(detail::kDmcHandDyed), code);
  if (row == nullptr) return std::nullopt;
  return cell(row->*Column);
}

struct BrandColumn {
  std::string_view brand;
  detail::CrossReferenceColumn column;
};

// Names here must be lower case, since the caller's brand is folded before the comparison. Inner
// spaces count, which is why "jp coats" and "jpcoats" each need a row.
constexpr BrandColumn kBrandColumns[] = {
    {"anchor", detail::CrossReferenceColumn::Anchor},
    {"cosmo", detail::CrossReferenceColumn::Cosmo},
    {"jp coats", detail::CrossReferenceColumn::JpCoats},
    {"jpcoats", detail::CrossReferenceColumn::JpCoats},
    {"j&p coats", detail::CrossReferenceColumn::JpCoats},
    {"sullivans", detail::CrossReferenceColumn::Sullivans},
    {"finca", detail::CrossReferenceColumn::Finca},
    {"presencia", detail::CrossReferenceColumn::Finca},
    {"presencia (finca)", detail::CrossReferenceColumn::Finca},
    {"madeira", detail::CrossReferenceColumn::Madeira},
    {"appletons", detail::CrossReferenceColumn::Appletons},
    {"kreinik", detail::CrossReferenceColumn::Kreinik},
    {"lucas", detail::CrossReferenceColumn::Lucas},
    {"luca-s", detail::CrossReferenceColumn::Lucas},
    {"luca s", detail::CrossReferenceColumn::Lucas},
};

}  // namespace

namespace detail {

std::optional<std::string_view> lookup_dmc_table(std::span<const DmcPairRow> table,
                                                 std::string_view code) {
  const DmcPairRow* row = find_row(table, code);
  if (row == nullptr) return std::nullopt;
  return cell(row->value);
}

}  // namespace detail

std::optional<std::string_view> dmc_to_anchor(std::string_view code) {
  return detail::lookup_dmc_table(detail::kDmcToAnchor, code);
}

std::optional<std::string_view> dmc_to_sullivans(std::string_view code) {
  return detail::lookup_dmc_table(detail::kDmcToSullivans, code);
}

std::optional<std::string_view> dmc_to_weeks_dye_works(std::string_view code) {
  return hand_dyed<&detail::DmcHandDyedRow::weeks_dye_works>(code);
}

std::optional<std::string_view> dmc_to_gentle_art(std::string_view code) {
  return hand_dyed<&detail::DmcHandDyedRow::gentle_art>(code);
}

std::optional<std::string_view> dmc_to_classic_colorworks(std::string_view code) {
  return hand_dyed<&detail::DmcHandDyedRow::classic_colorworks>(code);
}

std::optional<std::string_view> convert_dmc_code(std::string_view brand, std::string_view code) {
  const std::string folded = ascii_lower(trim_unicode_white_space(brand));
  const BrandColumn* chosen = nullptr;
  for (const BrandColumn& entry : kBrandColumns) {
    if (entry.brand == folded) {
      chosen = &entry;
      break;
    }
  }
  if (chosen == nullptr) return std::nullopt;
  const auto* row =
      find_row(std::span<const detail::DmcCrossReferenceRow>(detail::kDmcCrossReference), code);
  if (row == nullptr) return std::nullopt;
  // The enumerator's value is the index into the row, so the enumeration must keep the order of
  // the table's columns: "presencia" selects Finca, which is cells[4].
  return cell(row->cells[static_cast<std::size_t>(chosen->column)]);
}

}  // namespace velmorin
