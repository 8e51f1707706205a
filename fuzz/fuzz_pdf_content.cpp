// Fuzzes the content tokenizer with arbitrary content bytes: the budgeted
// count and the operation iterator must agree on the number of operations,
// the built operations and their views must agree on every operand, and the
// iterator must stay ended once it has ended.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/pdf/content/op_count.h"
#include "tests/pdf/content_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace velmorin::pdf;
  const ContentSpan content(data, size);
  const ContentCount count = count_content_operations(content, std::nullopt);
  if (count.timed_out) std::abort();

  ContentOperationIter iter(content);
  std::uint64_t operations = 0;
  while (auto op = next_content_operation(iter)) {
    if (op->op.empty()) std::abort();
    ++operations;
  }
  if (operations != count.operations || !iter.done() || next_content_operation(iter)) std::abort();
  if (!velmorin::pdf::test::readers_disagree(content).empty()) std::abort();

  velmorin::PdfBudgets budgets;
  auto scan = scan_content_operations(budgets, std::vector<std::uint8_t>(data, data + size), 0);
  if (scan.ok()) {
    if (scan->operations != count.operations) std::abort();
    if (scan->content.has_value() != (count.end == ContentEnd::Fit)) std::abort();
  } else if (count.end != ContentEnd::MalformedInlineImage) {
    std::abort();
  }
  return 0;
}
