#include "engine/pdf/content/op_count.h"

#include <algorithm>
#include <limits>

#include "engine/core/utf8.h"

namespace velmorin::pdf {

namespace {

enum class OperationEnd { Complete, Fit, NotFit, Malformed };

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
    std::size_t end = pos;
    while (end < n && is_operator_char(data[end])) ++end;
    if (end == pos) return OperationEnd::Fit;
    mode.set_operator(data.subspan(pos, end - pos));
    pos = skip_operation_space(data, end);
    return OperationEnd::Complete;
  }
}

// The count: classifies operands and records only the image entries that
// decide an inline image's length.
class CountMode {
 public:
  std::uint64_t elements = 0;

  void begin_image() { elements = 1; }
  std::optional<OperandFailure> operand(ContentSpan data, std::size_t& pos) {
    // Most operands are single numbers and names: count them without the
    // container walk.
    const auto token = read_content_token(data, pos, false);
    if (!token) return OperandFailure::NoOperand;
    if (token->kind != ContentTokenKind::ArrayOpen && token->kind != ContentTokenKind::DictionaryOpen) {
      ++elements;
      pos = token->end;
      return std::nullopt;
    }
    return classify_operand(data, pos, false, kOperandContainerLimit, elements, m_stack).failure;
  }
  std::optional<OperandFailure> image_entry(ContentSpan data, std::size_t& pos, const std::string& key,
                                            InlineImageEntries& entries) {
    const auto result = classify_operand(data, pos, true, kInlineImageContainerLimit, elements, m_stack);
    if (result.failure) return result.failure;
    std::string name;
    if (result.operand.kind == OperandClass::Kind::Name) {
      name = decode_name_bytes(data.subspan(result.operand.name_begin,
                                            result.operand.name_end - result.operand.name_begin));
    }
    entries.record(key, result.operand, name);
    return std::nullopt;
  }
  void image_data(ContentSpan, bool) {}
  void set_operator(ContentSpan) {}

 private:
  std::vector<std::uint8_t> m_stack;
};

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
  BuildMode(std::vector<detail::BuildFrame>& stack, ContentOperation& op) : m_stack(stack), m_op(op) {}

  void begin_image() { m_image = PdfDictionary{}; }
  std::optional<OperandFailure> operand(ContentSpan data, std::size_t& pos) {
    // Single numbers and names, most operands, are made straight from their
    // token, as the container walk would make them.
    const auto token = read_content_token(data, pos, false);
    if (!token) return OperandFailure::NoOperand;
    if (token->kind != ContentTokenKind::ArrayOpen && token->kind != ContentTokenKind::DictionaryOpen) {
      m_op.operands.push_back(content_token_value(data, *token));
      pos = token->end;
      return std::nullopt;
    }
    PdfValue& value = m_op.operands.emplace_back();
    const auto failure = read_operand(data, pos, false, kOperandContainerLimit, m_stack, value);
    if (failure) m_op.operands.pop_back();
    return failure;
  }
  std::optional<OperandFailure> image_entry(ContentSpan data, std::size_t& pos, const std::string& key,
                                            InlineImageEntries& entries) {
    PdfValue value;
    if (const auto failure = read_operand(data, pos, true, kInlineImageContainerLimit, m_stack, value)) {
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

bool next_content_operation(ContentOperationIter& iter, ContentOperation& op) {
  if (iter.m_done) return false;
  op.op.clear();
  op.operands.clear();
  BuildMode mode(iter.m_stack, op);
  std::size_t pos = static_cast<std::size_t>(iter.m_position);
  if (read_operation(iter.m_content, pos, mode) != OperationEnd::Complete) {
    iter.m_done = true;
    iter.m_stack.clear();
    return false;
  }
  iter.m_position = pos;
  return true;
}

std::optional<ContentOperation> next_content_operation(ContentOperationIter& iter) {
  ContentOperation op;
  // Most operators take at most six operands.
  op.operands.reserve(6);
  if (!next_content_operation(iter, op)) return std::nullopt;
  return op;
}

ContentCount count_content_operations(ContentSpan content, const ImportDeadline& deadline) {
  ContentCount count;
  CountMode mode;
  std::size_t pos = skip_operation_space(content, 0);
  std::uint64_t checkpoint = kContentDeadlineStride;
  for (;;) {
    mode.elements = 0;
    const OperationEnd end = read_operation(content, pos, mode);
    count.largest_elements = std::max(count.largest_elements, mode.elements);
    if (end != OperationEnd::Complete) {
      count.end = end == OperationEnd::Fit      ? ContentEnd::Fit
                  : end == OperationEnd::NotFit ? ContentEnd::NotFit
                                                : ContentEnd::MalformedInlineImage;
      return count;
    }
    if (pos >= checkpoint) {
      if (deadline_passed(deadline)) {
        count.timed_out = true;
        return count;
      }
      checkpoint = pos > std::numeric_limits<std::uint64_t>::max() - kContentDeadlineStride
                       ? std::numeric_limits<std::uint64_t>::max()
                       : pos + kContentDeadlineStride;
    }
    ++count.operations;
  }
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
