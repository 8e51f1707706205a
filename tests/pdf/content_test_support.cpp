/*
 * Turns PDF values and content operations into compact text, and checks that three ways of reading
 * one content stream agree. readers_disagree runs three iterators over the same bytes: one builds
 * values, one gives a view per operation, one gives views in batches. It steps them together and
 * stops at the first difference. The comparison helpers return an empty string for agreement and
 * otherwise a short reason, to which the caller adds the operation's number and its described
 * form. Counters and end states are compared only after all three readers have ended at the same
 * step.
 */
#include "tests/pdf/content_test_support.h"

#include <bit>
#include <cstdio>

namespace velmorin::pdf::test {

namespace {

// Reads the bytes as unsigned so that 0x80 and above are not negative in the range test or
// sign-extended by %02X. Backslashes and parentheses pass through unescaped, so the result is for
// comparing and reading, not for parsing back.
void append_bytes(std::string& out, const std::string& bytes) {
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
}

// Declared ahead because dictionaries and values write each other recursively.
void append_value(std::string& out, const PdfValue& value);

// Entries come out in index order, so the same entries stored in another order give a different
// text.
void append_dictionary(std::string& out, const PdfDictionary& dictionary) {
  out += "<<";
  for (std::size_t i = 0; i < dictionary.size(); ++i) {
    if (i) out += ' ';
    out += '/';
    append_bytes(out, dictionary.key(i));
    out += ' ';
    append_value(out, dictionary.value(i));
  }
  out += ">>";
}

void append_value(std::string& out, const PdfValue& value) {
  const auto& v = value.variant();
  if (std::holds_alternative<PdfNull>(v)) {
    out += "null";
  } else if (const auto* b = std::get_if<bool>(&v)) {
    out += *b ? "true" : "false";
  } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
    out += std::to_string(*i);
  } else if (const auto* r = std::get_if<float>(&v)) {
    char buf[64];
    // Nine significant digits tell any two floats apart. The trailing r keeps the real 1 ("1r")
    // distinct from the integer 1 ("1").
    std::snprintf(buf, sizeof buf, "%.9gr", static_cast<double>(*r));
    out += buf;
  } else if (const auto* name = std::get_if<PdfName>(&v)) {
    out += '/';
    append_bytes(out, name->bytes);
  } else if (const auto* s = std::get_if<PdfString>(&v)) {
    // The two string notations stay distinct: the byte A written in hex gives <41>, written as a
    // literal (A).
    if (s->hex) {
      out += '<';
      for (unsigned char c : s->bytes) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
      }
      out += '>';
    } else {
      out += '(';
      append_bytes(out, s->bytes);
      out += ')';
    }
  } else if (const auto* ref = std::get_if<PdfReference>(&v)) {
    out += std::to_string(ref->object) + " " + std::to_string(ref->generation) + " R";
  } else if (const auto* a = std::get_if<PdfArray>(&v)) {
    out += '[';
    for (std::size_t k = 0; k < a->items.size(); ++k) {
      if (k) out += ' ';
      append_value(out, a->items[k]);
    }
    out += ']';
  } else if (const auto* d = std::get_if<PdfDictionary>(&v)) {
    append_dictionary(out, *d);
  } else if (const auto* st = std::get_if<PdfStream>(&v)) {
    // Only the length of the data is written, so streams with equal dictionaries and equally long
    // data read the same.
    out += "stream{";
    append_dictionary(out, st->dictionary);
    out += ' ' + std::to_string(st->data.size()) + " bytes}";
  }
}

// Where a view operand differs from the built value, or empty.
std::string operand_mismatch(const ContentOperationView& view, const ContentOperand& operand, const PdfValue& value,
                             bool top_level) {
  using Kind = ContentOperand::Kind;
  std::string scratch;
  const std::string built = describe(value);
  // The interpreter reads `number` without looking at the kind.
  if (operand.kind != Kind::Number && std::bit_cast<std::uint32_t>(operand.number) != 0) {
    return "number left in " + built;
  }
  // A match returns from inside its case; each break falls to the common mismatch text at the end.
  switch (operand.kind) {
    case Kind::Null:
      if (value.is<PdfNull>()) return {};
      break;
    case Kind::Boolean:
      if (const bool* b = value.get<bool>(); b && *b == operand.boolean) return {};
      break;
    case Kind::Number: {
      float x = 0;
      // Bits are compared so that 0 and -0 differ, while a NaN matches a NaN of the same bits.
      if (value.number(x) && std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(operand.number)) return {};
      break;
    }
    case Kind::Name:
      if (const auto* name = value.get<PdfName>(); name && name->bytes == operand_name(operand, scratch)) return {};
      break;
    case Kind::LiteralString:
    case Kind::HexString:
      if (const auto* s = value.get<PdfString>();
          s && s->hex == (operand.kind == Kind::HexString) && s->bytes == operand_string(operand, scratch)) {
        return {};
      }
      break;
    // References and dictionaries are matched by kind alone; the object number and the entries are
    // not compared.
    case Kind::Reference:
      if (value.is<PdfReference>()) return {};
      break;
    case Kind::Dictionary:
      if (value.is<PdfDictionary>()) return {};
      break;
    case Kind::Array: {
      const auto* array = value.get<PdfArray>();
      if (!array) break;
      // Only an operand's own items are listed; nested ones are one item each.
      if (!top_level) return {};
      const auto items = view.items_of(operand);
      // Equal sizes are needed before the loop indexes both lists with one counter.
      if (items.size() != array->items.size()) return "items of " + built;
      for (std::size_t i = 0; i < items.size(); ++i) {
        // Items are compared with top_level false: for [1 [2 3]] the 1 is compared by its bits,
        // the inner array only as being an array.
        if (auto m = operand_mismatch(view, items[i], array->items[i], false); !m.empty()) return m;
      }
      return {};
    }
  }
  return "operand " + built;
}

// Where two views of one operand differ (empty when they agree): every
// field but the place of an array's items in its reader's list, and the
// items themselves.
std::string view_operand_mismatch(const ContentOperationView& a, const ContentOperand& x,
                                  const ContentOperationView& b, const ContentOperand& y) {
  // The byte ranges must start at the same address, not just hold equal text. That works only for
  // views read from one and the same buffer.
  if (x.kind != y.kind || x.boolean != y.boolean ||
      std::bit_cast<std::uint32_t>(x.number) != std::bit_cast<std::uint32_t>(y.number) ||
      x.bytes.data() != y.bytes.data() || x.bytes.size() != y.bytes.size() || x.item_count != y.item_count) {
    return "operand";
  }
  const auto items_x = a.items_of(x);
  const auto items_y = b.items_of(y);
  // The bound comes from the first list; the item_count check above is what lets the same index
  // serve the second.
  for (std::size_t i = 0; i < items_x.size(); ++i) {
    if (auto m = view_operand_mismatch(a, items_x[i], b, items_y[i]); !m.empty()) return "item: " + m;
  }
  return {};
}

}  // namespace

std::string readers_disagree(std::span<const std::uint8_t> content) {
  ContentOperationIter built_iter(content);
  ContentOperationIter view_iter(content);
  ContentOperationIter batch_iter(content);
  ContentOperation built;
  ContentOperationView view;
  ContentOperationBatch batch;
  std::size_t in_batch = 0;
  for (std::uint64_t n = 0;; ++n) {
    const bool more = next_content_operation(built_iter, built);
    if (more != next_operation_view(view_iter, view)) return "operation " + std::to_string(n) + ": one reader ended";
    // Refills only once every view of the current batch has been compared, so the batch reader
    // runs ahead of the other two by up to a batch.
    if (in_batch == batch.size) {
      in_batch = 0;
      // A failed read leaves the batch empty, which makes the test below see this reader as ended.
      if (!next_operation_views(batch_iter, batch)) batch.size = 0;
    }
    if (more != (in_batch < batch.size)) return "operation " + std::to_string(n) + ": the batch reader ended apart";
    if (!more) break;
    const std::string where = "operation " + std::to_string(n) + " (" + describe(built) + "): ";
    // The index moves on here, before any comparison, so the next round tests for the following
    // view.
    const ContentOperationView batched = batch.view(in_batch++);
    if (batched.op != view.op || batched.operands.size() != view.operands.size()) return where + "batch operator";
    for (std::size_t i = 0; i < view.operands.size(); ++i) {
      if (auto m = view_operand_mismatch(view, view.operands[i], batched, batched.operands[i]); !m.empty()) {
        return where + "batch " + m;
      }
    }
    // The batch has already been compared with the single view, so the built values need checking
    // against only one of them. An inline image skips just this second half.
    if (view.op != built.op) return where + "operator " + std::string(view.op);
    if (built.op == "BI") continue;  // the built image is one stream operand, the view has none
    if (view.operands.size() != built.operands.size()) return where + "operand count";
    for (std::size_t i = 0; i < view.operands.size(); ++i) {
      if (auto m = operand_mismatch(view, view.operands[i], built.operands[i], true); !m.empty()) return where + m;
    }
  }
  if (built_iter.operations() != view_iter.operations() || built_iter.end() != view_iter.end() ||
      built_iter.largest_elements() != view_iter.largest_elements()) {
    return "counts or end";
  }
  // The position is compared only between the two view readers; the built reader is held to its
  // counts and its end.
  if (batch_iter.operations() != view_iter.operations() || batch_iter.end() != view_iter.end() ||
      batch_iter.largest_elements() != view_iter.largest_elements() || batch_iter.position() != view_iter.position()) {
    return "batch counts or end";
  }
  return {};
}

std::string describe(const PdfValue& value) {
  std::string out;
  append_value(out, value);
  return out;
}

std::string describe(const ContentOperation& op) {
  std::string out = op.op;
  for (const auto& operand : op.operands) out += ' ' + describe(operand);
  return out;
}

// The iterator gets a span into the caller's text, which must stay alive until the loop has ended;
// the returned strings are independent of it.
std::vector<std::string> operations_of(std::string_view content) {
  ContentOperationIter iter(bytes_of(content));
  std::vector<std::string> out;
  while (auto op = next_content_operation(iter)) out.push_back(describe(*op));
  return out;
}

}  // namespace velmorin::pdf::test
