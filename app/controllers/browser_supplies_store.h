// The supplies screen's access to the thread stash: the last list the engine
// returned, the pairing of palette rows with stash records by thread key, and
// the stash backup ("velmorin-stash.json", format "velmorin-supplies").
#pragma once

#include "app/bridge/bridge_records.h"
#include "app/services/stash_service.h"

#include <QByteArrayView>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velmorin::app {

struct RestoreRun;

// How a planned thread stands against the stash.
enum class SupplyStatus { inStash, lowStock, missing, wishlist, unknown };
// "SupplyStatus." followed by the value's name.
QString supplyStatusText(SupplyStatus status);

// A backup that cannot be read; what() is a finished sentence for the user.
class SuppliesBackupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file name a stash backup is offered under.
inline constexpr const char* kStashBackupFileName = "velmorin-stash.json";
// The largest number of records one backup may hold.
inline constexpr qsizetype kMaxBackupRecords = 10000;

// The thread key of a stash record: trimmed, lower-cased brand, "|", code
// treated the same way (dmc|310).
QString supplyKey(const InventoryItem& item);
// The thread key of a palette row from its number ("DMC 310": dmc|310; a bare
// DMC-style number, Blanc, Ecru or B5200 counts as DMC); none when the number
// names no thread.
std::optional<QString> paletteThreadKey(const PaletteEntry& entry);

// The stash records of a backup text, in file order, each stamped with the
// current time; throws SuppliesBackupError on the first fault, returning
// nothing in part.
QList<InventoryItem> decodeSuppliesBackup(QByteArrayView text);
// The backup text of `items`: compact JSON, keys in a fixed order.
QByteArray encodeSuppliesBackup(const QList<InventoryItem>& items);

class BrowserSuppliesStore : public QObject {
  Q_OBJECT
 public:
  explicit BrowserSuppliesStore(StashService& stash, QObject* parent = nullptr);

  // The list of the last successful engine call (empty at first).
  const QList<InventoryItem>& items() const { return m_items; }

  // Each keeps the engine's answer in items(); a failure passes to the
  // caller and leaves items() as it was.
  QFuture<QList<InventoryItem>> load();
  QFuture<void> save(const InventoryItem& item);
  QFuture<void> remove(const InventoryItem& item);
  // Writes the backup's records into the stash, one engine call each:
  // matching records are replaced, other stored records kept. A backup that
  // does not read fails before anything is written. When a write fails, the
  // records already written are put back as they were (replaced ones
  // rewritten, new ones removed), so the stash is left as before the
  // restore, and the write's failure passes to the caller.
  QFuture<void> restore(const QByteArray& text);

  // The first record whose thread key is the entry's; none without a key or
  // record.
  std::optional<InventoryItem> findFor(const PaletteEntry& entry) const;
  // A status per palette row that names a thread, the cloth left out; no
  // engine call.
  QList<PaletteInventoryStatus> matchPalette(const QList<PaletteEntry>& entries) const;

 private:
  PaletteInventoryStatus match(const PaletteEntry& entry) const;
  void writeNextRecord(const std::shared_ptr<RestoreRun>& run);
  void putBackNextRecord(const std::shared_ptr<RestoreRun>& run);
  void finishRestore(RestoreRun& run, std::exception_ptr error);

  StashService& m_stash;
  QList<InventoryItem> m_items;
};

}  // namespace velmorin::app
