#include "engine/pdf/content/op_count.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "engine/core/utf8.h"

namespace velmorin::pdf {

using detail::OperationEnd;

namespace {

bool has_pair(ContentSpan data, std::size_t pos, char a, char b) {
  return data.size() - pos >= 2 && data[pos] == static_cast<std::uint8_t>(a) &&
         data[pos + 1] == static_cast<std::uint8_t>(b);
}

// Finds the first "EI" framed by image-end neighbours, the leading one at or
// after `start`; returns the position of the 'E', or nothing.
std::optional<std::size_t> find_image_end(ContentSpan data, std::size_t start) {
  const std::size_t n = data.size();
  for (std::size_t k = start + 1; k + 2 < n; ++k) {
    if (data[k] == 'E' && data[k + 1] == 'I' && is_image_end_neighbour(data[k - 1]) &&
        is_image_end_neighbour(data[k + 2])) {
      return k;
    }
  }
  return std::nullopt;
}

// Reads inline images after "BI": the entries, "ID", the data and "EI".
// Kept out of line: its working records would otherwise be set up for every
// operation of the caller.
template <class Mode>
[[gnu::noinline]] OperationEnd read_inline_image(ContentSpan data, std::size_t& pos, Mode& mode) {
  mode.begin_image();
  std::size_t i = skip_operation_space(data, pos + 2);
  InlineImageEntries entries;
  while (i < data.size() && data[i] == '/') {
    const auto key = read_content_token(data, i, false);
    const std::string name = decode_name_bytes(data.subspan(key->begin + 1, key->end - key->begin - 1));
    i = skip_full_space(data, key->end);
    const auto failure = mode.image_entry(data, i, name, entries);
    if (failure == OperandFailure::TooManyContainers) return OperationEnd::NotFit;
    if (failure) break;
    i = skip_full_space(data, i);
  }
  if (!has_pair(data, i, 'I', 'D')) return OperationEnd::NotFit;
  const std::size_t start = skip_operation_space(data, i + 2);
  const InlineImageLength length = inline_image_data_length(entries);
  if (length.kind == InlineImageLength::Kind::Malformed) return OperationEnd::Malformed;
  const std::size_t remaining = data.size() - start;
  if (length.kind == InlineImageLength::Kind::Known && length.bytes <= remaining) {
    const std::size_t end = start + static_cast<std::size_t>(length.bytes);
    const std::size_t ei = skip_operation_space(data, end);
    if (!has_pair(data, ei, 'E', 'I')) return OperationEnd::NotFit;
    mode.image_data(data.subspan(start, end - start), true);
    pos = skip_operation_space(data, ei + 2);
    return OperationEnd::Complete;
  }
  if (remaining < 4) return OperationEnd::NotFit;
  const auto ei = find_image_end(data, start);
  if (!ei) return OperationEnd::NotFit;
  mode.image_data({}, false);
  pos = skip_operation_space(data, *ei + 2);
  return OperationEnd::Complete;
}

// Reads the operator at `pos`, ending the operation: Fit (the end of the
// content) when no operator byte stands there.
template <class Mode>
OperationEnd read_operator(ContentSpan data, std::size_t& pos, Mode& mode) {
  std::size_t end = pos;
  while (end < data.size() && is_operator_char(data[end])) ++end;
  if (end == pos) return OperationEnd::Fit;
  mode.set_operator(data.subspan(pos, end - pos));
  pos = skip_operation_space(data, end);
  return OperationEnd::Complete;
}

// Whether the bytes at `pos` begin with true, false or null, which the token
// reader takes for an operand whatever follows them.
[[gnu::always_inline]] inline bool starts_keyword(ContentSpan data, std::size_t pos) {
  const auto spells = [&](std::string_view word) {
    if (data.size() - pos < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (data[pos + i] != static_cast<std::uint8_t>(word[i])) return false;
    }
    return true;
  };
  switch (data[pos]) {
    case 't': return spells("true");
    case 'f': return spells("false");
    case 'n': return spells("null");
    default: return false;
  }
}

// The end of the operator whose first byte is at `pos`.
[[gnu::always_inline]] inline std::size_t operator_end(ContentSpan data, std::size_t pos) {
  std::size_t end = pos + 1;
  while (end < data.size() && is_operator_char(data[end])) ++end;
  return end;
}

// Reads one operation from `pos`; on Complete, `pos` is past it and its
// trailing operation-level white space.
template <class Mode>
OperationEnd read_operation(ContentSpan data, std::size_t& pos, Mode& mode) {
  const std::size_t n = data.size();
  while (pos < n && data[pos] == '%') pos = skip_comment(data, pos);
  if (has_pair(data, pos, 'B', 'I')) return read_inline_image(data, pos, mode);
  for (;;) {
    const std::size_t start = pos;
    const auto failure = mode.operand(data, pos);
    if (!failure) {
      pos = skip_operation_space(data, pos);
      continue;
    }
    if (*failure == OperandFailure::TooManyContainers) return OperationEnd::NotFit;
    pos = start;
    return read_operator(data, pos, mode);
  }
}

// Records an inline image's entry as the budgets see it: classified, its
// elements counted, a colour space name decoded.
std::optional<OperandFailure> record_image_entry(ContentSpan data, std::size_t& pos, const std::string& key,
                                                 InlineImageEntries& entries, std::uint64_t& elements,
                                                 std::vector<std::uint8_t>& kinds) {
  const auto result = classify_operand(data, pos, true, kInlineImageContainerLimit, elements, kinds);
  if (result.failure) return result.failure;
  std::string name;
  if (result.operand.kind == OperandClass::Kind::Name) {
    name = decode_name_bytes(
        data.subspan(result.operand.name_begin, result.operand.name_end - result.operand.name_begin));
  }
  entries.record(key, result.operand, name);
  return std::nullopt;
}

// The views of an inline image: it has no operands, only its entries
// classified and counted as the budgets see them.
class ImageViewMode {
 public:
  std::uint64_t elements = 0;

  ImageViewMode(std::vector<std::uint8_t>& kinds, ContentOperationView& op) : m_kinds(kinds), m_op(op) {}

  void begin_image() { elements = 1; }
  std::optional<OperandFailure> image_entry(ContentSpan data, std::size_t& pos, const std::string& key,
                                            InlineImageEntries& entries) {
    return record_image_entry(data, pos, key, entries, elements, m_kinds);
  }
  void image_data(ContentSpan, bool) { m_op.op = "BI"; }

 private:
  std::vector<std::uint8_t>& m_kinds;
  ContentOperationView& m_op;
};

// Makes `out` an operand of `kind` over `bytes`, with the fields of other
// kinds as the token reader leaves them.
inline void mark_bytes_operand(ContentOperand& out, ContentOperand::Kind kind, ContentSpan bytes) {
  out.kind = kind;
  out.boolean = false;
  out.number = 0;
  out.bytes = bytes;
  out.first_item = 0;
  out.item_count = 0;
}

// The literal string at `pos` (a '(') when it holds neither an escape nor a
// nested parenthesis, as the token reader would read it: the position after
// it and its bytes, or 0 when it is of the other kind (or unterminated) and
// must be read by the token reader.
inline std::size_t plain_literal_string(ContentSpan data, std::size_t pos, ContentOperand& out) {
  const std::size_t n = data.size();
  for (std::size_t i = pos + 1; i < n; ++i) {
    const std::uint8_t b = data[i];
    if (b == ')') {
      mark_bytes_operand(out, ContentOperand::Kind::LiteralString, data.subspan(pos + 1, i - pos - 1));
      return i + 1;
    }
    if (b == '(' || b == '\\') return 0;
  }
  return 0;
}

// The name at `pos` (a '/') when it holds no '#', as the token reader would
// read it: the position after it and its bytes after the slash, or 0 when it
// holds a '#' and must be read by the token reader.
inline std::size_t plain_name(ContentSpan data, std::size_t pos, ContentOperand& out) {
  const std::size_t n = data.size();
  std::size_t i = pos + 1;
  while (i < n) {
    const std::uint8_t b = data[i];
    if (detail::kByteClasses[b] & (detail::kFullSpace | detail::kDelimiter)) break;
    if (b == '#') return 0;
    ++i;
  }
  mark_bytes_operand(out, ContentOperand::Kind::Name, data.subspan(pos + 1, i - pos - 1));
  return i;
}

// The hex string at `pos` (a '<' not followed by another), as the token
// reader would read it: the position after its '>' and its bytes inside the
// angles, or 0 when a byte that is neither a hex digit nor white space comes
// first (or it is unterminated) and the token reader must judge it.
inline std::size_t plain_hex_string(ContentSpan data, std::size_t pos, ContentOperand& out) {
  const std::size_t n = data.size();
  for (std::size_t i = pos + 1; i < n; ++i) {
    const std::uint8_t b = data[i];
    if (b == '>') {
      mark_bytes_operand(out, ContentOperand::Kind::HexString, data.subspan(pos + 1, i - pos - 1));
      return i + 1;
    }
    if (!(detail::kByteClasses[b] & (detail::kFullSpace | detail::kHexDigit))) return 0;
  }
  return 0;
}

// More operand slots for the view reader; the slot to write next, the
// earlier ones kept.
[[gnu::noinline]] ContentOperand* add_operand_slots(std::vector<ContentOperand>& slots, ContentOperand* next) {
  const std::size_t used = static_cast<std::size_t>(next - slots.data());
  slots.resize(std::max<std::size_t>(8, 2 * slots.size()));
  return slots.data() + used;
}

// An inline image read as views, from `pos` (its "BI"). Out of line, with
// its own copies of the reader's position and count, so that the reader's
// loop keeps them in registers.
[[gnu::noinline]] OperationEnd read_view_inline_image(ContentSpan data, std::size_t& pos, std::uint64_t& elements,
                                                      std::vector<std::uint8_t>& kinds, ContentOperationView& op) {
  ImageViewMode mode(kinds, op);
  const OperationEnd end = read_inline_image(data, pos, mode);
  elements = mode.elements;
  return end;
}

// Room that read_unsigned_number_ahead and a look at the two bytes after
// its number need.
constexpr std::size_t kNumberRoom = detail::kNumberLookahead + 2;

OperandClass classify_value(const PdfValue& value) {
  OperandClass c;
  if (const auto* i = value.get<std::int64_t>()) {
    c.kind = OperandClass::Kind::Integer;
    c.integer = *i;
  } else if (const auto* b = value.get<bool>()) {
    c.kind = OperandClass::Kind::Boolean;
    c.boolean = *b;
  } else if (value.is<PdfName>()) {
    c.kind = OperandClass::Kind::Name;
  }
  return c;
}

// The iterator: builds every operand and the inline image's stream.
class BuildMode {
 public:
  std::uint64_t elements = 0;

  BuildMode(std::vector<detail::BuildFrame>& stack, ContentOperation& op) : m_stack(stack), m_op(op) {}

  void begin_image() {
    elements = 1;
    m_image = PdfDictionary{};
  }
  std::optional<OperandFailure> operand(ContentSpan data, std::size_t& pos) {
    // Single numbers and names, most operands, are made straight from their
    // token, as the container walk would make them.
    ContentToken token;
    if (!read_content_token(data, pos, false, token)) return OperandFailure::NoOperand;
    if (token.kind != ContentTokenKind::ArrayOpen && token.kind != ContentTokenKind::DictionaryOpen) {
      ++elements;
      m_op.operands.push_back(content_token_value(data, token));
      pos = token.end;
      return std::nullopt;
    }
    PdfValue& value = m_op.operands.emplace_back();
    const auto failure = read_operand(data, pos, false, kOperandContainerLimit, m_stack, value, &elements);
    if (failure) m_op.operands.pop_back();
    return failure;
  }
  std::optional<OperandFailure> image_entry(ContentSpan data, std::size_t& pos, const std::string& key,
                                            InlineImageEntries& entries) {
    PdfValue value;
    if (const auto failure =
            read_operand(data, pos, true, kInlineImageContainerLimit, m_stack, value, &elements)) {
      return failure;
    }
    const auto* name = value.get<PdfName>();
    entries.record(key, classify_value(value), name ? name->bytes : std::string());
    m_image.set(key, std::move(value));
    return std::nullopt;
  }
  void image_data(ContentSpan bytes, bool keep) {
    m_op.op = "BI";
    if (!keep) return;
    PdfStream stream;
    stream.dictionary = std::move(m_image);
    stream.data.assign(bytes.begin(), bytes.end());
    m_op.operands.push_back(std::move(stream));
  }
  void set_operator(ContentSpan bytes) {
    // As copy_byte_range, into the operation's own string.
    m_op.op.clear();
    for (std::uint8_t b : bytes) {
      if (b < 0x80) {
        m_op.op.push_back(static_cast<char>(b));
      } else {
        append_utf8(m_op.op, b);
      }
    }
  }

 private:
  std::vector<detail::BuildFrame>& m_stack;
  ContentOperation& m_op;
  PdfDictionary m_image;
};

}  // namespace

ContentOperationIter::ContentOperationIter(ContentSpan content)
    : m_content(content), m_position(skip_operation_space(content, 0)) {}

// Inline: every operation passes through it.
[[gnu::always_inline]] inline bool ContentOperationIter::finish_operation(OperationEnd end, std::size_t pos,
                                                                          std::uint64_t elements) {
  m_largest_elements = std::max(m_largest_elements, elements);
  if (end != OperationEnd::Complete) {
    return end_stream(end == OperationEnd::Fit      ? ContentEnd::Fit
                      : end == OperationEnd::NotFit ? ContentEnd::NotFit
                                                    : ContentEnd::MalformedInlineImage);
  }
  m_position = pos;
  ++m_operations;
  return true;
}

template <class Mode>
bool ContentOperationIter::read_next(Mode& mode) {
  if (m_done) return false;
  std::size_t pos = static_cast<std::size_t>(m_position);
  mode.elements = 0;
  const OperationEnd end = read_operation(m_content, pos, mode);
  return finish_operation(end, pos, mode.elements);
}

bool ContentOperationIter::end_stream(ContentEnd end) {
  m_end = end;
  m_done = true;
  m_stack.clear();
  return false;
}

bool next_content_operation(ContentOperationIter& iter, ContentOperation& op) {
  op.op.clear();
  op.operands.clear();
  BuildMode mode(iter.m_stack, op);
  return iter.read_next(mode);
}

std::optional<ContentOperation> next_content_operation(ContentOperationIter& iter) {
  ContentOperation op;
  // Most operators take at most six operands.
  op.operands.reserve(6);
  if (!next_content_operation(iter, op)) return std::nullopt;
  return op;
}

template <std::size_t MaxOperations, class Emit>
bool ContentOperationIter::read_views(Emit& emit) {
  // read_operation for the views, written out: each operand as a
  // ContentOperand, array items in a list of their own, the operator as the
  // content's own bytes (operator bytes are ASCII, so they are already the
  // UTF-8 text copy_byte_range would make). A page's content is mostly
  // operations of a few numbers or a short string and an operator, and this
  // loop is where its reading spends its time, so its position, count and
  // operand slots are plain locals, handed to the out-of-line readers of
  // rarer operands as copies. The operands are written into slots kept from
  // operation to operation, so that a slot is neither cleared nor built
  // again for each one. It reads exactly what read_operation reads. Up to
  // MaxOperations operations are read in one call, their operands one after
  // another in the slots, each handed to `emit` (its operator, where its
  // operands begin among the slots and how many it has) as it ends: a loop
  // over a whole stream then sets the reader up once for many operations.
  m_items.clear();
  if (m_done) return false;
  const ContentSpan data = m_content;
  const std::size_t n = data.size();
  std::size_t pos = static_cast<std::size_t>(m_position);
  ContentOperand* base = m_operands.data();
  ContentOperand* next = base;
  ContentOperand* slots_end = base + m_operands.size();
  // The first slot of the operation being read.
  ContentOperand* first_slot = next;
  auto slot = [&]() __attribute__((always_inline)) -> ContentOperand& {
    if (next == slots_end) {
      const std::size_t first_index = static_cast<std::size_t>(first_slot - base);
      next = add_operand_slots(m_operands, next);
      base = m_operands.data();
      first_slot = base + first_index;
      slots_end = base + m_operands.size();
    }
    return *next;
  };
  // Short of this point, a number that starts with a digit can be read
  // without bounds tests, and so can the byte after it and the next.
  const std::size_t ahead_end = n > kNumberRoom ? n - kNumberRoom : 0;
  std::size_t operations_read = 0;
  for (;;) {
    first_slot = next;
    // Elements counted past one for each operand kept: a kept operand's one
    // is its slot, counted at the end.
    std::uint64_t extra_elements = 0;
    std::string_view op_text;
    OperationEnd end = OperationEnd::Complete;
    // Comments and inline images are rare: one look at the operation's
    // first byte passes both.
    bool inline_image = false;
    if (pos < n && (data[pos] == '%' || data[pos] == 'B')) {
      while (pos < n && data[pos] == '%') pos = skip_comment(data, pos);
      inline_image = has_pair(data, pos, 'B', 'I');
    }
    if (inline_image) {
      std::size_t at = pos;
      std::uint64_t counted = 0;
      ContentOperationView image;
      end = read_view_inline_image(data, at, counted, m_kinds, image);
      op_text = image.op;
      pos = at;
      extra_elements = counted;
    } else {
      for (;;) {
        if (pos < ahead_end && detail::is_decimal_digit(data[pos])) {
          ContentOperand& out = slot();
          const std::size_t after = detail::read_unsigned_number_ahead(data.data(), pos, out.number);
          if (after != 0) {
            mark_number_operand(out);
            ++next;
            // Mostly one space and the next token: the space is passed here,
            // any more white space at the top of the loop.
            pos = data[after] == ' ' ? after + 1 : skip_operation_space(data, after);
            continue;
          }
        }
        // Where no operand can be read, an operator is looked for; the bytes
        // that start a number are none of an operator's, so a number that
        // fails to read, like the end of the data, ends the content.
        if (pos >= n) {
          end = OperationEnd::Fit;
          break;
        }
        const std::uint8_t first = data[pos];
        // The operator, mostly, once the operands are read: its letters
        // start no operand but the words true, false and null, so the
        // operand readers below would all pass it on to the same place.
        // One look in the byte table tells an operator letter that starts
        // none of those words.
        const std::uint8_t first_class = detail::kByteClasses[first];
        if ((first_class & detail::kOperatorChar) &&
            (!(first_class & detail::kKeywordStart) || !starts_keyword(data, pos))) {
          const std::size_t op_end = operator_end(data, pos);
          op_text = {reinterpret_cast<const char*>(data.data() + pos), op_end - pos};
          pos = skip_operation_space(data, op_end);
          break;
        }
        // White space left after a number (the operation's own start is
        // never passed over: a comment's next line must start right after it).
        if (next != first_slot && is_operation_space(first)) {
          pos = skip_operation_space(data, pos);
          continue;
        }
        if (starts_number(first)) {
          const std::size_t after = read_number_operand(data, pos, slot());
          if (after == 0) {
            end = OperationEnd::Fit;
            break;
          }
          ++next;
          pos = skip_operation_space(data, after);
          continue;
        }
        if (first == '/') {
          if (const std::size_t after = plain_name(data, pos, slot())) {
            ++next;
            pos = skip_operation_space(data, after);
            continue;
          }
        }
        if (first == '(') {
          if (const std::size_t after = plain_literal_string(data, pos, slot())) {
            ++next;
            pos = skip_operation_space(data, after);
            continue;
          }
        }
        if (first == '[' && pos + 1 < n && data[pos + 1] == ']') {
          // An empty array (a solid line's dash pattern, mostly), as the
          // operand reader makes it: no items, counted as its one opener.
          ContentOperand& out = slot();
          out = ContentOperand{};
          out.kind = ContentOperand::Kind::Array;
          out.first_item = static_cast<std::uint32_t>(m_items.size());
          ++next;
          pos = skip_operation_space(data, pos + 2);
          continue;
        }
        if (first == '<' && (pos + 1 >= n || data[pos + 1] != '<')) {
          if (const std::size_t after = plain_hex_string(data, pos, slot())) {
            ++next;
            pos = skip_operation_space(data, after);
            continue;
          }
        }
        // An operator's letters start no operand, but for true, false and null.
        if (!is_operator_char(first) || first == 't' || first == 'f' || first == 'n') {
          std::size_t at = pos;
          std::uint64_t counted = 0;
          const int failure =
              view_operand(data, at, false, kOperandContainerLimit, counted, m_kinds, m_items, slot());
          if (failure == 0) {
            // One at least: the operand's first token.
            extra_elements += counted - 1;
            ++next;
            pos = skip_operation_space(data, at);
            continue;
          }
          extra_elements += counted;
          if (failure == static_cast<int>(OperandFailure::TooManyContainers)) {
            end = OperationEnd::NotFit;
            break;
          }
          if (!is_operator_char(first)) {
            end = OperationEnd::Fit;
            break;
          }
        }
        // The operator, as read_operator reads it; its first byte is known.
        const std::size_t op_end = operator_end(data, pos);
        op_text = {reinterpret_cast<const char*>(data.data() + pos), op_end - pos};
        pos = skip_operation_space(data, op_end);
        break;
      }
    }
    const std::uint64_t elements = extra_elements + static_cast<std::uint64_t>(next - first_slot);
    if (!finish_operation(end, pos, elements)) return operations_read > 0;
    emit(op_text, static_cast<std::size_t>(first_slot - base), static_cast<std::size_t>(next - first_slot));
    if (++operations_read == MaxOperations) return true;
  }
}

bool next_operation_view(ContentOperationIter& iter, ContentOperationView& op) {
  auto emit = [&](std::string_view op_text, std::size_t first, std::size_t count) __attribute__((always_inline)) {
    op.op = op_text;
    op.operands = {iter.m_operands.data() + first, count};
    op.items = iter.m_items;
  };
  return iter.read_views<1>(emit);
}

bool next_operation_views(ContentOperationIter& iter, ContentOperationBatch& batch) {
  // The count is kept in a local while the batch fills: the entries' stores
  // might otherwise write the batch's own size, which would be read back
  // from memory after every operation.
  ContentOperationBatch::Entry* const entries = batch.entries.data();
  std::size_t size = 0;
  auto emit = [&](std::string_view op_text, std::size_t first, std::size_t count) __attribute__((always_inline)) {
    entries[size++] = {op_text, first, count};
  };
  const bool read = iter.read_views<ContentOperationBatch::kCapacity>(emit);
  batch.size = size;
  if (!read) return false;
  batch.operands = iter.m_operands;
  batch.items = iter.m_items;
  return true;
}


ContentCount count_content_operations(ContentSpan content, const ImportDeadline& deadline) {
  ContentCount count;
  ContentOperationIter iter(content);
  ContentOperationView op;
  std::uint64_t checkpoint = kContentDeadlineStride;
  while (next_operation_view(iter, op)) {
    if (iter.position() < checkpoint) continue;
    if (deadline_passed(deadline)) {
      // The operation that found the deadline passed is not counted.
      count.operations = iter.operations() - 1;
      count.largest_elements = iter.largest_elements();
      count.timed_out = true;
      return count;
    }
    checkpoint = iter.position() > std::numeric_limits<std::uint64_t>::max() - kContentDeadlineStride
                     ? std::numeric_limits<std::uint64_t>::max()
                     : iter.position() + kContentDeadlineStride;
  }
  count.operations = iter.operations();
  count.largest_elements = iter.largest_elements();
  count.end = iter.end();
  return count;
}

Result<ContentScan, PdfImportError> scan_content_operations(const PdfBudgets& budgets,
                                                            std::vector<std::uint8_t> content,
                                                            std::uint64_t counted) {
  const ContentCount count = count_content_operations(content, budgets.deadline);
  if (count.timed_out) return fail(PdfImportError::timeout());
  if (count.end == ContentEnd::MalformedInlineImage) {
    return fail(PdfImportError::too_complex("malformed_inline_images", 1, kMalformedInlineImagesLimit));
  }
  std::uint64_t total = 0;
  if (__builtin_add_overflow(counted, count.operations, &total)) total = std::numeric_limits<std::uint64_t>::max();
  if (total > budgets.page_operations) {
    return fail(PdfImportError::too_complex("page_operations", total, budgets.page_operations));
  }
  if (count.largest_elements > budgets.operand_elements) {
    return fail(PdfImportError::too_complex("operand_elements", count.largest_elements, budgets.operand_elements));
  }
  if (auto deadline = check_deadline(budgets); !deadline) return fail(std::move(deadline).error());
  ContentScan scan;
  scan.operations = total;
  if (count.end == ContentEnd::Fit) scan.content = std::move(content);
  return scan;
}

}  // namespace velmorin::pdf
