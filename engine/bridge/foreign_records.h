#pragma once
// Wire descriptions of the bridge records whose structs belong to the API
// and the stores: their members in wire order. The wire types and field
// names come from api_table.h; a member whose type does not match its field
// fails to compile.

#include "engine/api/preview.h"
#include "engine/bridge/records.h"
#include "engine/stores/recent_files.h"
#include "engine/stores/store_records.h"
#include "engine/stores/thread_stash.h"

namespace velmorin::wire {

VELMORIN_WIRE_RECORD_MEMBERS(PaletteInventoryStatus, &PaletteInventoryStatus::palindex,
                             &PaletteInventoryStatus::owned, &PaletteInventoryStatus::low,
                             &PaletteInventoryStatus::wishlist, &PaletteInventoryStatus::quantity)

VELMORIN_WIRE_RECORD_MEMBERS(InventoryItem, &InventoryItem::brand, &InventoryItem::code, &InventoryItem::name,
                             &InventoryItem::color_hex, &InventoryItem::quantity_skeins,
                             &InventoryItem::storage_location, &InventoryItem::low_stock_threshold,
                             &InventoryItem::notes, &InventoryItem::wishlist, &InventoryItem::updated_at_epoch)

VELMORIN_WIRE_RECORD_MEMBERS(PatternEntry, &PatternEntry::id, &PatternEntry::title, &PatternEntry::designer,
                             &PatternEntry::source, &PatternEntry::status, &PatternEntry::tags,
                             &PatternEntry::notes, &PatternEntry::oxs_path, &PatternEntry::photo_path,
                             &PatternEntry::date_acquired, &PatternEntry::fabric, &PatternEntry::finished_size,
                             &PatternEntry::updated_at_epoch)

VELMORIN_WIRE_RECORD_MEMBERS(RecentFileEntry, &RecentFileEntry::path, &RecentFileEntry::display_name,
                             &RecentFileEntry::opened_at)

VELMORIN_WIRE_RECORD_MEMBERS(ReportOverlay, &ReportOverlay::kind, &ReportOverlay::x, &ReportOverlay::y,
                             &ReportOverlay::w, &ReportOverlay::h, &ReportOverlay::r, &ReportOverlay::g,
                             &ReportOverlay::b, &ReportOverlay::label, &ReportOverlay::cells)

}  // namespace velmorin::wire

namespace velmorin {

// The report renderer's result as its bridge record: the image, then the
// numbers it returns about the drawn layout, in their order.
inline RenderedReport to_bridge(RenderReport report) {
  RenderedReport out;
  out.png = std::move(report.png);
  out.layout_a = report.full_drawn;
  out.layout_b = report.full_skipped;
  out.layout_c = report.part_skipped;
  out.layout_list = std::move(report.missing_palindexes);
  out.layout_d = report.symbols_from_font;
  out.layout_e = report.symbols_fallback;
  return out;
}

}  // namespace velmorin
