// Accuracy report of the importers over the import corpus: imports every item
// of the corpus through the chart API's automatic import, compares each chart
// with its truth and prints one row per item, then totals per producer, per
// kind of input and per variation.
//
//   import_corpus [--corpus DIR] [--real DIR] [--section all|generated|real] [--filter TERMS]
//                 [--timeout SECONDS] [--json FILE] [--real-json FILE] [--keep DIR]
// --keep leaves the imported OXS files in DIR, so that two builds can be compared byte for byte.
//
// A second section imports the real corpus (pattern files others published,
// outside the project; --real gives its folder) and compares each chart with
// its row of the hand-made truth table: size and legend threads, by producer.
//
// Each item is imported in a child process of its own, so that a crash or a
// hang shows as the item's verdict ("crash", "hang") instead of ending the
// report, and so that the peak memory is the import's own.

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "engine/installed_importers.h"
#include "tools/corpus/check.h"
#include "tools/corpus/real_corpus.h"

namespace {

using velmorin::corpus::CorpusItem;
using velmorin::corpus::ImportOutcome;

// The item pointer refers into the vector of items that main fills before the first import. That
// vector must outlive the rows and must not grow or move while they are in use.
struct Row {
  const CorpusItem* item = nullptr;
  ImportOutcome outcome;
  double peak_mb = 0.0;
};

// This text serves twice: the child sends it through the pipe, where outcome_from_json reads it
// back, and the --json report stores it. A key renamed here must be renamed there as well.
nlohmann::json outcome_json(const ImportOutcome& o) {
  nlohmann::json j = {{"verdict", o.verdict}, {"error_kind", o.error_kind}, {"error", o.error}, {"seconds", o.seconds}};
  // The "comparison" key is left out altogether when there is none, and the reader tests for the
  // key, not for a null value.
  if (o.comparison) {
    const auto& c = *o.comparison;
    j["comparison"] = {{"size_right", c.size_right},
                       {"palette_right", c.palette_right},
                       {"stitches_right", c.stitches_right},
                       {"backstitches_found", c.backstitches_found},
                       {"backstitches_truth", c.backstitches_truth},
                       {"knots_found", c.knots_found},
                       {"knots_truth", c.knots_truth},
                       {"part_cells_truth", c.part_cells_truth},
                       {"part_cells_read_full", c.part_cells_read_full},
                       {"missing_codes", c.missing_codes},
                       {"extra_codes", c.extra_codes},
                       {"repeated_codes", c.repeated_codes}};
  }
  return j;
}

ImportOutcome outcome_from_json(const nlohmann::json& j) {
  ImportOutcome o;
  // A missing key or a wrong type makes at() or the conversion throw. run_item catches that and
  // records the verdict "crash" with the kind "no outcome".
  o.verdict = j.at("verdict");
  o.error_kind = j.at("error_kind");
  o.error = j.at("error");
  o.seconds = j.at("seconds");
  if (j.contains("comparison")) {
    const auto& c = j.at("comparison");
    velmorin::corpus::Comparison cmp;
    cmp.size_right = c.at("size_right");
    cmp.palette_right = c.at("palette_right");
    cmp.stitches_right = c.at("stitches_right");
    cmp.backstitches_found = c.at("backstitches_found");
    cmp.backstitches_truth = c.at("backstitches_truth");
    cmp.knots_found = c.at("knots_found");
    cmp.knots_truth = c.at("knots_truth");
    // Unlike the fields read with at(), the two part-cell counts and repeated_codes fall back to
    // zero or an empty list when their keys are absent.
    cmp.part_cells_truth = c.value("part_cells_truth", 0u);
    cmp.part_cells_read_full = c.value("part_cells_read_full", 0u);
    cmp.missing_codes = c.at("missing_codes").get<std::vector<std::string>>();
    cmp.extra_codes = c.at("extra_codes").get<std::vector<std::string>>();
    cmp.repeated_codes = c.value("repeated_codes", std::vector<std::string>{});
    o.comparison = cmp;
  }
  return o;
}

// What a child process sent back, or why it sent nothing.
struct ChildRun {
  std::string received;  // the child's JSON text
  std::string verdict;   // "hang", "crash" or "error" when nothing usable came back; else empty
  std::string error_kind, error;
  // Both are measured by the parent. The time runs from just after the fork until the child is
  // reaped, and replaces the outcome's own time only when no usable outcome came back.
  double seconds = 0.0, peak_mb = 0.0;
};

// Runs `make_json` in a child process of its own, which sends its result as
// one JSON text through a pipe; a crash or a hang past the timeout is the
// run's verdict.
template <class MakeJson>
ChildRun run_in_child(MakeJson make_json, int timeout_seconds) {
  ChildRun run;
  int fds[2];
  // The pipe has to exist before the fork, so that both processes hold its two ends.
  if (pipe(fds) != 0) {
    run.verdict = "error";
    run.error_kind = "bench";
    run.error = std::strerror(errno);
    return run;
  }
  // Text still buffered at the fork would exist in both processes, and a flush in the child would
  // then print it a second time.
  std::cout.flush();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string text = make_json();
    std::size_t sent = 0;
    // A pipe takes a long text in pieces, so write may accept less than asked and the rest is
    // offered again. If a write fails the loop gives up; the parent then gets a cut text, which
    // fails to parse and becomes "no outcome".
    while (sent < text.size()) {
      const ssize_t n = write(fds[1], text.data() + sent, text.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    close(fds[1]);
    // _exit skips the atexit handlers, static destructors and stdio flushing that the child
    // inherited from the parent, so none of these run twice.
    _exit(0);
  }
  // The parent must drop its own copy of the write end. While it held one, read would never report
  // the end of the stream, and even a finished child would be waited for until the timeout and
  // called a hang.
  close(fds[1]);
  const auto start = std::chrono::steady_clock::now();
  // One deadline covers the whole run. A child that keeps sending small pieces doesn't gain time
  // with each of them.
  const auto deadline = start + std::chrono::seconds(timeout_seconds);
  bool timed_out = false;
  char buffer[4096];
  for (;;) {
    // The time left is worked out afresh on each turn, since every poll uses some of it up. The
    // cast drops fractions, so less than a millisecond left counts as zero and ends the wait as a
    // timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A result of zero means that poll waited out the time left; the next turn finds nothing left
    // and sets timed_out there.
    if (ready <= 0) continue;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    // Zero bytes mean that the write end is closed, which happens when the child has sent
    // everything and also when it dies. A crash therefore ends the loop at once, without waiting
    // for the deadline.
    if (n <= 0) break;
    run.received.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // The kill has to come before wait4, which blocks with no limit of its own and would wait for a
  // hanging child forever.
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  // wait4 reaps the child and also gives the resource usage of this one child. getrusage for
  // children would give the largest peak among all those reaped so far, so one big import would
  // hide the smaller ones after it.
  wait4(pid, &status, 0, &usage);
  // Linux gives ru_maxrss in KiB, so 524288 becomes 512.0 here.
  run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The timeout is tested first because the parent's own SIGKILL also makes WIFSIGNALED true, and
  // a hang would otherwise be reported as a crash. A child that exits without a signal leaves the
  // verdict empty, whatever its exit status; the caller then judges it by the text received.
  if (timed_out) {
    run.verdict = "hang";
    run.error_kind = "timeout";
  } else if (WIFSIGNALED(status)) {
    run.verdict = "crash";
    run.error_kind = std::string("signal ") + strsignal(WTERMSIG(status));
  }
  return run;
}

// The JSON text of an import that threw.
std::string exception_json(const std::exception& e) {
  // These are the four keys that both outcome readers require. The zero is what the report shows
  // as the time of such an item, because the text parses and the parent's own measurement is then
  // not used.
  return nlohmann::json{{"verdict", "error"}, {"error_kind", "exception"}, {"error", e.what()}, {"seconds", 0.0}}.dump();
}

// Runs one import of the generated corpus in a child process.
Row run_item(const CorpusItem& item, const std::string& scratch, int timeout_seconds) {
  Row row;
  row.item = &item;
  // The lambda runs in the child, on the copy of memory that the fork made, so capturing by
  // reference is enough. Nothing it changes reaches the parent except the returned text.
  const ChildRun run = run_in_child(
      [&] {
        // Catching inside the child turns an exception into an "error" verdict with its message.
        // Left uncaught, it would end the child through std::terminate and be counted as a crash.
        try {
          return outcome_json(velmorin::corpus::import_item(item, scratch)).dump();
        } catch (const std::exception& e) {
          return exception_json(e);
        }
      },
      timeout_seconds);
  row.peak_mb = run.peak_mb;
  // An empty verdict says only that the child ended by itself in time. The text may still be empty
  // or cut short, in which case parse throws and the item becomes a crash with "no outcome".
  if (run.verdict.empty()) {
    try {
      row.outcome = outcome_from_json(nlohmann::json::parse(run.received));
      // Returning here keeps the time that the child measured around its import. The other paths
      // fall through to the parent's time, which includes starting and reaping the process.
      return row;
    } catch (const std::exception& e) {
      row.outcome.verdict = "crash";
      row.outcome.error_kind = "no outcome";
      row.outcome.error = e.what();
    }
  } else {
    row.outcome.verdict = run.verdict;
    row.outcome.error_kind = run.error_kind;
    row.outcome.error = run.error;
  }
  row.outcome.seconds = run.seconds;
  return row;
}

// The axes that differ from the plain layout, as a short text.
std::string variation(const CorpusItem& item) {
  static const std::map<std::string, std::string> plain = {
      {"split", "1x1"},   {"overlap", "0"},      {"order", "ordered"},  {"cover", "none"},
      {"legend_at", "after"}, {"legend", "table"}, {"grid", "bold10+rulers"}, {"orientation", "portrait"},
      {"paper", "a4"},    {"brand", "DMC"}};
  std::string text;
  for (const auto& [name, value] : item.axes) {
    auto d = plain.find(name);
    // An axis that the table doesn't know is printed whatever its value. An item with paper=a4 and
    // split=2x2 gives just "split=2x2".
    if (d != plain.end() && d->second == value) continue;
    if (!text.empty()) text += ' ';
    text += name + "=" + value;
  }
  return text;
}

// The member pointer lets one function serve both size_right and palette_right. A dash means that
// there was nothing to compare, which is not the same as a wrong result.
std::string yes_no(const ImportOutcome& o, bool velmorin::corpus::Comparison::*field) {
  if (!o.comparison) return "-";
  return (*o.comparison).*field ? "yes" : "no";
}

std::string fixed(double v, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", digits, v);
  return buffer;
}

void print_row(const Row& r) {
  const ImportOutcome& o = r.outcome;
  const auto& c = o.comparison;
  // The temporary strings behind the c_str() calls live until the end of the full expression, so
  // they are still valid while printf runs. The column widths repeat those of the heading that
  // main prints and must change together with it.
  std::printf("%-24s %-11s %-11s %-5s %-5s %7s %9s %7s %7s %7s  %-10s %s\n", r.item->id.c_str(),
              r.item->producer.c_str(), r.item->kind.c_str(), yes_no(o, &velmorin::corpus::Comparison::size_right).c_str(),
              yes_no(o, &velmorin::corpus::Comparison::palette_right).c_str(),
              c ? (fixed(c->stitches_right * 100.0, 1) + "%").c_str() : "-",
              c ? (std::to_string(c->backstitches_found) + "/" + std::to_string(c->backstitches_truth)).c_str() : "-",
              c ? (std::to_string(c->knots_found) + "/" + std::to_string(c->knots_truth)).c_str() : "-",
              fixed(o.seconds, 2).c_str(), fixed(r.peak_mb, 0).c_str(), o.verdict.c_str(), o.error_kind.c_str());
  std::printf("    %s\n", variation(*r.item).c_str());
}

// Only items, verdicts and pass count every row. The other fields cover just the rows that have a
// comparison, whose number is held in imported.
struct Tally {
  int items = 0, imported = 0, size = 0, palette = 0, pass = 0;
  double stitches = 0.0;
  std::map<std::string, int> verdicts;

  void add(const Row& r) {
    ++items;
    ++verdicts[r.outcome.verdict];
    if (r.outcome.verdict == "pass") ++pass;
    if (!r.outcome.comparison) return;
    ++imported;
    size += r.outcome.comparison->size_right;
    palette += r.outcome.comparison->palette_right;
    // stitches_right is a fraction from 0 to 1 for each chart. The sum divided by imported gives a
    // mean in which a small chart weighs as much as a large one.
    stitches += r.outcome.comparison->stitches_right;
  }
};

void print_totals(const std::string& title, const std::map<std::string, Tally>& tallies) {
  std::printf("\n%-34s %5s %5s %6s %7s %9s %5s  %s\n", title.c_str(), "items", "read", "size", "palette", "stitches",
              "pass", "verdicts");
  for (const auto& [name, t] : tallies) {
    std::string verdicts;
    for (const auto& [v, n] : t.verdicts) verdicts += (verdicts.empty() ? "" : ", ") + v + " " + std::to_string(n);
    // The shares are taken of the imported items, not of all items. With 10 items, 8 of them
    // imported and 6 of the right size, the size column shows 75%. A group with nothing imported
    // shows a dash, which also avoids dividing by zero.
    const auto share = [&](int n) { return t.imported ? fixed(100.0 * n / t.imported, 0) + "%" : std::string("-"); };
    std::printf("%-34s %5d %5d %6s %7s %9s %5d  %s\n", name.c_str(), t.items, t.imported, share(t.size).c_str(),
                share(t.palette).c_str(), t.imported ? (fixed(100.0 * t.stitches / t.imported, 1) + "%").c_str() : "-",
                t.pass, verdicts.c_str());
  }
}

// The importers' goals over the rows: no crash, hang or wrong-size success;
// vector PDFs 95 % right in size and palette with 99 % of the cells right
// where both are; picture PDFs and chart pictures 90 % right in size and palette.
void print_goals(const std::vector<Row>& rows) {
  // Unlike print_totals, the size and palette goals are measured against every item of the kind,
  // so a failed import lowers the share. Where 6 of 10 vector PDFs are right in both, this gives
  // 60.0% even if only 8 were read.
  int broken = 0, vector_items = 0, vector_both = 0, picture_items = 0, picture_both = 0;
  double vector_cells = 0.0;
  for (const Row& r : rows) {
    const std::string& v = r.outcome.verdict;
    // The whole condition is evaluated before the addition, so a row adds 0 or 1. An "error"
    // verdict is not counted as broken.
    broken += v == "crash" || v == "hang" || v == "wrong-size";
    const auto& c = r.outcome.comparison;
    const bool both = c && c->size_right && c->palette_right;
    // Any kind other than "vector-pdf" falls into the picture group, so a new kind of input would
    // be counted there without notice.
    if (r.item->kind == "vector-pdf") {
      ++vector_items;
      vector_both += both;
      if (both) vector_cells += c->stitches_right;
    } else {
      ++picture_items;
      picture_both += both;
    }
  }
  // The numerator is a double because it takes plain counts as well as the sum of cell fractions.
  // Three charts with 1.0, 0.98 and 0.99 of their cells right sum to 2.97, which prints as 99.0%.
  const auto share = [](double n, int of) { return of ? fixed(100.0 * n / of, 1) + "%" : std::string("-"); };
  std::printf("\ngoals\n");
  std::printf("  crashes, hangs and wrong-size successes: %d (goal 0)\n", broken);
  std::printf("  vector PDFs with size and palette right: %s of %d (goal 95%%)\n",
              share(vector_both, vector_items).c_str(), vector_items);
  std::printf("  cells right where both are right:        %s (goal 99%%)\n", share(vector_cells, vector_both).c_str());
  std::printf("  picture PDFs and chart pictures with size and palette right: %s of %d (goal 90%%)\n",
              share(picture_both, picture_items).c_str(), picture_items);
}

// The real corpus: one row per file of truth.tsv.
struct RealRow {
  // Points into the list that run_real_section holds, so a row is valid only as long as that list.
  const velmorin::corpus::RealCorpusItem* item = nullptr;
  velmorin::corpus::RealOutcome outcome;
  double peak_mb = 0.0;
};

nlohmann::json real_outcome_json(const velmorin::corpus::RealOutcome& o) {
  nlohmann::json j = {{"verdict", o.verdict}, {"error_kind", o.error_kind}, {"error", o.error}, {"seconds", o.seconds}};
  if (o.comparison) {
    const auto& c = *o.comparison;
    // The size pair is stored as two named numbers, and real_outcome_from_json puts it together
    // again in the same order, columns first.
    j["comparison"] = {{"cols", c.size.first},          {"rows", c.size.second},
                       {"size_right", c.size_right},    {"palette_right", c.palette_right},
                       {"threads", c.threads},          {"stitches", c.stitches},
                       {"missing_codes", c.missing_codes}, {"extra_codes", c.extra_codes}};
  }
  return j;
}

velmorin::corpus::RealOutcome real_outcome_from_json(const nlohmann::json& j) {
  velmorin::corpus::RealOutcome o;
  o.verdict = j.at("verdict");
  o.error_kind = j.at("error_kind");
  o.error = j.at("error");
  o.seconds = j.at("seconds");
  // Inside the comparison every key is required; there are no fallback values as there are for the
  // generated corpus. A key added to the writer and reader therefore has to be added to both at
  // once.
  if (j.contains("comparison")) {
    const auto& c = j.at("comparison");
    velmorin::corpus::RealComparison cmp;
    cmp.size = {c.at("cols"), c.at("rows")};
    cmp.size_right = c.at("size_right");
    cmp.palette_right = c.at("palette_right");
    cmp.threads = c.at("threads");
    cmp.stitches = c.at("stitches");
    cmp.missing_codes = c.at("missing_codes").get<std::vector<std::string>>();
    cmp.extra_codes = c.at("extra_codes").get<std::vector<std::string>>();
    o.comparison = cmp;
  }
  return o;
}

RealRow run_real_item(const velmorin::corpus::RealCorpusItem& item, const std::string& scratch, int timeout_seconds) {
  RealRow row;
  row.item = &item;
  // The steps and verdicts follow run_item; what differs is the import called and the type of the
  // outcome. A change to how failures are recorded belongs in both functions.
  const ChildRun run = run_in_child(
      [&] {
        try {
          return real_outcome_json(velmorin::corpus::import_real_item(item, scratch)).dump();
        } catch (const std::exception& e) {
          return exception_json(e);
        }
      },
      timeout_seconds);
  row.peak_mb = run.peak_mb;
  if (run.verdict.empty()) {
    try {
      row.outcome = real_outcome_from_json(nlohmann::json::parse(run.received));
      return row;
    } catch (const std::exception& e) {
      row.outcome.verdict = "crash";
      row.outcome.error_kind = "no outcome";
      row.outcome.error = e.what();
    }
  } else {
    row.outcome.verdict = run.verdict;
    row.outcome.error_kind = run.error_kind;
    row.outcome.error = run.error;
  }
  row.outcome.seconds = run.seconds;
  return row;
}

std::string size_text(const velmorin::corpus::CellSize& size) {
  return std::to_string(size.first) + "x" + std::to_string(size.second);
}

std::string joined(const std::vector<std::string>& codes) {
  std::string text;
  for (const std::string& code : codes) text += (text.empty() ? "" : " ") + code;
  return text.empty() ? "-" : text;
}

void print_real_row(const RealRow& r) {
  const auto& o = r.outcome;
  const auto& c = o.comparison;
  // The number of codes expected for this file is the right-hand figure of the threads column, so
  // "24/25" means 24 threads in the chart where 25 codes were expected. Equal figures don't prove
  // a right palette, since the codes themselves may differ.
  const std::size_t wanted = velmorin::corpus::expected_real_codes(*r.item).size();
  std::printf("%-32s %-13s %-9s %-9s %-9s %-5s %7s %-5s %7s %7s  %-10s %s\n", r.item->file.c_str(),
              r.item->producer.c_str(), size_text(r.item->size_grid).c_str(), size_text(r.item->size_design).c_str(),
              c ? size_text(c->size).c_str() : "-", c ? (c->size_right ? "yes" : "no") : "-",
              c ? (std::to_string(c->threads) + "/" + std::to_string(wanted)).c_str() : "-",
              c ? (c->palette_right ? "yes" : "no") : "-", fixed(o.seconds, 2).c_str(), fixed(r.peak_mb, 0).c_str(),
              o.verdict.c_str(), o.error_kind.c_str());
  if (c && !c->palette_right) {
    std::printf("    missing %s; extra %s\n", joined(c->missing_codes).c_str(), joined(c->extra_codes).c_str());
  }
  if (!o.error.empty()) std::printf("    %s\n", o.error.c_str());
}

// Totals per producer and the real corpus's goals: every PDF a chart or a
// clear error (no crash, hang or wrong-size success), 90 % of the files with
// the legend's threads exactly, every size right.
void print_real_totals(const std::vector<RealRow>& rows) {
  struct RealTally {
    int items = 0, read = 0, size = 0, palette = 0, pass = 0;
    std::map<std::string, int> verdicts;
  };
  std::map<std::string, RealTally> by_producer;
  RealTally all;
  int broken = 0, pdfs = 0, pdf_palette = 0, pdf_size = 0;
  for (const RealRow& r : rows) {
    const auto& c = r.outcome.comparison;
    // Each row goes into its producer's tally and the overall one in a single pass. The continue
    // below leaves only this inner loop, so a row without a comparison still reaches the PDF
    // counts after it.
    for (RealTally* t : {&by_producer[r.item->producer], &all}) {
      ++t->items;
      ++t->verdicts[r.outcome.verdict];
      t->pass += r.outcome.verdict == "pass";
      if (!c) continue;
      ++t->read;
      t->size += c->size_right;
      t->palette += c->palette_right;
    }
    // The goals cover vector PDFs alone; files of other kinds appear just in the table. A PDF that
    // failed to import stays in the denominator.
    if (r.item->kind != "vector-pdf") continue;
    ++pdfs;
    const std::string& v = r.outcome.verdict;
    broken += v == "crash" || v == "hang" || v == "wrong-size";
    pdf_palette += c && c->palette_right;
    pdf_size += c && c->size_right;
  }
  std::printf("\n%-34s %5s %5s %6s %7s %5s  %s\n", "real corpus by producer", "items", "read", "size", "palette", "pass",
              "verdicts");
  // The overall tally joins the map as one more entry and is printed where its name sorts, not
  // necessarily last. Here size and palette are printed as plain counts, whereas print_totals
  // shows percentages.
  by_producer["all files"] = all;
  for (const auto& [name, t] : by_producer) {
    std::string verdicts;
    for (const auto& [v, n] : t.verdicts) verdicts += (verdicts.empty() ? "" : ", ") + v + " " + std::to_string(n);
    std::printf("%-34s %5d %5d %6d %7d %5d  %s\n", name.c_str(), t.items, t.read, t.size, t.palette, t.pass,
                verdicts.c_str());
  }
  const auto share = [](double n, int of) { return of ? fixed(100.0 * n / of, 1) + "%" : std::string("-"); };
  std::printf("\nreal corpus goals (PDFs)\n");
  std::printf("  crashes, hangs and wrong-size successes: %d (goal 0)\n", broken);
  std::printf("  with the legend's threads exactly:       %s of %d (goal 90%%)\n", share(pdf_palette, pdfs).c_str(),
              pdfs);
  std::printf("  with the size right:                     %s of %d (goal 100%%)\n", share(pdf_size, pdfs).c_str(), pdfs);
}

// Imports every file of the real corpus that the filter lets through and
// prints its section; the rows go to `json_out` when given.
void run_real_section(const std::string& dir, const std::string& filter, const std::string& scratch,
                      int timeout_seconds, const std::string& json_out) {
  std::printf("\nreal corpus (%s)\n", dir.c_str());
  auto items = velmorin::corpus::read_real_truth(dir);
  if (!items) {
    // An absent real corpus only skips this section. No JSON file is written then, and the exit
    // code of the program is not affected.
    std::printf("  skipped: %s\n", items.error().c_str());
    return;
  }
  std::printf("%-32s %-13s %-9s %-9s %-9s %-5s %7s %-5s %7s %7s  %-10s %s\n", "file", "producer", "grid", "design",
              "read", "size", "threads", "pal.", "time s", "peak MB", "verdict", "error kind");
  std::vector<RealRow> rows;
  // The reference matters: each row keeps the address of its item, and a copy made for the loop
  // would be gone by the time the totals are printed.
  for (const auto& item : *items) {
    if (!velmorin::corpus::matches_real_filter(item, filter)) continue;
    rows.push_back(run_real_item(item, scratch, timeout_seconds));
    print_real_row(rows.back());
    // Flushing after each row shows progress during long runs, and leaves no pending output to be
    // copied into the next child.
    std::fflush(stdout);
  }
  print_real_totals(rows);
  if (json_out.empty()) return;
  // Created as an array from the start, so that a filter that matches nothing writes an empty list
  // instead of null.
  nlohmann::json out = nlohmann::json::array();
  for (const RealRow& r : rows) {
    nlohmann::json j = real_outcome_json(r.outcome);
    j["file"] = r.item->file;
    j["producer"] = r.item->producer;
    j["kind"] = r.item->kind;
    j["peak_mb"] = r.peak_mb;
    out.push_back(std::move(j));
  }
  std::ofstream(json_out) << out.dump(1) << "\n";
}

int usage() {
  std::cerr << "usage: import_corpus [--corpus DIR] [--real DIR] [--section all|generated|real] [--filter TERMS]\n"
               "                     [--timeout SECONDS] [--json FILE] [--real-json FILE] [--keep DIR]\n"
               "  TERMS: comma-separated; name=value matches an axis, kind or producer, other terms the item id\n"
               "  (the file name in the real corpus)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Done once before any fork, so that each child inherits the installed importers in its copy of
  // memory.
  velmorin::install_importers();
  std::string corpus = VELMORIN_CORPUS_DIR;
  std::string real = velmorin::corpus::real_corpus_dir();
  std::string section = "all";
  std::string filter, json_out, real_json_out, keep;
  int timeout_seconds = 360;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    // Every flag takes a value, so a flag at the end of the line, such as a lone --help, leads to
    // the usage text.
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    // For --timeout, atoi turns text that is not a number into 0, which is then raised to 1, so
    // the limit is at least one second.
    if (flag == "--corpus") corpus = value;
    else if (flag == "--real") real = value;
    else if (flag == "--section") section = value;
    else if (flag == "--filter") filter = value;
    else if (flag == "--timeout") timeout_seconds = std::max(1, std::atoi(value.c_str()));
    else if (flag == "--json") json_out = value;
    else if (flag == "--real-json") real_json_out = value;
    else if (flag == "--keep") keep = value;
    else return usage();
  }
  if (section != "all" && section != "generated" && section != "real") return usage();
  const bool generated = section != "real";

  std::vector<CorpusItem> items;
  if (generated) {
    // Without a manifest the generated section can't run and the program stops with 1, before the
    // real section gets its turn.
    auto manifest = velmorin::corpus::read_manifest(corpus);
    if (!manifest) {
      std::cerr << "import_corpus: " << manifest.error() << "\n";
      return 1;
    }
    items = std::move(*manifest);
  }
  std::error_code ec;
  // The process id in the name keeps two reports running at once out of each other's files. A
  // folder given with --keep is used as it is.
  const auto scratch = keep.empty()
                           ? std::filesystem::temp_directory_path(ec) / ("import_corpus." + std::to_string(getpid()))
                           : std::filesystem::path(keep);
  // A folder that already exists is not an error here, so --keep may name one from an earlier run.
  std::filesystem::create_directories(scratch, ec);
  if (ec) {
    std::cerr << "import_corpus: cannot make " << scratch << ": " << ec.message() << "\n";
    return 1;
  }

  std::vector<Row> rows;
  if (generated) {
    std::printf("%-24s %-11s %-11s %-5s %-5s %7s %9s %7s %7s %7s  %-10s %s\n", "item", "producer", "kind", "size",
                "pal.", "cells", "back", "knots", "time s", "peak MB", "verdict", "error kind");
    std::printf("    variation (axes that differ from a plain one-page DMC chart)\n");
    for (const CorpusItem& item : items) {
      if (!velmorin::corpus::matches_filter(item, filter)) continue;
      rows.push_back(run_item(item, scratch.string(), timeout_seconds));
      print_row(rows.back());
      std::fflush(stdout);
    }

    std::map<std::string, Tally> by_producer, by_kind, by_axis;
    Tally all;
    for (const Row& r : rows) {
      all.add(r);
      by_producer[r.item->producer].add(r);
      by_kind[r.item->kind].add(r);
      // An item is added once for each of its axes, so the variation rows overlap and their item
      // counts don't add up to the number of items.
      for (const auto& [name, value] : r.item->axes) by_axis[name + "=" + value].add(r);
    }
    print_totals("producer", by_producer);
    print_totals("kind", by_kind);
    print_totals("variation", by_axis);
    print_totals("all", {{"all items", all}});
    print_goals(rows);

    if (!json_out.empty()) {
      nlohmann::json out = nlohmann::json::array();
      for (const Row& r : rows) {
        nlohmann::json j = outcome_json(r.outcome);
        j["id"] = r.item->id;
        j["producer"] = r.item->producer;
        j["kind"] = r.item->kind;
        // The peak is added here because the child's outcome doesn't carry it; the parent learns
        // it only when it reaps the child.
        j["peak_mb"] = r.peak_mb;
        out.push_back(std::move(j));
      }
      std::ofstream(json_out) << out.dump(1) << "\n";
    }
  }
  if (section != "generated") run_real_section(real, filter, scratch.string(), timeout_seconds, real_json_out);
  // Only the temporary folder is removed, never one named by --keep. The error code overload keeps
  // a failed removal from throwing after the report is complete.
  if (keep.empty()) std::filesystem::remove_all(scratch, ec);
  // Success means the report ran; the verdicts are the report's content.
  return generated && rows.empty() ? 1 : 0;
}
