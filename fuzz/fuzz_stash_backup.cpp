// Fuzzes the reading of stash backups: any input either reads as a list of
// records or is refused with a finished sentence; a list that reads writes a
// backup that reads back to the same records, and writes the same text again.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/controllers/browser_supplies_store.h"

namespace {

using namespace velmorin::app;

void check(bool ok) {
  if (!ok) std::abort();
}

bool sameRecord(const InventoryItem& a, const InventoryItem& b) {
  return a.brand() == b.brand() && a.code() == b.code() && a.name() == b.name() && a.colorHex() == b.colorHex() &&
         a.quantitySkeins() == b.quantitySkeins() && a.storageLocation() == b.storageLocation() &&
         a.lowStockThreshold() == b.lowStockThreshold() && a.notes() == b.notes() && a.wishlist() == b.wishlist();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QList<InventoryItem> records;
  try {
    records = decodeSuppliesBackup(text);
  } catch (const SuppliesBackupError& error) {
    const QByteArray message(error.what());
    check(!message.isEmpty() && message.endsWith('.'));
    return 0;
  }
  check(records.size() <= kMaxBackupRecords);
  const QByteArray written = encodeSuppliesBackup(records);
  const QList<InventoryItem> again = decodeSuppliesBackup(written);
  check(again.size() == records.size());
  for (qsizetype i = 0; i < records.size(); ++i) check(sameRecord(again[i], records[i]));
  check(encodeSuppliesBackup(again) == written);
  return 0;
}
