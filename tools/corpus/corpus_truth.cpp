// Writes one ground-truth chart of the import corpus as an OXS file.
//
//   corpus_truth --seed N --cols W --rows H --threads C [--brand DMC] [--whites K]
//                [--white none|thread|background] [--margins TOP,RIGHT,BOTTOM,LEFT] [--full-only 1]
//                [--colour-named 1] --out chart.oxs
//
// The chart depends on the arguments alone (see truth.h).

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/core/oxs.h"
#include "tools/corpus/truth.h"

namespace {

// Returns 2 so that callers can write "return usage()"; failures past the command line's form
// return 1.
int usage() {
  std::cerr << "usage: corpus_truth --seed N --cols W --rows H --threads C [--brand DMC] [--whites K]"
               " [--white none|thread|background] [--margins TOP,RIGHT,BOTTOM,LEFT] [--full-only 1]"
               " [--colour-named 1] --out chart.oxs\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  velmorin::corpus::TruthSpec spec;
  std::string out;
  try {
    // Arguments are taken in pairs, and the bound ensures that a value follows the flag. A last
    // flag without a value is not visited here but is caught by the parity test after the loop.
    for (int i = 1; i + 1 < argc; i += 2) {
      const std::string_view flag = argv[i];
      const std::string value = argv[i + 1];
      // The number parsers throw on text that is not a number or is out of range, which ends in
      // the handler below with status 1.
      if (flag == "--seed") spec.seed = std::stoull(value);
      else if (flag == "--cols") spec.cols = static_cast<std::uint32_t>(std::stoul(value));
      else if (flag == "--rows") spec.rows = static_cast<std::uint32_t>(std::stoul(value));
      else if (flag == "--threads") spec.threads = static_cast<std::uint32_t>(std::stoul(value));
      else if (flag == "--brand") spec.brand = value;
      else if (flag == "--white") {
        if (value == "none") spec.white = velmorin::corpus::TruthSpec::White::none;
        else if (value == "thread") spec.white = velmorin::corpus::TruthSpec::White::thread;
        else if (value == "background") spec.white = velmorin::corpus::TruthSpec::White::background;
        else return usage();
      }
      else if (flag == "--full-only") spec.full_only = value == "1";
      else if (flag == "--colour-named") spec.colour_named = value == "1";
      else if (flag == "--margins") {
        // The order of these pointers is the order of the numbers on the command line.
        std::uint32_t* sides[] = {&spec.margin_top, &spec.margin_right, &spec.margin_bottom, &spec.margin_left};
        std::size_t at = 0;
        for (std::uint32_t* side : sides) {
          std::size_t used = 0;
          // For "1,2,3,4" the position goes 0, 2, 4, 6, 8. For "1,2" it reaches 4, past the length
          // 3, so the third side is refused.
          if (at > value.size()) return usage();
          *side = static_cast<std::uint32_t>(std::stoul(value.substr(at), &used));
          at += used + 1;
        }
        // The last step also skips a separator that is not there, hence the plus one: length 7
        // must end at 8. Text after the fourth number breaks the equality.
        if (at != value.size() + 1) return usage();
      }
      else if (flag == "--whites") spec.whites = static_cast<std::uint32_t>(std::stoul(value));
      else if (flag == "--out") out = value;
      else return usage();
    }
    // argc counts the program's name, so complete pairs make it odd.
    if (out.empty() || argc % 2 == 0) return usage();
    const velmorin::Chart chart = velmorin::corpus::make_truth_chart(spec);
    // The text is complete before the file is opened, so a chart that cannot be written as OXS
    // does not truncate an existing file.
    auto text = velmorin::write_oxs_string(chart);
    if (!text) {
      std::cerr << "corpus_truth: " << text.error().to_string() << "\n";
      return 1;
    }
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << *text;
    // Flushing brings buffered write errors out now; a failed open shows here as well, since the
    // stream is already in a failed state.
    if (!file.flush()) {
      std::cerr << "corpus_truth: cannot write " << out << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "corpus_truth: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
