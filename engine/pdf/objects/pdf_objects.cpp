/*
 * Opens PDF documents with qpdf and gives out their objects, pages and decoded streams as plain
 * values. PdfObject and PdfDocument share one document state, so the reader lives as long as
 * something obtained from it. Reader calls mostly go through guarded, which puts the document's
 * decode cap in force and turns damage into a fallback value. Decoded bytes end in a CappedSink,
 * filled by pipe_decoded or, for simple page content, by a direct inflate. PdfDocument::open comes
 * first: it installs the capped filters and hands qpdf a DeadlineInput, which goes on watching the
 * deadline for reads made after opening.
 */
#include "engine/pdf/objects/pdf_objects.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/InputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <utility>

#include "engine/pdf/objects/stream_filters.h"

namespace velmorin {

namespace detail {

// The reader keeps a DeadlineInput that refers back to this state, so the state must stay at one
// address; it is created in a shared_ptr and handed on by pointer. The bytes, the view and the
// deadline stand before `qpdf` so that they are destroyed after it.
struct PdfDocumentState {
  std::string bytes;  // the document's own copy of its bytes, unless they are borrowed
  std::string_view view;  // the bytes the reader reads: it must not outlive them
  // It holds for later reads as well as for opening, since the reader loads objects from the input
  // when they are first asked for.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool deadline_passed = false;
  QPDF qpdf;
  DecodeCap cap;
};

// Holding the document keeps the reader alive while the object is in use, because indirect objects
// are resolved through it.
struct PdfObjectHandle {
  std::shared_ptr<PdfDocumentState> document;  // null for detached objects
  QPDFObjectHandle object;
};

}  // namespace detail

namespace {

using detail::DecodeCap;
using detail::DecodeCapExceeded;
using detail::DecodeCapScope;
using detail::PdfDocumentState;
using detail::PdfObjectHandle;

// Runs one reader call with the document's decode cap in force. The reader
// reports damage by throwing; every such throw becomes `fallback`, while
// running out of memory is left to propagate.
template <class T, class F>
T guarded(const std::shared_ptr<PdfDocumentState>& document, T fallback, F&& call) {
  // Stands in for the document's cap when there is no document. It is declared before the scope
  // that refers to it, so it also outlives that scope.
  DecodeCap none;
  DecodeCapScope scope(document ? document->cap : none);
  try {
    return call();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return fallback;
  }
}

// Names cross this interface without their slash, while the reader wants it: get("Info") looks up
// /Info, and keys() gives Info back.
std::string with_slash(std::string_view key) {
  std::string name;
  name.reserve(key.size() + 1);
  name.push_back('/');
  name.append(key);
  return name;
}

// One leading slash goes; a name without one is returned as it is.
std::string without_slash(const std::string& name) {
  return !name.empty() && name.front() == '/' ? name.substr(1) : name;
}

// The reader's number and generation, when they fit the view's types.
std::optional<PdfObjectId> to_id(QPDFObjGen og) {
  // A generation has to fit 16 bits, so 65535 passes and 65536 gives none. xref_entries leaves out
  // the entries refused here.
  if (og.getObj() <= 0 || og.getGen() < 0 || og.getGen() > 0xffff) return std::nullopt;
  return PdfObjectId{static_cast<std::uint32_t>(og.getObj()), static_cast<std::uint16_t>(og.getGen())};
}

// qpdf's default logger writes to the standard streams; here its info, warning and error channels
// end in a pipeline that drops what it gets.
std::shared_ptr<QPDFLogger> silent_logger() {
  auto logger = QPDFLogger::create();
  auto discard = std::make_shared<Pl_Discard>();
  logger->setInfo(discard);
  logger->setWarn(discard);
  logger->setError(discard);
  return logger;
}

// The document's bytes as the reader reads them: once the deadline has
// passed (looked at on the first read and every 256th after), every read
// finds the end of the file.
class DeadlineInput final : public InputSource {
 public:
  // Nothing is copied: m_buffer wraps the bytes of the view without owning them, and the false
  // given to m_inner says that it does not own m_buffer. m_inner uses m_buffer, so m_buffer has to
  // be declared before it.
  explicit DeadlineInput(PdfDocumentState& state)
      : m_state(state),
        // The buffer only wraps the bytes, and the reader never writes to them.
        m_buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(state.view.data())), state.view.size()),
        m_inner("PDF document", &m_buffer, false) {}

  qpdf_offset_t findAndSkipNextEOL() override {
    if (stopped()) return m_inner.tell();
    const auto at = m_inner.findAndSkipNextEOL();
    // The reader asks this object for the last offset, not m_inner, so the value is copied over
    // after each operation that moves it.
    setLastOffset(m_inner.getLastOffset());
    return at;
  }
  std::string const& getName() const override { return m_inner.getName(); }
  qpdf_offset_t tell() override {
    // Called for its effect: when it finds the deadline passed, it moves m_inner to the end, and
    // that is the position reported next.
    stopped();
    return m_inner.tell();
  }
  void seek(qpdf_offset_t offset, int whence) override {
    // Ignored once stopped, so that the position stays at the end of the file, where stopped()
    // left it.
    if (!stopped()) m_inner.seek(offset, whence);
  }
  void rewind() override {
    if (!stopped()) m_inner.rewind();
  }
  size_t read(char* buffer, size_t length) override {
    if (stopped()) return 0;
    const auto n = m_inner.read(buffer, length);
    setLastOffset(m_inner.getLastOffset());
    return n;
  }
  void unreadCh(char ch) override {
    if (!stopped()) m_inner.unreadCh(ch);
  }

 private:
  // Calls 0, 256, 512 and so on look at the clock, the ones between cost only a counter. Seeks,
  // tells and other operations count as well as reads. Once set, the flag stays set, and later
  // calls return at the first line.
  bool stopped() {
    if (m_state.deadline_passed) return true;
    if (!m_state.deadline || (m_calls++ & 255) != 0) return false;
    if (std::chrono::steady_clock::now() < *m_state.deadline) return false;
    m_state.deadline_passed = true;
    // The move to the end happens once, here; from then on the other methods refuse to move away
    // from it.
    m_inner.seek(0, SEEK_END);
    setLastOffset(m_inner.tell());
    return true;
  }

  PdfDocumentState& m_state;
  Buffer m_buffer;
  BufferInputSource m_inner;
  std::uint32_t m_calls = 0;
};

// Collects decoded bytes up to a cap (or only counts them, without `out`);
// one byte more marks the overrun and stops the decode. The collected bytes
// are the first size() of `out`: with `overwrite`, bytes `out` already holds
// past them are room written over in place (a buffer that serves page after
// page is then not cleared and zeroed again for each one), and the owner
// cuts `out` to size() when done.
class CappedSink final : public Pipeline {
 public:
  // The sink ends its pipeline chain, hence the null next stage. The other methods rely on `out`
  // holding at least m_size bytes, which is true from the start because m_size is 0.
  CappedSink(std::optional<std::uint64_t> cap, PdfBytes* out, bool overwrite = false)
      : Pipeline("capped sink", nullptr), m_cap(cap), m_out(out) {
    if (m_out != nullptr && !overwrite) m_out->clear();
  }

  void write(unsigned char const* data, size_t len) override {
    // The room is found by subtraction, so that m_size + len cannot overflow. With a cap of 10 and
    // 8 bytes collected, 2 more are taken, while a chunk of 3 throws before any of it is stored.
    if (m_cap && len > *m_cap - std::min<std::uint64_t>(*m_cap, m_size)) {
      m_overrun = true;
      throw DecodeCapExceeded();
    }
    if (m_out != nullptr) {
      const auto at = static_cast<std::size_t>(m_size);
      // A chunk that fits in the old bytes is written over them: with 100 collected and 4096 in
      // `out`, up to 3996 go in place. Otherwise the stale tail is dropped first, so that growing
      // the buffer moves just the collected bytes, and the chunk is appended.
      if (len <= m_out->size() - at) {
        // data() of an empty vector may be null, which memcpy must not be given even for zero
        // bytes.
        if (len != 0) std::memcpy(m_out->data() + at, data, len);
      } else {
        m_out->resize(at);
        m_out->insert(m_out->end(), data, data + len);
      }
    }
    // Counted without `out` as well; that count is what decoded_size returns.
    m_size += len;
  }
  void finish() override {}
  // Appends the whole zlib stream `data` inflated, when it fits the cap and
  // inflates cleanly; false, with nothing added, for the reader's decoder.
  bool append_inflated(const unsigned char* data, std::size_t size) {
    if (m_out == nullptr) return false;
    const std::uint64_t room = m_cap ? *m_cap - std::min<std::uint64_t>(*m_cap, m_size) : UINT64_MAX;
    const auto at = static_cast<std::size_t>(m_size);
    std::size_t produced = 0;
    // m_size moves on success alone. Whatever a failed inflate may have left behind it is room
    // that the next write goes over.
    if (detail::inflate_whole_stream(data, size, room, *m_out, at, produced) != detail::WholeInflate::Done) {
      return false;
    }
    m_size += produced;
    return true;
  }
  bool overrun() const { return m_overrun; }
  std::uint64_t size() const { return m_size; }
  // Forgets the bytes after the first `size` (a failed part of a join).
  void truncate(std::uint64_t size) { m_size = size; }
  // Cuts `out` to the bytes collected.
  void cut() {
    if (m_out != nullptr) m_out->resize(static_cast<std::size_t>(m_size));
  }

 private:
  std::optional<std::uint64_t> m_cap;
  PdfBytes* m_out;
  std::uint64_t m_size = 0;
  bool m_overrun = false;
};

// An absent cap means no limit, so the one that is present wins, and the result is absent when
// both are.
std::optional<std::uint64_t> smaller_cap(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// An overrun is kept apart from a failure because page_contents_into falls back to the stored
// bytes after a failure, but gives up at an overrun.
enum class PipeOutcome { Decoded, CapExceeded, Failed };

// True when `filter` names the Flate filter alone.
bool is_flate_alone(QPDFObjectHandle filter) {
  // An array of one filter means the same as the filter alone: [/FlateDecode] passes, while an
  // empty array or [/ASCII85Decode /FlateDecode] does not.
  if (filter.isArray()) {
    if (filter.getArrayNItems() != 1) return false;
    filter = filter.getArrayItem(0);
  }
  if (!filter.isName()) return false;
  const std::string name = filter.getName();
  return name == "/FlateDecode" || name == "/Fl";
}

// Page content is mostly one Flate stream without decode parameters: that
// one is inflated straight into the sink, a copy and a pass over its bytes
// fewer than the reader's pipeline. True when it was; any other stream, and
// any that does not inflate cleanly within the cap, goes to pipe_decoded.
bool append_plain_flate(const PdfDocumentState& document, QPDFObjectHandle stream, CappedSink& sink) {
  if (document.qpdf.isEncrypted()) return false;
  QPDFObjectHandle dict = stream.getDict();
  if (!is_flate_alone(dict.getKey("/Filter"))) return false;
  // Parameters such as a predictor change the bytes after inflating, so a plain inflate would give
  // wrong content. /DP is the short form of the same key.
  if (!dict.getKey("/DecodeParms").isNull() || !dict.getKey("/DP").isNull()) return false;
  const std::shared_ptr<Buffer> raw = stream.getRawStreamData();
  if (!raw) return false;
  return sink.append_inflated(raw->getBuffer(), raw->getSize());
}

// Pipes one stream, decoded, into `sink`.
PipeOutcome pipe_decoded(QPDFObjectHandle stream, CappedSink& sink) {
  // The decoders stop at the thread's cap too; when that cap is the smaller
  // one, its overrun is this decode's.
  DecodeCap* cap = detail::current_decode_cap();
  // The flag lasts as long as the cap does. It is cleared here to tell this decode's overrun from
  // an earlier one, and set again below if either happened, so that no earlier overrun is
  // forgotten.
  const bool overrun_before = cap != nullptr && cap->overrun;
  if (cap != nullptr) cap->overrun = false;
  bool filtered = false;
  bool ok = false;
  bool has_filter = false;
  try {
    // The specialized level does not undo lossy filters such as DCTDecode. For a filter it leaves
    // alone the reader passes the stored bytes on and reports through `filtered` that it did not
    // decode.
    ok = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_specialized, true, false);
    has_filter = !stream.getDict().getKey("/Filter").isNull();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    ok = false;
  }
  const bool decoders_stopped = cap != nullptr && cap->overrun;
  if (cap != nullptr) cap->overrun = overrun_before || decoders_stopped;
  // Looked at before `ok`, because stopping at a cap also breaks off the pipe and would otherwise
  // pass for damage.
  if (sink.overrun() || decoders_stopped) return PipeOutcome::CapExceeded;
  if (!ok) return PipeOutcome::Failed;
  // The reader hands over the stored bytes when it cannot apply a filter.
  if (!filtered && has_filter) return PipeOutcome::Failed;
  return PipeOutcome::Decoded;
}

// Decodes one stream under `cap`, keeping the bytes in `out` when given.
Result<std::uint64_t, StreamDecodeFailure> decode_one(QPDFObjectHandle stream, std::optional<std::uint64_t> cap,
                                                      PdfBytes* out) {
  CappedSink sink(cap, out);
  const PipeOutcome outcome = pipe_decoded(stream, sink);
  // Done whatever the outcome, so that `out` holds the collected bytes and nothing past them.
  sink.cut();
  switch (outcome) {
    case PipeOutcome::Decoded:
      return sink.size();
    case PipeOutcome::CapExceeded:
      return fail(StreamDecodeFailure::CapExceeded);
    case PipeOutcome::Failed:
      break;
  }
  return fail(StreamDecodeFailure::Failed);
}

// A document of its own for streams built from bytes, so that nothing of
// them stays behind in a real document (whose object numbers they would take)
// or after the decode.
void prepare_scratch(QPDF& scratch) {
  scratch.setLogger(silent_logger());
  scratch.setSuppressWarnings(true);
  scratch.emptyPDF();
}

// A copy of `value` that belongs to no document, so that it can go into a
// scratch document's objects (references are resolved; a stream inside
// makes the copy fail).
QPDFObjectHandle detached_copy(QPDFObjectHandle value) {
  if (value.isNull()) return QPDFObjectHandle::newNull();
  return QPDFObjectHandle::parse(value.unparseResolved());
}

}  // namespace

// ---- PdfObject --------------------------------------------------------------

PdfObject::PdfObject() = default;
PdfObject::PdfObject(std::shared_ptr<detail::PdfObjectHandle> handle) : m_handle(std::move(handle)) {}

// The typed readers below ask for the kind first, and an object without a handle is Null. That is
// why they use m_handle without a check of their own once the kind matches.
PdfObjectKind PdfObject::kind() const {
  if (!m_handle) return PdfObjectKind::Null;
  return guarded(m_handle->document, PdfObjectKind::Null, [&] {
    switch (m_handle->object.getTypeCode()) {
      case ::ot_boolean:
        return PdfObjectKind::Boolean;
      case ::ot_integer:
        return PdfObjectKind::Integer;
      case ::ot_real:
        return PdfObjectKind::Real;
      case ::ot_string:
        return PdfObjectKind::String;
      case ::ot_name:
        return PdfObjectKind::Name;
      case ::ot_array:
        return PdfObjectKind::Array;
      case ::ot_dictionary:
        return PdfObjectKind::Dictionary;
      case ::ot_stream:
        return PdfObjectKind::Stream;
      case ::ot_operator:
      case ::ot_inlineimage:
        return PdfObjectKind::Other;
      default:
        return PdfObjectKind::Null;
    }
  });
}

std::optional<PdfObjectId> PdfObject::id() const {
  if (!m_handle) return std::nullopt;
  return guarded(m_handle->document, std::optional<PdfObjectId>{}, [&]() -> std::optional<PdfObjectId> {
    // A direct object, written inside another one, has no number of its own.
    if (!m_handle->object.isIndirect()) return std::nullopt;
    return to_id(m_handle->object.getObjGen());
  });
}

std::optional<bool> PdfObject::as_bool() const {
  if (kind() != PdfObjectKind::Boolean) return std::nullopt;
  return guarded(m_handle->document, std::optional<bool>{},
                 [&]() -> std::optional<bool> { return m_handle->object.getBoolValue(); });
}

// Goes by how the value is written: 3.0 is a real and gives none here, while as_number takes both
// kinds.
std::optional<std::int64_t> PdfObject::as_integer() const {
  if (kind() != PdfObjectKind::Integer) return std::nullopt;
  return guarded(m_handle->document, std::optional<std::int64_t>{},
                 [&]() -> std::optional<std::int64_t> { return m_handle->object.getIntValue(); });
}

std::optional<double> PdfObject::as_number() const {
  const auto k = kind();
  if (k != PdfObjectKind::Integer && k != PdfObjectKind::Real) return std::nullopt;
  return guarded(m_handle->document, std::optional<double>{},
                 [&]() -> std::optional<double> { return m_handle->object.getNumericValue(); });
}

std::optional<std::string> PdfObject::as_name() const {
  if (kind() != PdfObjectKind::Name) return std::nullopt;
  return guarded(m_handle->document, std::optional<std::string>{},
                 [&]() -> std::optional<std::string> { return without_slash(m_handle->object.getName()); });
}

std::optional<std::string> PdfObject::as_string() const {
  if (kind() != PdfObjectKind::String) return std::nullopt;
  return guarded(m_handle->document, std::optional<std::string>{},
                 [&]() -> std::optional<std::string> { return m_handle->object.getStringValue(); });
}

// Anything but an array has size 0, so a loop over size() and at() simply does nothing for it;
// page_contents_into counts on this.
std::size_t PdfObject::size() const {
  if (kind() != PdfObjectKind::Array) return 0;
  return guarded(m_handle->document, std::size_t{0}, [&] {
    const int n = m_handle->object.getArrayNItems();
    return n > 0 ? static_cast<std::size_t>(n) : std::size_t{0};
  });
}

PdfObject PdfObject::at(std::size_t index) const {
  // Also covers objects that are no arrays, whose size is 0. The size came from an int, so an
  // index below it fits the cast further down.
  if (index >= size()) return PdfObject();
  return guarded(m_handle->document, PdfObject(), [&] {
    auto item = m_handle->object.getArrayItem(static_cast<int>(index));
    // The item shares its container's document, so what is read through it stays under the same
    // cap.
    return PdfObject(std::make_shared<PdfObjectHandle>(PdfObjectHandle{m_handle->document, item}));
  });
}

namespace {

// The dictionary of a dictionary or of a stream, or nothing.
std::optional<QPDFObjectHandle> dictionary_of(PdfObjectKind kind, QPDFObjectHandle handle) {
  if (kind == PdfObjectKind::Dictionary) return handle;
  if (kind == PdfObjectKind::Stream) return handle.getDict();
  return std::nullopt;
}

}  // namespace

std::vector<std::string> PdfObject::keys() const {
  const auto k = kind();
  if (k != PdfObjectKind::Dictionary && k != PdfObjectKind::Stream) return {};
  return guarded(m_handle->document, std::vector<std::string>{}, [&] {
    std::vector<std::string> out;
    auto dict = dictionary_of(k, m_handle->object);
    // `dict` has a value here, because k was checked before the call.
    for (const auto& key : dict->getKeys()) out.push_back(without_slash(key));
    return out;
  });
}

bool PdfObject::has(std::string_view key) const {
  const auto k = kind();
  if (k != PdfObjectKind::Dictionary && k != PdfObjectKind::Stream) return false;
  return guarded(m_handle->document, false,
                 [&] { return dictionary_of(k, m_handle->object)->hasKey(with_slash(key)); });
}

// A missing key gives an object of kind Null, so lookups can be chained without checks, as info()
// does with the trailer.
PdfObject PdfObject::get(std::string_view key) const {
  const auto k = kind();
  if (k != PdfObjectKind::Dictionary && k != PdfObjectKind::Stream) return PdfObject();
  return guarded(m_handle->document, PdfObject(), [&] {
    auto value = dictionary_of(k, m_handle->object)->getKey(with_slash(key));
    return PdfObject(std::make_shared<PdfObjectHandle>(PdfObjectHandle{m_handle->document, value}));
  });
}

PdfObject PdfObject::stream_dictionary() const {
  if (kind() != PdfObjectKind::Stream) return PdfObject();
  return guarded(m_handle->document, PdfObject(), [&] {
    return PdfObject(
        std::make_shared<PdfObjectHandle>(PdfObjectHandle{m_handle->document, m_handle->object.getDict()}));
  });
}

Result<PdfBytes, StreamDecodeFailure> PdfObject::decoded_bytes(std::optional<std::uint64_t> cap) const {
  if (kind() != PdfObjectKind::Stream) return fail(StreamDecodeFailure::Failed);
  const auto& document = m_handle->document;
  // The smaller limit holds: a call asking for 1000 bytes from a document capped at 500 gets at
  // most 500.
  const auto effective = smaller_cap(cap, document ? document->cap.limit : std::nullopt);
  return guarded(document, Result<PdfBytes, StreamDecodeFailure>(fail(StreamDecodeFailure::Failed)),
                 [&]() -> Result<PdfBytes, StreamDecodeFailure> {
                   PdfBytes out;
                   auto decoded = decode_one(m_handle->object, effective, &out);
                   if (!decoded.ok()) return fail(decoded.error());
                   return out;
                 });
}

// The stream is decoded in full all the same; what is spared is the storing of the bytes.
Result<std::uint64_t, StreamDecodeFailure> PdfObject::decoded_size(std::optional<std::uint64_t> cap) const {
  if (kind() != PdfObjectKind::Stream) return fail(StreamDecodeFailure::Failed);
  const auto& document = m_handle->document;
  const auto effective = smaller_cap(cap, document ? document->cap.limit : std::nullopt);
  return guarded(document, Result<std::uint64_t, StreamDecodeFailure>(fail(StreamDecodeFailure::Failed)),
                 [&] { return decode_one(m_handle->object, effective, nullptr); });
}

// The bytes before their filters are undone, whatever their number, since no cap is asked about.
// None means no stream or a read that failed; a stream without a buffer gives empty bytes instead.
std::optional<PdfBytes> PdfObject::raw_bytes() const {
  if (kind() != PdfObjectKind::Stream) return std::nullopt;
  return guarded(m_handle->document, std::optional<PdfBytes>{}, [&]() -> std::optional<PdfBytes> {
    auto buffer = m_handle->object.getRawStreamData();
    if (!buffer) return PdfBytes{};
    const auto* begin = buffer->getBuffer();
    return PdfBytes(begin, begin + buffer->getSize());
  });
}

// `filters` counts from the front of the chain, in the order of undoing: 1 on [/ASCII85Decode
// /DCTDecode] gives the JPEG data, and 0 gives the stored bytes. Asking for more filters than the
// chain has fails.
Result<PdfBytes, StreamDecodeFailure> PdfObject::partly_decoded_bytes(std::size_t filters,
                                                                    std::optional<std::uint64_t> cap) const {
  using Outcome = Result<PdfBytes, StreamDecodeFailure>;
  if (kind() != PdfObjectKind::Stream) return fail(StreamDecodeFailure::Failed);
  return guarded(m_handle->document, Outcome(fail(StreamDecodeFailure::Failed)), [&]() -> Outcome {
    QPDFObjectHandle dict = m_handle->object.getDict();
    QPDFObjectHandle filter = dict.getKey("/Filter");
    std::vector<QPDFObjectHandle> chain;
    if (filter.isName()) {
      chain.push_back(filter);
    } else if (filter.isArray()) {
      chain = filter.getArrayAsVector();
    } else if (!filter.isNull()) {
      return fail(StreamDecodeFailure::Failed);
    }
    if (filters > chain.size()) return fail(StreamDecodeFailure::Failed);

    // The stream again, in a scratch document, with the filters to undo and
    // their parameters only: the reader decodes a chain only as a whole.
    QPDF scratch;
    prepare_scratch(scratch);
    auto stream = scratch.newStream(m_handle->object.getRawStreamData());
    auto names = QPDFObjectHandle::newArray();
    auto parms = QPDFObjectHandle::newArray();
    QPDFObjectHandle stored_parms = dict.getKey("/DecodeParms");
    bool any_parms = false;
    for (std::size_t i = 0; i < filters; ++i) {
      if (!chain[i].isName()) return fail(StreamDecodeFailure::Failed);
      names.appendItem(QPDFObjectHandle::newName(chain[i].getName()));
      auto item =
          stored_parms.isArray() ? stored_parms.getArrayItem(static_cast<int>(i)) : QPDFObjectHandle::newNull();
      any_parms = any_parms || !item.isNull();
      // Nulls are appended as well, so that entry i of `parms` stays with entry i of `names`.
      parms.appendItem(detached_copy(item));
    }
    if (filters > 0) stream.getDict().replaceKey("/Filter", names);
    if (any_parms) stream.getDict().replaceKey("/DecodeParms", parms);

    // The decoders count against this call's cap alone.
    DecodeCap local;
    local.limit = cap;
    // Takes over from the scope guarded set, so an overrun here marks `local` and leaves the
    // document's own flag alone.
    DecodeCapScope scope(local);
    PdfBytes out;
    auto decoded = decode_one(stream, cap, &out);
    if (!decoded.ok()) return fail(decoded.error());
    return out;
  });
}

// ---- PdfDocument ------------------------------------------------------------

PdfDocument::PdfDocument(std::shared_ptr<detail::PdfDocumentState> state) : m_state(std::move(state)) {}

Result<PdfDocument, PdfReaderError> PdfDocument::open(std::string_view bytes, const PdfOpenOptions& options) {
  // Comes before the reader starts, because opening can already decode streams, such as
  // cross-reference streams.
  detail::install_capped_stream_filters();
  auto state = std::make_shared<PdfDocumentState>();
  // With borrowed bytes the caller has to keep them in place for as long as the document or an
  // object from it is used, since later reads go back to them.
  if (options.borrow_bytes) {
    state->view = bytes;
  } else {
    state->bytes.assign(bytes.data(), bytes.size());
    state->view = state->bytes;
  }
  state->cap.limit = options.stream_cap;
  state->deadline = options.deadline;
  state->qpdf.setLogger(silent_logger());
  state->qpdf.setSuppressWarnings(true);

  std::string failure;
  {
    DecodeCapScope scope(state->cap);
    try {
      state->qpdf.processInputSource(std::make_shared<DeadlineInput>(*state), "");
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      failure = e.what();
      // An empty `failure` means success below, so an exception without a message needs some text.
      if (failure.empty()) failure = "unreadable document";
    }
  }
  // Asked before `failure`, and also when nothing was thrown: the early end of file can look like
  // damage, or like a document that opened with parts absent. The overrun check comes before
  // `failure` for the same reason.
  if (state->deadline_passed) {
    return fail(PdfReaderError{PdfReaderError::Kind::DeadlinePassed, "the deadline passed while opening"});
  }
  if (state->cap.overrun) {
    return fail(
        PdfReaderError{PdfReaderError::Kind::CapExceeded, "a stream decoded while opening passes its size cap"});
  }
  if (!failure.empty()) return fail(PdfReaderError{PdfReaderError::Kind::Unreadable, std::move(failure)});
  return PdfDocument(std::move(state));
}

std::optional<std::uint64_t> PdfDocument::stream_cap() const { return m_state->cap.limit; }
// Tells of overruns that the decoders flagged. A stop in CappedSink alone does not show here; it
// comes back as the CapExceeded result of the call.
bool PdfDocument::cap_overrun() const { return m_state->cap.overrun; }
bool PdfDocument::deadline_passed() const { return m_state->deadline_passed; }

bool PdfDocument::is_encrypted() const {
  return guarded(m_state, false, [&] { return m_state->qpdf.isEncrypted(); });
}

PdfObject PdfDocument::trailer() const {
  return guarded(m_state, PdfObject(), [&] {
    return PdfObject(std::make_shared<PdfObjectHandle>(PdfObjectHandle{m_state, m_state->qpdf.getTrailer()}));
  });
}

PdfObject PdfDocument::info() const {
  // A missing Info entry and one that is no dictionary both end as the Null object.
  auto value = trailer().get("Info");
  return value.is_dictionary() ? value : PdfObject();
}

PdfObject PdfDocument::object(PdfObjectId id) const {
  // The reader takes an int, so numbers above 0x7fffffff, the largest it holds, are turned away,
  // and so is 0, which to_id refuses too.
  if (id.number == 0 || id.number > 0x7fffffffu) return PdfObject();
  return guarded(m_state, PdfObject(), [&] {
    auto handle = m_state->qpdf.getObjectByID(static_cast<int>(id.number), id.generation);
    return PdfObject(std::make_shared<PdfObjectHandle>(PdfObjectHandle{m_state, handle}));
  });
}

std::vector<PdfXrefEntry> PdfDocument::xref_entries() const {
  return guarded(m_state, std::vector<PdfXrefEntry>{}, [&] {
    std::vector<PdfXrefEntry> out;
    for (const auto& [og, entry] : m_state->qpdf.getXRefTable()) {
      const auto id = to_id(og);
      if (!id) continue;
      PdfXrefEntry row;
      row.id = *id;
      switch (entry.getType()) {
        case 1:
          row.kind = PdfXrefEntry::Kind::InFile;
          break;
        case 2:
          row.kind = PdfXrefEntry::Kind::InObjectStream;
          // The continue belongs to the loop, not the switch: an entry without a usable container
          // number is left out altogether.
          if (entry.getObjStreamNumber() <= 0) continue;
          row.container = static_cast<std::uint32_t>(entry.getObjStreamNumber());
          break;
        default:
          row.kind = PdfXrefEntry::Kind::Free;
          break;
      }
      out.push_back(row);
    }
    return out;
  });
}

std::size_t PdfDocument::page_count() const { return pages().size(); }

// The first call walks the page tree and keeps the list; later calls, page_count among them,
// return the same one. A tree that cannot be read is kept as an empty list and is not tried again.
const std::vector<PdfObject>& PdfDocument::pages() const {
  if (!m_pages) {
    m_pages = guarded(m_state, std::vector<PdfObject>{}, [&] {
      std::vector<PdfObject> out;
      for (const auto& page : m_state->qpdf.getAllPages()) {
        out.push_back(PdfObject(std::make_shared<PdfObjectHandle>(PdfObjectHandle{m_state, page})));
      }
      return out;
    });
  }
  return *m_pages;
}

Result<PdfBytes, StreamDecodeFailure> PdfDocument::page_contents(const PdfObject& page,
                                                                 std::optional<std::uint64_t> cap) const {
  PdfBytes out;
  if (auto joined = page_contents_into(page, cap, out); !joined) return fail(joined.error());
  return out;
}

// Joins a page's content streams, in order, into `out`, whose old bytes serve as room. After a
// failure `out` still holds what was read up to the stop, so the result has to be looked at before
// the bytes are used.
Result<void, StreamDecodeFailure> PdfDocument::page_contents_into(const PdfObject& page,
                                                                 std::optional<std::uint64_t> cap,
                                                                 PdfBytes& out) const {
  const auto contents = page.get("Contents");
  std::vector<PdfObject> streams;
  if (contents.is_stream()) {
    streams.push_back(contents);
  } else {
    for (std::size_t i = 0; i < contents.size(); ++i) {
      auto item = contents.at(i);
      // Array items that are no streams are passed over, and the rest of the page is still read.
      if (item.is_stream()) streams.push_back(item);
    }
  }
  CappedSink sink(smaller_cap(cap, m_state->cap.limit), &out, true);
  // The bytes are cut to what was read however the reading ends.
  struct Cut {
    CappedSink& sink;
    ~Cut() { sink.cut(); }
  } cut{sink};
  // This function does not run inside guarded, so it puts the cap in force itself and catches the
  // reader's exceptions where they can arise.
  DecodeCapScope scope(m_state->cap);
  // Stays true until a stream has contributed, so that a leading stream that yields nothing leaves
  // no newline at the front.
  bool first = true;
  for (const auto& stream : streams) {
    // Taken before the separator is written, so that going back to it drops the newline along with
    // the partly decoded bytes.
    const auto kept = sink.size();
    // The newline keeps tokens of neighbouring streams apart: 0 g followed by 5 w would otherwise
    // run together as 0 g5 w.
    if (!first) {
      try {
        sink.write(reinterpret_cast<const unsigned char*>("\n"), 1);
      } catch (const DecodeCapExceeded&) {
        return fail(StreamDecodeFailure::CapExceeded);
      }
    }
    bool inflated = false;
    try {
      // A false result or a throw leaves the sink's count as it was, so pipe_decoded starts from
      // the same place.
      inflated = append_plain_flate(*m_state, stream.m_handle->object, sink);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      // Damage the reader found: the reader's decoder decides, as for any
      // other stream.
    }
    if (inflated) {
      first = false;
      continue;
    }
    switch (pipe_decoded(stream.m_handle->object, sink)) {
      case PipeOutcome::Decoded:
        first = false;
        break;
      case PipeOutcome::CapExceeded:
        return fail(StreamDecodeFailure::CapExceeded);
      case PipeOutcome::Failed: {
        // A stream whose filters fail contributes its stored bytes when they
        // fit in what is left; stored bytes that do not fit pass the cap.
        sink.truncate(kept);
        const auto raw = stream.raw_bytes();
        // The separator went with the truncate, so a stream whose bytes cannot be read leaves no
        // trace in the join.
        if (!raw) break;
        try {
          // Written a second time, because going back to `kept` removed the first one.
          if (!first) sink.write(reinterpret_cast<const unsigned char*>("\n"), 1);
          if (!raw->empty()) sink.write(raw->data(), raw->size());
        } catch (const DecodeCapExceeded&) {
          return fail(StreamDecodeFailure::CapExceeded);
        }
        first = false;
        break;
      }
    }
  }
  return {};
}

Result<PdfBytes, StreamDecodeFailure> PdfDocument::decode_detached(const std::vector<std::string>& filters,
                                                                   const std::vector<IntegerParam>& parms,
                                                                   std::string_view data,
                                                                   std::optional<std::uint64_t> cap) {
  // Needed here as well, since this can be called before a document has been opened.
  detail::install_capped_stream_filters();
  // There is no document and so no document cap; `cap` limits the result.
  return guarded(std::shared_ptr<PdfDocumentState>{},
                 Result<PdfBytes, StreamDecodeFailure>(fail(StreamDecodeFailure::Failed)), [&] {
                   QPDF scratch;
                   prepare_scratch(scratch);
                   auto stream = scratch.newStream(std::string(data));
                   auto dict = stream.getDict();
                   // One filter is written as a name and several as an array, in the order they
                   // are undone. Without filters the data comes back as it is, if it fits the cap.
                   if (filters.size() == 1) {
                     dict.replaceKey("/Filter", QPDFObjectHandle::newName(with_slash(filters.front())));
                   } else if (!filters.empty()) {
                     auto array = QPDFObjectHandle::newArray();
                     for (const auto& name : filters) array.appendItem(QPDFObjectHandle::newName(with_slash(name)));
                     dict.replaceKey("/Filter", array);
                   }
                   if (!parms.empty()) {
                     auto parameters = QPDFObjectHandle::newDictionary();
                     for (const auto& p : parms) {
                       parameters.replaceKey(with_slash(p.key), QPDFObjectHandle::newInteger(p.value));
                     }
                     dict.replaceKey("/DecodeParms", parameters);
                   }
                   PdfBytes out;
                   auto decoded = decode_one(stream, cap, &out);
                   // Both returns spell out the type, because the lambda declares none and has to
                   // deduce the same one from each.
                   if (!decoded.ok()) return Result<PdfBytes, StreamDecodeFailure>(fail(decoded.error()));
                   return Result<PdfBytes, StreamDecodeFailure>(std::move(out));
                 });
}

// A SHA-256 digest from qpdf's crypto provider, given as 32 raw bytes and not as hex text. The
// calls have to run in this order: the digest can be fetched once it is finalized.
std::string pdf_bytes_digest(std::string_view bytes) {
  const auto crypto = QPDFCryptoProvider::getImpl();
  crypto->SHA2_init(256);
  crypto->SHA2_update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  crypto->SHA2_finalize();
  return crypto->SHA2_digest();
}

}  // namespace velmorin
