// Content streams and glyph codes: the budgeted operation count and the
// operation iterator over a 10 MB chart-like content stream (MB/s), and
// 1,000,000 glyph codes read through a Type0 font with a ToUnicode CMap.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/pdf/content/op_count.h"
#include "engine/pdf/font_data/decoded_font.h"
#include "engine/pdf/font_data/tounicode_cmap.h"

namespace {

using namespace velmorin;
using namespace velmorin::pdf;

// About 10 MB of what chart pages hold: symbol glyphs in text objects, grid
// lines, filled cells, and now and then a kerned string and a marked span.
const std::vector<std::uint8_t>& chart_content() {
  static const std::vector<std::uint8_t> content = [] {
    std::string s;
    // The loop stops at the first pass that reaches 10,000,000 bytes, and one pass adds only a few
    // hundred, so the reserve covers the whole text without regrowth.
    s.reserve(10'600'000);
    char line[160];
    for (std::uint32_t i = 0; s.size() < 10'000'000; ++i) {
      // Cells fill a page of 80 columns by 100 rows and then start over at the top. For i = 8085,
      // the column is 5 and the row 101 % 100 = 1, giving x = 68.5 and y = 713.5.
      const float x = 36.0f + static_cast<float>(i % 80) * 6.5f;
      const float y = 720.0f - static_cast<float>((i / 80) % 100) * 6.5f;
      std::snprintf(line, sizeof line, "BT /F1 5.2 Tf 1 0 0 1 %.2f %.2f Tm <%04X> Tj ET\n", x, y, i % 900);
      s += line;
      // The three remainders have different periods, so the fill colour changes from cell to cell.
      // Padding to three digits keeps the fraction right: 5 becomes 0.005, not 0.5.
      std::snprintf(line, sizeof line, "0.%03u 0.%03u 0.%03u rg %.2f %.2f 6.5 6.5 re f\n", i % 997, i % 991, i % 983, x, y);
      s += line;
      std::snprintf(line, sizeof line, "0.25 w %.3f %.3f m %.3f %.3f l S\n", x, y, x + 6.5f, y);
      s += line;
      // Every sixteenth cell adds operands the other lines lack: a dictionary, an array mixing
      // strings with numbers, and a nested save and restore.
      if (i % 16 == 0) s += "/Span <</MCID 7>> BDC [(Sym) -120 (bol) 33.5 (s)] TJ EMC q 1 0 0 1 0 0 cm Q\n";
    }
    return std::vector<std::uint8_t>(s.begin(), s.end());
  }();
  return content;
}

void BM_CountOperations10MB(benchmark::State& state) {
  const auto& content = chart_content();
  std::uint64_t ops = 0;
  for (auto _ : state) {
    const ContentCount count = count_content_operations(content, std::nullopt);
    ops = count.operations;
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
  state.counters["operations"] = static_cast<double>(ops);
}
BENCHMARK(BM_CountOperations10MB)->Unit(benchmark::kMillisecond);

void BM_IterateOperations10MB(benchmark::State& state) {
  const auto& content = chart_content();
  for (auto _ : state) {
    // A new iterator for each pass, because the inner loop runs the previous one to its end.
    // Summing the operand counts gives the pass a result that must be computed.
    ContentOperationIter iter(content);
    std::size_t operands = 0;
    while (auto op = next_content_operation(iter)) operands += op->operands.size();
    benchmark::DoNotOptimize(operands);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_IterateOperations10MB)->Unit(benchmark::kMillisecond);

// A Type0 font of 4,000 codes: a CMap of ranges and single mappings, and a W
// array of runs and ranges, as subset symbol fonts carry.
std::string symbol_cmap() {
  std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                     "1 begincodespacerange <0000> <FFFF> endcodespacerange\n100 beginbfrange\n";
  char line[64];
  // The ranges cover codes 0 to 1999, 20 at a time: r = 1 writes <0014> <0027> <2514>. The single
  // mappings below take over at 2000, where <07D0> maps to <55D0>, so no code is mapped twice.
  for (unsigned r = 0; r < 100; ++r) {
    std::snprintf(line, sizeof line, "<%04X> <%04X> <%04X>\n", r * 20, r * 20 + 19, 0x2500 + r * 20);
    cmap += line;
  }
  cmap += "endbfrange\n2000 beginbfchar\n";
  for (unsigned c = 2000; c < 4000; ++c) {
    std::snprintf(line, sizeof line, "<%04X> <%04X>\n", c, 0x4E00 + c);
    cmap += line;
  }
  return cmap + "endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

DecodedFont symbol_font() {
  const std::string cmap = symbol_cmap();
  DecodedFont font;
  font.composite = true;
  font.code_bytes = 2;
  font.default_width = 1000.0f;
  font.to_unicode = parse_tounicode_cmap({reinterpret_cast<const std::uint8_t*>(cmap.data()), cmap.size()});
  std::vector<PdfValue> w;
  // Each step describes 50 codes in the two forms a W array allows: a start code with a list of
  // widths, then first code, last code and one shared width. For c = 50, codes 50 to 74 get 500 to
  // 524, and 75 to 99 all get 650.5.
  for (std::int64_t c = 0; c < 4000; c += 50) {
    w.push_back(c);
    PdfArray run;
    for (int k = 0; k < 25; ++k) run.items.push_back(std::int64_t{500 + k});
    w.push_back(std::move(run));
    w.push_back(c + 25);
    w.push_back(c + 49);
    w.push_back(650.5f);
  }
  font.cid_widths = CodeMap<float>::from_insertions(cid_width_insertions(w));
  return font;
}

void BM_DecodeGlyphCodes1M(benchmark::State& state) {
  const DecodedFont font = symbol_font();
  std::string shown;
  shown.reserve(2'000'000);
  std::uint32_t x = 12345;
  for (int i = 0; i < 1'000'000; ++i) {
    // A fixed seed and unsigned arithmetic, which wraps at 32 bits, give the same codes on every
    // run. The shift below drops the lowest bits, which repeat quickly in a generator of this
    // kind.
    x = x * 1103515245u + 12345u;
    const std::uint32_t code = (x >> 8) % 4100;  // a few codes without a mapping
    // High byte first, two bytes a code, to match the font's code_bytes: 4099 is stored as 10 03
    // in hex.
    shown.push_back(static_cast<char>(code >> 8));
    shown.push_back(static_cast<char>(code & 0xFF));
  }
  for (auto _ : state) {
    std::uint64_t sum = 0;
    float advance = 0.0f;
    // Each code goes through both lookups, text and width, and 500 stands in where no width is
    // returned. Both totals are kept so that neither lookup can be optimised away.
    for_each_glyph_code(&font, shown, [&](std::uint32_t code) {
      sum += glyph_char(&font, code);
      advance += glyph_width(font, code).value_or(500.0f);
    });
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(advance);
  }
  // One item is one glyph code, so the reported rate is codes per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1'000'000);
}
BENCHMARK(BM_DecodeGlyphCodes1M)->Unit(benchmark::kMillisecond);

void BM_ParseToUnicodeCmap(benchmark::State& state) {
  // The text is generated before the loop, so only parsing it is timed, and the rate is in bytes
  // of CMap text.
  const std::string cmap = symbol_cmap();
  for (auto _ : state) {
    auto map = parse_tounicode_cmap({reinterpret_cast<const std::uint8_t*>(cmap.data()), cmap.size()});
    benchmark::DoNotOptimize(map);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cmap.size()));
}
BENCHMARK(BM_ParseToUnicodeCmap)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
