/*
 * Keeps a copy of the thread stash, pairs palette rows with it, and reads and writes the stash
 * backup. Stash calls answer with the entire list, which replaces m_items on success, so lookups
 * run on that copy without an engine call. Both sides of a lookup are turned into the same
 * brand|code key. A restore decodes the full text first, then fetches the stash, then writes one
 * record at a time; a failed write turns the run round and undoes the written records in reverse.
 * The shared RestoreRun carries the run's state from one callback to the next.
 */
#include "app/controllers/browser_supplies_store.h"

#include "app/util/future_watch.h"
#include "app/util/json_text.h"
#include "app/util/text_units.h"

#include <QDateTime>
#include <QPromise>
#include <QRegularExpression>
#include <QSet>

#include <charconv>
#include <cmath>
#include <functional>
#include <memory>

namespace velmorin::app {
namespace {

constexpr qsizetype kMaxBackupFieldLength = 10000;
const QString kBackupFormat = QStringLiteral("velmorin-supplies");

const char* const kNotABackup = "This is not a supported Velmorin stash backup.";
const char* const kRecordDamaged = "A stash record is damaged.";
const char* const kFieldDamaged = "A stash field is damaged.";
const char* const kQuantityInvalid = "A stash quantity is invalid.";
const char* const kThreadMissingOrRepeated = "A stash thread is missing or repeated.";

[[noreturn]] void refuseBackup(const char* message) { throw SuppliesBackupError(message); }

// A JSON number value as a double; none for any other value. A number beyond
// the range of a double reads as none as well.
std::optional<double> jsonNumberValue(QByteArrayView value) {
  const QByteArrayView text = value.trimmed();
  // The first character is tested because from_chars would also take the words inf and nan, which
  // are not JSON numbers.
  if (text.isEmpty() || !(text.front() == '-' || (text.front() >= '0' && text.front() <= '9'))) return std::nullopt;
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::optional<bool> jsonBoolValue(QByteArrayView value) {
  const QByteArrayView text = value.trimmed();
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

QString backupText(const std::vector<JsonMember>& record, const char* key) {
  const std::optional<QByteArrayView> value = jsonMember(record, QString::fromLatin1(key));
  if (!value) refuseBackup(kFieldDamaged);
  std::optional<QString> text = jsonStringValue(*value);
  // The limit counts UTF-16 units; a field of exactly 10000 passes.
  if (!text || text->size() > kMaxBackupFieldLength) refuseBackup(kFieldDamaged);
  return *std::move(text);
}

double backupQuantity(const std::vector<JsonMember>& record, const char* key) {
  const std::optional<QByteArrayView> value = jsonMember(record, QString::fromLatin1(key));
  const std::optional<double> number = value ? jsonNumberValue(*value) : std::nullopt;
  // A missing key, a value of another type and a negative number share one message; zero is
  // allowed.
  if (!number || !std::isfinite(*number) || *number < 0) refuseBackup(kQuantityInvalid);
  return *number;
}

// A quantity as the backup writes it (a stored value that is no finite
// number, which JSON cannot hold, as 0.0).
void appendBackupNumber(QByteArray& out, double value) { appendReal(out, value); }

// Whether the engine's stash takes two records for one: brand and code equal
// with ASCII letters compared without regard to case.
bool asciiEqualNoCase(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    char16_t x = a[i].unicode();
    char16_t y = b[i].unicode();
    // Only A to Z are folded (A, 65, becomes a, 97), so É and é stay different here, unlike in
    // supplyKey.
    if (x >= 'A' && x <= 'Z') x = char16_t(x + 32);
    if (y >= 'A' && y <= 'Z') y = char16_t(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Compares the strings untrimmed: a brand with a leading space is another thread here, though
// supplyKey gives both the same key.
bool sameStoredThread(const InventoryItem& a, const InventoryItem& b) {
  return asciiEqualNoCase(a.brand(), b.brand()) && asciiEqualNoCase(a.code(), b.code());
}

}  // namespace

QString supplyStatusText(SupplyStatus status) {
  switch (status) {
    case SupplyStatus::inStash: return QStringLiteral("SupplyStatus.inStash");
    case SupplyStatus::lowStock: return QStringLiteral("SupplyStatus.lowStock");
    case SupplyStatus::missing: return QStringLiteral("SupplyStatus.missing");
    case SupplyStatus::wishlist: return QStringLiteral("SupplyStatus.wishlist");
    case SupplyStatus::unknown: break;
  }
  return QStringLiteral("SupplyStatus.unknown");
}

QString supplyKey(const InventoryItem& item) {
  return item.brand().trimmed().toLower() + QLatin1Char('|') + item.code().trimmed().toLower();
}

std::optional<QString> paletteThreadKey(const PaletteEntry& entry) {
  static const QRegularExpression dmcAlone(QStringLiteral("^(?:[0-9]+|blanc|ecru|b5200)$"),
                                           QRegularExpression::CaseInsensitiveOption);
  // simplified() trims the ends and turns each inner run of white space into one space before the
  // split into words.
  const QStringList tokens = entry.number().simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (tokens.isEmpty()) return std::nullopt;
  if (tokens.size() == 1) {
    // A single word carries no brand, so only digits and the three named codes are taken as DMC;
    // another word gives no key.
    if (!dmcAlone.match(tokens.front()).hasMatch()) return std::nullopt;
    return QStringLiteral("dmc|") + tokens.front().toLower();
  }
  const QString brand = tokens.front().toLower();
  // The first word is the brand and the rest, rejoined, is the code: abc 12 X gives abc|12 x.
  const QString code = tokens.mid(1).join(QLatin1Char(' ')).toLower();
  if (brand.isEmpty() || code.isEmpty()) return std::nullopt;
  return brand + QLatin1Char('|') + code;
}

QList<InventoryItem> decodeSuppliesBackup(QByteArrayView text) {
  // Checked on the whole text first, so damaged JSON gets a different message from valid JSON of
  // another kind.
  if (!isJsonValue(text)) throw SuppliesBackupError("This backup is not JSON text.");
  const std::optional<std::vector<JsonMember>> top = jsonObjectMembers(text);
  if (!top) refuseBackup(kNotABackup);
  const std::optional<QByteArrayView> format = jsonMember(*top, u"format");
  const std::optional<QByteArrayView> version = jsonMember(*top, u"version");
  const std::optional<QByteArrayView> items = jsonMember(*top, u"items");
  if (!format || jsonStringValue(*format) != kBackupFormat) refuseBackup(kNotABackup);
  // Compared as a number, so 1.0 is accepted as well as 1; a quoted 1 is not.
  if (!version || jsonNumberValue(*version) != 1.0) refuseBackup(kNotABackup);
  const std::optional<std::vector<QByteArrayView>> elements = items ? jsonArrayElements(*items) : std::nullopt;
  if (!elements || qsizetype(elements->size()) > kMaxBackupRecords) refuseBackup(kNotABackup);

  const qint64 now = QDateTime::currentSecsSinceEpoch();
  QList<InventoryItem> records;
  records.reserve(qsizetype(elements->size()));
  QSet<QString> seen;
  for (QByteArrayView element : *elements) {
    const std::optional<std::vector<JsonMember>> record = jsonObjectMembers(element);
    if (!record) refuseBackup(kRecordDamaged);
    QString brand = backupText(*record, "brand");
    QString code = backupText(*record, "code");
    QString name = backupText(*record, "name");
    QString color = backupText(*record, "color");
    const double quantity = backupQuantity(*record, "quantity");
    QString location = backupText(*record, "location");
    const double lowStock = backupQuantity(*record, "lowStock");
    QString notes = backupText(*record, "notes");
    const std::optional<QByteArrayView> wishlistValue = jsonMember(*record, u"wishlist");
    const std::optional<bool> wishlist = wishlistValue ? jsonBoolValue(*wishlistValue) : std::nullopt;
    // A wishlist value that is absent or neither true nor false is refused here with the same
    // message as a blank brand or code.
    if (brand.trimmed().isEmpty() || code.trimmed().isEmpty() || !wishlist) refuseBackup(kThreadMissingOrRepeated);
    InventoryItem item(std::move(brand), std::move(code), std::move(name), std::move(color), quantity,
                       std::move(location), lowStock, std::move(notes), *wishlist, now);
    const QString key = supplyKey(item);
    // Repeats are found by the trimmed, lower-cased key, so DMC 310 and dmc 310 in one backup
    // refuse it. It also means that no two writes of a restore touch the same stored record, so
    // undoing needs one step for each write.
    if (seen.contains(key)) refuseBackup(kThreadMissingOrRepeated);
    seen.insert(key);
    records.append(std::move(item));
  }
  return records;
}

// Writes the members decodeSuppliesBackup asks for, under the same keys. A record's time is left
// out; decoding stamps a new one.
QByteArray encodeSuppliesBackup(const QList<InventoryItem>& items) {
  QByteArray out;
  out.reserve(64 + items.size() * 160);
  out += R"({"format":"velmorin-supplies","version":1,"items":[)";
  bool first = true;
  for (const InventoryItem& item : items) {
    if (!first) out += ',';
    first = false;
    // Writes one string member. The key goes out unescaped, so it must be plain text; lead is
    // false for the first member, which has no comma before it.
    const auto text = [&out](const char* key, const QString& value, bool lead = true) {
      if (lead) out += ',';
      out += '"';
      out += key;
      out += "\":";
      appendJsonString(out, value);
    };
    out += '{';
    text("brand", item.brand(), false);
    text("code", item.code());
    text("name", item.name());
    text("color", item.colorHex());
    out += R"(,"quantity":)";
    appendBackupNumber(out, item.quantitySkeins());
    text("location", item.storageLocation());
    out += R"(,"lowStock":)";
    appendBackupNumber(out, item.lowStockThreshold());
    text("notes", item.notes());
    out += R"(,"wishlist":)";
    out += item.wishlist() ? "true" : "false";
    out += '}';
  }
  out += "]}";
  return out;
}

BrowserSuppliesStore::BrowserSuppliesStore(StashService& stash, QObject* parent) : QObject(parent), m_stash(stash) {}

namespace {

// Runs `done(list, promise)` on `receiver`'s thread when an engine call that
// answers the stash succeeds; its failure fails the returned future.
template <class T, class Done>
QFuture<T> keepingList(QObject* receiver, QFuture<QList<InventoryItem>> call, Done done) {
  // QPromise can be moved but not copied; the shared pointer lets the callback hold it after this
  // function has returned.
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  QFuture<T> future = promise->future();
  whenFinished(call, receiver, [promise, done = std::move(done)](std::exception_ptr error, const auto& finished) {
    if (error) {
      promise->setException(error);
    } else {
      // done runs before finish(), so m_items is already replaced when the caller sees the future
      // finish.
      done(finished.result(), *promise);
    }
    promise->finish();
  });
  return future;
}

}  // namespace

QFuture<QList<InventoryItem>> BrowserSuppliesStore::load() {
  return keepingList<QList<InventoryItem>>(this, m_stash.threads(),
                                           [this](const QList<InventoryItem>& list, QPromise<QList<InventoryItem>>& p) {
                                             m_items = list;
                                             p.addResult(list);
                                           });
}

QFuture<void> BrowserSuppliesStore::save(const InventoryItem& item) {
  return keepingList<void>(this, m_stash.upsert(item),
                           [this](const QList<InventoryItem>& list, QPromise<void>&) { m_items = list; });
}

QFuture<void> BrowserSuppliesStore::remove(const InventoryItem& item) {
  return keepingList<void>(this, m_stash.remove(item.brand(), item.code()),
                           [this](const QList<InventoryItem>& list, QPromise<void>&) { m_items = list; });
}

// One restore under way: the records to write, the stash as it was before
// the first write, and how far the writing (or the putting back) has come.
struct RestoreRun {
  QPromise<void> promise;
  QList<InventoryItem> records;
  // Searched while undoing, to tell a replaced record from a new one.
  QList<InventoryItem> before;
  // Counts the finished writes, and so is also the index of the next record to write; while
  // undoing, written - 1 is the next record to put back.
  qsizetype written = 0;
  std::exception_ptr failure;
};

QFuture<void> BrowserSuppliesStore::restore(const QByteArray& text) {
  auto run = std::make_shared<RestoreRun>();
  run->promise.start();
  QFuture<void> future = run->promise.future();
  try {
    // Decoding throws; the catch turns that into a failed future, so callers have one place to
    // look for errors.
    run->records = decodeSuppliesBackup(text);
  } catch (...) {
    run->promise.setException(std::current_exception());
    run->promise.finish();
    return future;
  }
  // An empty backup succeeds without an engine call and leaves m_items as it is.
  if (run->records.isEmpty()) {
    run->promise.finish();
    return future;
  }
  // What was stored before the first write, to put back if a write fails.
  whenFinished(m_stash.threads(), this, [this, run](std::exception_ptr error, const auto& done) {
    if (error) return finishRestore(*run, error);
    run->before = done.result();
    m_items = run->before;
    writeNextRecord(run);
  });
  return future;
}

// Writes the records one after another, each when the engine has answered
// the one before, so the window keeps drawing between them.
void BrowserSuppliesStore::writeNextRecord(const std::shared_ptr<RestoreRun>& run) {
  if (run->written == run->records.size()) return finishRestore(*run, nullptr);
  whenFinished(m_stash.upsert(run->records[run->written]), this,
               [this, run](std::exception_ptr error, const auto& done) {
                 if (error) {
                   // The failed record is not counted in written and is not undone. With five
                   // records and the third failing, written is 2, and the records at index 1 and
                   // then 0 are put back.
                   run->failure = error;
                   return putBackNextRecord(run);
                 }
                 m_items = done.result();
                 ++run->written;
                 writeNextRecord(run);
               });
}

// Puts back, newest first, what the writes so far changed: a replaced record
// is written again as it was, a new one removed. The restore then fails with
// the write's own failure, whether or not this succeeded.
void BrowserSuppliesStore::putBackNextRecord(const std::shared_ptr<RestoreRun>& run) {
  // Reached at once when the first write failed, as nothing was changed.
  if (run->written == 0) return finishRestore(*run, run->failure);
  const InventoryItem& written = run->records[run->written - 1];
  std::optional<InventoryItem> previous;
  // Matched by the engine's own rule, not by supplyKey, since what matters is which stored record
  // the upsert replaced.
  for (const InventoryItem& stored : run->before) {
    if (sameStoredThread(stored, written)) {
      previous = stored;
      break;
    }
  }
  QFuture<QList<InventoryItem>> call =
      previous ? m_stash.upsert(*previous) : m_stash.remove(written.brand(), written.code());
  whenFinished(call, this, [this, run](std::exception_ptr error, const auto& done) {
    if (error) return finishRestore(*run, run->failure);
    m_items = done.result();
    --run->written;
    putBackNextRecord(run);
  });
}

void BrowserSuppliesStore::finishRestore(RestoreRun& run, std::exception_ptr error) {
  // A null error means success. The exception goes in before finish(), because a finished promise
  // takes none.
  if (error) run.promise.setException(error);
  run.promise.finish();
}

std::optional<InventoryItem> BrowserSuppliesStore::findFor(const PaletteEntry& entry) const {
  const std::optional<QString> key = paletteThreadKey(entry);
  if (!key) return std::nullopt;
  for (const InventoryItem& item : m_items) {
    if (supplyKey(item) == *key) return item;
  }
  return std::nullopt;
}

PaletteInventoryStatus BrowserSuppliesStore::match(const PaletteEntry& entry) const {
  const std::optional<InventoryItem> record = findFor(entry);
  const double quantity = record ? record->quantitySkeins() : 0.0;
  const bool wishlist = record && record->wishlist();
  // A wishlist record is not owned even with a quantity above zero.
  const bool owned = quantity > 0 && !wishlist;
  // owned implies a record, so the dereference holds. The comparison is strict: with a threshold
  // of 2, a quantity of 2 is not low and 1.5 is.
  const bool low = owned && quantity < record->lowStockThreshold();
  return PaletteInventoryStatus(entry.palindex(), owned, low, wishlist, quantity);
}

QList<PaletteInventoryStatus> BrowserSuppliesStore::matchPalette(const QList<PaletteEntry>& entries) const {
  QList<PaletteInventoryStatus> statuses;
  for (const PaletteEntry& entry : entries) {
    // Rows are skipped, so the result can be shorter than entries; pair them by palindex, not by
    // position. A thread without a stash record still gets a status, with quantity 0.
    if (entry.palindex() < 1 || !paletteThreadKey(entry)) continue;
    statuses.append(match(entry));
  }
  return statuses;
}

}  // namespace velmorin::app
