#include "tests/pdf/content_test_support.h"

#include <cstdio>

namespace velmorin::pdf::test {

namespace {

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

void append_value(std::string& out, const PdfValue& value);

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
    std::snprintf(buf, sizeof buf, "%.9gr", static_cast<double>(*r));
    out += buf;
  } else if (const auto* name = std::get_if<PdfName>(&v)) {
    out += '/';
    append_bytes(out, name->bytes);
  } else if (const auto* s = std::get_if<PdfString>(&v)) {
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
    out += "stream{";
    append_dictionary(out, st->dictionary);
    out += ' ' + std::to_string(st->data.size()) + " bytes}";
  }
}

}  // namespace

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

std::vector<std::string> operations_of(std::string_view content) {
  ContentOperationIter iter(bytes_of(content));
  std::vector<std::string> out;
  while (auto op = next_content_operation(iter)) out.push_back(describe(*op));
  return out;
}

}  // namespace velmorin::pdf::test
