// Import and conversion to OXS: argument checks and their texts, the written
// chart and its recorded source, the no-chart result, the font sidecar, the
// cache entry left for a following analysis, and the in-memory import.

#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "engine/api/analysis_report.h"
#include "engine/api/import_chart.h"
#include "engine/api/loader.h"
#include "engine/api/parse_cache.h"
#include "import_fixtures.h"
#include "tests/support/write_targets.h"

namespace velmorin {
namespace {

using apitest::exists;
using apitest::read_bytes;
using apitest::read_chart;
using apitest::stitched_chart;
using apitest::write_bytes;
using apitest::write_chart;

// Runs the import calls against importer doubles, so that a test decides what an importer answers
// and then checks what the call makes of it. A fixture test sets fields of pdf or image, makes a
// source with source(), runs one call and compares the returned text, the options the double noted
// and the files in its scratch folder. The doubles are installed through global setters, so each
// test starts with fresh ones, and the plain TEST cases at the end meet the built-in answers
// instead. Several tests go on to the cache, because an import must leave entries there that agree
// with the file it wrote.
const std::string kPictureExtensions = ".png / .jpg / .jpeg / .webp / .gif / .bmp / .tif / .tiff";

class ImportChartAuto : public apitest::WithImportDoubles {};

// The rows end before an importer is asked. The name rose.OXS also shows that the extension is
// compared without regard to case.
TEST_F(ImportChartAuto, RefusesBadArgumentsWithTheirTexts) {
  const std::string oxs = dir.file("rose.OXS");
  write_chart(oxs, stitched_chart());
  // source() puts its default PDF bytes into both files, so the refusal rests on the name and not
  // on the content.
  const std::string txt = source("notes.txt");
  const std::string bare = source("README");
  const std::string missing = dir.file("missing.pdf");
  const std::string dst = dir.file("out.oxs");

  struct Case {
    std::string src;
    std::string brand;
    std::string expected;
  };
  // The text puts a dot before the extension, so a name without one gives '.'. The list of
  // expected formats leaves out .oxs here, since an OXS source gets a refusal of its own.
  const Case cases[] = {
      // The brand is tested before the source is looked at.
      {missing, " Nope ", "unknown thread brand ' Nope '; call list_thread_brands() for valid names"},
      {missing, "DMC", "[io_error] cannot access " + missing + ": No such file or directory"},
      {oxs, "DMC", "[bad_option] " + oxs + " is already OXS; open OXS directly instead of importing it"},
      {txt, "DMC", "[unsupported_format] unsupported extension '.txt'; expected .pdf / " + kPictureExtensions},
      {bare, "DMC", "[unsupported_format] unsupported extension '.'; expected .pdf / " + kPictureExtensions},
  };
  for (const Case& c : cases) {
    auto result = import_chart_auto(c.src, dst, c.brand);
    ASSERT_FALSE(result.ok()) << c.src;
    EXPECT_EQ(result.error(), c.expected);
  }
  // All rows share dst and the same double, so one check after the loop covers each of them.
  EXPECT_EQ(pdf->import_calls, 0);
  EXPECT_FALSE(exists(dst));
}

// Trimming keeps the spelling: "  dmc " must reach the importer as "dmc", not as "DMC". Only an
// empty brand is replaced by the default.
TEST_F(ImportChartAuto, UsesTheTrimmedBrandOrDmcWhenEmpty) {
  const std::string src = source("rose.pdf");
  ASSERT_TRUE(import_chart_auto(src, dir.file("a.oxs"), "  dmc ").ok());
  EXPECT_EQ(pdf->last_options.brand, "dmc");
  ASSERT_TRUE(import_chart_auto(src, dir.file("b.oxs"), "").ok());
  // For the cache "dmc" and "DMC" are one brand, so a cached answer would leave "dmc" in
  // last_options. Seeing "DMC" shows that import_chart_auto asks the importer again.
  EXPECT_EQ(pdf->last_options.brand, "DMC");
  // The call takes neither an overlap nor a page choice, so the importer must be given zero rows
  // and no page list.
  EXPECT_EQ(pdf->last_options.overlap_rows, 0u);
  EXPECT_FALSE(pdf->last_options.chart_pages.has_value());
}

TEST_F(ImportChartAuto, WritesTheChartWithItsSourceAndDiagnostics) {
  const std::string src = source("rose.pdf");
  const std::string dst = dir.file("rose.oxs");
  auto result = import_chart_auto(src, dst, "DMC");
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(result->oxs_path.has_value());
  EXPECT_EQ(*result->oxs_path, dst);
  // The importer gets the content of the file, here the default text of source(), and not its
  // path.
  EXPECT_EQ(pdf->last_bytes, "%PDF-1.7 test");
  EXPECT_EQ(result->summary.full_stitches, 2u);
  EXPECT_EQ(result->summary.origin, "Auto-detected (PDF)");
  EXPECT_EQ(result->report.verdict, "compatible");
  EXPECT_FALSE(result->report.parse_error.has_value());

  // The chart is read back from disk, because the returned summary alone would not show what the
  // file holds.
  const Chart written = read_chart(dst);
  ASSERT_TRUE(written.velmorin_project.has_value());
  EXPECT_EQ(written.velmorin_project->velmorin_source_path, src);
  ASSERT_TRUE(written.velmorin_diagnostics.has_value());
  // 0.75 is exact in binary, so the value can be compared without a tolerance after its way
  // through text.
  EXPECT_EQ(written.velmorin_diagnostics->confidence, 0.75f);
}

TEST_F(ImportChartAuto, LeavesItsImportForAFollowingAnalysis) {
  const std::string src = source("rose.pdf");
  auto imported = import_chart_auto(src, dir.file("rose.oxs"), "DMC");
  ASSERT_TRUE(imported.ok()) << imported.error();
  ASSERT_EQ(pdf->import_calls, 1);

  // The trailing space and the lower case must lead to the entry the import stored under "DMC".
  // The count stays at 1, and the report is the very one the import returned.
  auto same = analyze_pdf(src, "dmc ");
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(pdf->import_calls, 1);
  EXPECT_EQ(*same, imported->report);

  // A chart is matched to the threads of one brand, so another brand must not be answered from
  // that entry: the count goes from 1 to 2.
  auto other = analyze_pdf(src, "Anchor");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(pdf->import_calls, 2);
}

TEST_F(ImportChartAuto, FailsWithNoChartFoundWithoutWriting) {
  const std::string src = source("rose.pdf");
  const std::string dst = dir.file("rose.oxs");
  // Files stand at the target and at the sidecar beforehand, so that the test can tell "left
  // alone" from "removed" or "overwritten".
  write_bytes(dst, "earlier chart");
  write_bytes(dst + ".font.ttf", "earlier font");
  // With a font on offer, a call that went on after finding no chart would replace the earlier
  // sidecar and be noticed.
  pdf->font = PdfEmbeddedFont{"Symbols", {9, 9}};

  // What the importer noted of its stages reaches the caller.
  Chart no_stitches = stitched_chart();
  // The grid keeps its 3 x 2 cells and loses only its stitches, so the error gives the size. The
  // second chart has width 0 and gets "no chart grid" in its place.
  no_stitches.fullstitches.stitch.clear();
  no_stitches.properties.copyright = "Chart detected (1 grid(s)) but reconstruction failed.";
  Chart zero_width = stitched_chart();
  zero_width.properties.chartwidth = 0;
  zero_width.properties.copyright = "No cross-stitch chart detected in this PDF (2 page(s)).";
  const struct {
    Chart chart;
    std::string error;
  } cases[] = {
      {no_stitches, "[no_chart_found] parsing PDF " + src +
                        ": no chart was found (3 x 2 cells without a full stitch): Chart detected (1 grid(s)) but "
                        "reconstruction failed."},
      {zero_width, "[no_chart_found] parsing PDF " + src +
                       ": no chart was found (no chart grid): No cross-stitch chart detected in this PDF (2 page(s))."},
  };
  for (const auto& c : cases) {
    // The double's full import is replaced in each round, so the same source gives a different
    // empty chart each time.
    pdf->full = apitest::read_import(c.chart, apitest::one_page_report());
    auto result = import_chart_auto(src, dst, "DMC");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(read_bytes(dst), "earlier chart");
    EXPECT_EQ(read_bytes(dst + ".font.ttf"), "earlier font");
  }
  // Nothing was kept for an analysis either.
  ASSERT_TRUE(analyze_pdf(src, "DMC").ok());
  // Two failed imports and one analysis make 3. Had a failed import left an entry, the analysis
  // would have been served from it and the count would be 2. The analysis itself succeeds although
  // the double still answers with the zero-width chart.
  EXPECT_EQ(pdf->import_calls, 3);
}

// The text is built from the kind in brackets, the stage with the source path, and the importer's
// own message. An extraction error counts as "no chart found", a decoding error as "not an image".
TEST_F(ImportChartAuto, NamesTheImporterErrorWithItsKind) {
  const std::string pdf_src = source("rose.pdf");
  const std::string png_src = source("rose.png");
  const std::string dst = dir.file("rose.oxs");
  // Both errors can be set at once because the extension picks the importer. The .png file even
  // holds the PDF bytes of source(), and still the image side answers.
  pdf->error = PdfImportError::extraction("no grid");
  image->error = ImageImportError::decode("bad header");

  auto from_pdf = import_chart_auto(pdf_src, dst, "DMC");
  ASSERT_FALSE(from_pdf.ok());
  EXPECT_EQ(from_pdf.error(), "[no_chart_found] parsing PDF " + pdf_src + ": Chart extraction failed: no grid");
  auto from_png = import_chart_auto(png_src, dst, "DMC");
  ASSERT_FALSE(from_png.ok());
  EXPECT_EQ(from_png.error(), "[not_an_image] parsing image " + png_src + ": image decoding failed: bad header");
  EXPECT_FALSE(exists(dst));
}

// The target must be recognised as the source by the file it leads to, since three of the four
// names differ from src as text. Writing to one of them would destroy the user's PDF.
TEST_F(ImportChartAuto, RefusesToWriteOverItsSource) {
  const std::string src = source("rose.pdf");
  const std::string link = dir.file("link.oxs");
  ASSERT_EQ(::symlink(src.c_str(), link.c_str()), 0);
  const std::string hard = dir.file("hard.oxs");
  // A hard link has no target to follow: both names are equal entries for one inode, so resolving
  // the path would not reveal it as a symbolic link would be.
  ASSERT_EQ(::link(src.c_str(), hard.c_str()), 0);
  pdf->font = PdfEmbeddedFont{"Symbols", {1, 2, 3}};

  // The second name differs only by "/./". The error must repeat each target as the caller spelled
  // it, not in a resolved form.
  for (const std::string& dst : {src, dir.path().string() + "/./rose.pdf", link, hard}) {
    auto result = import_chart_auto(src, dst, "DMC");
    ASSERT_FALSE(result.ok()) << dst;
    EXPECT_EQ(result.error(),
              "[bad_option] target " + dst + " is the source file " + src +
                  " itself; choose another path for the OXS chart");
  }
  // The refusal comes before the importer is asked, so a wrong target costs no parsing.
  EXPECT_EQ(pdf->import_calls, 0);
  EXPECT_EQ(read_bytes(src), "%PDF-1.7 test");
  EXPECT_FALSE(exists(src + ".font.ttf"));
}

TEST_F(ImportChartAuto, KeepsTheSidecarFontOfAPdfAndDropsItAfterAnImage) {
  const std::string dst = dir.file("rose.oxs");
  const std::string sidecar = dst + ".font.ttf";
  pdf->font = PdfEmbeddedFont{"Symbols", {0, 1, 0, 0, 'g', 'l', 'y', 'f'}};

  ASSERT_TRUE(import_chart_auto(source("rose.pdf"), dst, "DMC").ok());
  ASSERT_TRUE(exists(sidecar));
  // The length 8 is needed because the text begins with a zero byte: without it the string would
  // end there and be empty.
  EXPECT_EQ(read_bytes(sidecar), std::string("\0\1\0\0glyf", 8));

  // The second import goes to the same target from a picture, for which the double offers no font.
  // The sidecar has to go, or the new chart would stand beside the font of the old one.
  ASSERT_TRUE(import_chart_auto(source("rose.png"), dst, "DMC").ok());
  EXPECT_FALSE(exists(sidecar));
  EXPECT_EQ(read_chart(dst).velmorin_project->velmorin_source_path, dir.file("rose.png"));
}

TEST_F(ImportChartAuto, RefusesEveryTargetThatIsNotARegularFileAndLeavesItAlone) {
  pdf->font = PdfEmbeddedFont{"Symbols", {1, 2, 3}};
  const std::string src = source("rose.pdf");
  int made = 0;
  for (const std::string& kind : test_support::non_regular_kinds()) {
    // The counter also moves on for a kind that is then skipped, so no kind meets an entry left by
    // an earlier one.
    const std::string dst = dir.file("target-" + std::to_string(made++) + ".oxs");
    if (!test_support::make_non_regular_entry(kind, dst)) continue;
    // The state is noted before either call, and both calls are measured against it. A change made
    // by the first would therefore also show at the second.
    const std::string before = test_support::entry_state(dst);
    const auto check = [&](const std::string& call, const std::string& error) {
      // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
      // The words between this beginning and the fixed phrase below may differ by kind and are not
      // compared.
      EXPECT_EQ(error.rfind("writing OXS " + dst + ": I/O error: " + dst + " ", 0), 0u) << call << ", " << kind
                                                                                        << ": " << error;
      EXPECT_NE(error.find("not a regular file; refusing to replace it"), std::string::npos) << error;
      EXPECT_EQ(test_support::entry_state(dst), before) << call << ", " << kind;
      EXPECT_FALSE(exists(dst + ".font.ttf")) << call << ", " << kind;
    };
    auto imported = import_chart_auto(src, dst, "DMC");
    ASSERT_FALSE(imported.ok()) << kind;
    check("import_chart_auto", imported.error());
    // convert_to_oxs must refuse the same target with the same wording, so one lambda judges both
    // calls.
    auto converted = convert_to_oxs(src, dst, 0, "DMC");
    ASSERT_FALSE(converted.ok()) << kind;
    check("convert_to_oxs", converted.error());
  }
}

TEST_F(ImportChartAuto, WritesThroughALinkToAChartAndKeepsTheLink) {
  const std::string real = dir.file("charts/rose.oxs");
  write_chart(real, stitched_chart());
  const std::string link = dir.file("rose-link.oxs");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  ASSERT_TRUE(import_chart_auto(source("rose.pdf"), link, "DMC").ok());
  // Reading through the real path proves that the chart went to the linked file and did not take
  // the place of the link.
  EXPECT_EQ(read_chart(real).velmorin_project->velmorin_source_path, dir.file("rose.pdf"));
  char to[512] = {};
  // readlink sets no closing zero. The buffer is zeroed and one byte is held back, so the text
  // always ends. If the link had been replaced by a file, readlink would return -1 and the test
  // would stop here.
  ASSERT_GT(::readlink(link.c_str(), to, sizeof to - 1), 0);
  EXPECT_EQ(std::string(to), real);
}

// The chart is written and the call succeeds even though the sidecar can be neither removed nor
// replaced. The pipe is tried both ways, first with a picture and then with a PDF that has a font.
TEST_F(ImportChartAuto, LeavesASidecarThatIsNotARegularFileAlone) {
  const std::string dst = dir.file("rose.oxs");
  const std::string sidecar = dst + ".font.ttf";
  ASSERT_TRUE(test_support::make_non_regular_entry("named pipe", sidecar));
  // Without a font the sidecar would be removed, with one replaced.
  ASSERT_TRUE(import_chart_auto(source("rose.png"), dst, "DMC").ok());
  EXPECT_EQ(test_support::entry_state(sidecar), "named pipe");
  pdf->font = PdfEmbeddedFont{"Symbols", {1, 2, 3}};
  ASSERT_TRUE(import_chart_auto(source("rose.pdf"), dst, "DMC").ok());
  EXPECT_EQ(test_support::entry_state(sidecar), "named pipe");
}

// A chart with every kind of record an importer writes, with texts XML
// escapes and fractional lines.
Chart chart_of_every_record() {
  Chart c = stitched_chart();
  c.properties.charttitle = "Rosé & <Thistle> \"Nº 2\"";
  // The two spaces must survive the trip through XML. Indexes 1 and 2 need a stitched_chart() with
  // at least three palette items.
  c.palette.palette_item[1].name = "Christmas  Red";
  c.palette.palette_item[2].symbol = "\u2605";
  c.partstitches = PartStitches{{PartStitch{1, 0, 1, 2, 3, false}}};
  // These numbers come back equal only if enough digits are written: 1e-7 with six decimals would
  // read as 0, and a third has no exact decimal form at all.
  c.backstitches = Backstitches{{Backstitch{0.1f, 1.0f / 3.0f, 2.5f, 1e-7f, 2, "backstitch", 4, false}}};
  Ornament knot;
  knot.objecttype = "knot";
  knot.x1 = 0.5f;
  knot.y1 = 1.75f;
  knot.palindex = 1;
  c.ornaments_inc_knots_and_beads = Ornaments{{knot}};
  return c;
}

TEST_F(ImportChartAuto, LeavesTheWrittenChartInTheCacheAsItReadsBack) {
  const std::string dst = dir.file("rose.oxs");
  // The key is made anew at each use, since the file at dst is written again in between. The check
  // inside is an EXPECT because an ASSERT returns without a value, which a lambda with a result
  // cannot do.
  const auto key_of_target = [&] {
    auto key = cache_key({.path = dst}, false);
    EXPECT_TRUE(key);
    return key.value_or(ChartCacheKey{});
  };
  pdf->full = apitest::read_import(chart_of_every_record(), apitest::one_page_report());
  ASSERT_TRUE(import_chart_auto(source("rose.pdf"), dst, "Anchor").ok());
  // The import ran under "Anchor", but the written OXS must be found whatever brand is asked for,
  // as the load further down asks for "DMC".
  const auto seeded = cache_lookup_any_brand(key_of_target());
  ASSERT_TRUE(seeded) << "the written chart has no entry of its own";
  EXPECT_TRUE(seeded->chart == read_chart(dst)) << "the entry differs from the file's chart";
  // It is the import's own entry, not a copy of its chart.
  const auto source_key = cache_key({.path = dir.file("rose.pdf"), .brand = "anchor"}, true);
  ASSERT_TRUE(source_key);
  // The pointers are compared, not the charts: both keys must lead to one shared entry.
  EXPECT_EQ(cache_lookup(*source_key).get(), seeded.get());
  // The viewer's load, in whatever brand it asks, is the file's chart.
  auto loaded = load_chart({.path = dst, .brand = "DMC"});
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_TRUE(*loaded == read_chart(dst));

  // A title the file gives back with a space for its line break is read from the file.
  Chart broken = chart_of_every_record();
  // XML turns a line break inside an attribute into a space when it is read. The chart in memory
  // then differs from the file, so keeping it under the file's key would show a title that the
  // file does not give.
  broken.properties.charttitle = "Rose\nand thistle";
  pdf->full = apitest::read_import(broken, apitest::one_page_report());
  ASSERT_TRUE(import_chart_auto(source("rose.pdf"), dst, "DMC").ok());
  EXPECT_FALSE(cache_lookup_any_brand(key_of_target()));
  loaded = load_chart({.path = dst, .brand = "DMC"});
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->properties.charttitle, "Rose and thistle");
}

// The chart goes to its file as it is written: a write that cannot be made
// is the call's error, with nothing left at the target or beside it.
TEST_F(ImportChartAuto, ReportsAWriteThatCannotBeMadeAndLeavesNoFile) {
  const std::filesystem::path closed = dir.file("closed");
  std::filesystem::create_directories(closed);
  // The folder loses only its write permission. The execute bit has to stay, or exists() could not
  // look inside and would throw instead of answering false.
  std::filesystem::permissions(closed, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Root may write regardless of the permission bits, so the test asks the system whether the
  // folder really is closed to this user.
  const bool closed_holds = ::access(closed.c_str(), W_OK) != 0;
  const struct {
    const char* what;
    std::string target;
    std::string cause;
  } cases[] = {
      {"a folder that is gone", dir.file("gone/rose.oxs"), "No such file or directory"},
      {"a read-only folder", (closed / "rose.oxs").string(), "Permission denied"},
  };
  for (const auto& c : cases) {
    if (c.target.starts_with(closed.string()) && !closed_holds) {
      std::cout << "skipped " << c.what << ": this user writes into a read-only folder all the same (root)\n";
      continue;
    }
    auto result = import_chart_auto(source("rose.pdf"), c.target, "DMC");
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error(), "writing OXS " + c.target + ": I/O error: " + c.cause) << c.what;
    EXPECT_FALSE(exists(c.target)) << c.what;
  }
  // Write permission is given back so that anything left inside can be deleted again. The check
  // for an empty folder also finds leftovers under other names, which exists(c.target) would miss.
  std::filesystem::permissions(closed, std::filesystem::perms::owner_all);
  EXPECT_TRUE(std::filesystem::is_empty(closed));
}

TEST_F(ImportChartAuto, ReadsTheWrittenChartAgainOnceTheFileChanged) {
  const std::string dst = dir.file("rose.oxs");
  Chart other = stitched_chart();
  other.properties.charttitle = "Changed by another program";
  const struct {
    const char* what;
    bool replace;
  } changes[] = {{"rewritten in place", false}, {"replaced by another file", true}};
  for (const auto& change : changes) {
    // Each round starts with a new import. Without it the second round would load a file that
    // already holds the changed title and would prove nothing.
    ASSERT_TRUE(import_chart_auto(source("rose.pdf"), dst, "DMC").ok());
    if (change.replace) {
      const std::string beside = dir.file("beside.oxs");
      write_chart(beside, other);
      // The rename puts another inode at dst in one step, whereas the other case writes to the
      // existing name. The entry left by the import must not answer in either case.
      std::filesystem::rename(beside, dst);
    } else {
      write_chart(dst, other);
      apitest::set_old_mtime(dst);
    }
    auto loaded = load_chart({.path = dst, .brand = "DMC"});
    ASSERT_TRUE(loaded.ok()) << change.what << ": " << loaded.error();
    EXPECT_EQ(loaded->properties.charttitle, "Changed by another program") << change.what;
  }
}

class ConvertToOxs : public apitest::WithImportDoubles {};

TEST_F(ConvertToOxs, WritesWhateverTheLoaderReturns) {
  Chart one = apitest::blank_chart(5, 4);
  one.fullstitches.stitch = {test_support::full(1, 1, 1)};
  pdf->chart = one;
  const std::string src = source("rose.pdf");
  const std::string dst = dir.file("rose.oxs");
  // An overlap of 10000 rows is cut to 4096 for the importer and is not refused.
  auto result = convert_to_oxs(src, dst, 10'000, "Anchor");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, dst);
  // Conversion takes the importer's chart-only route, so the double answers with pdf->chart and
  // not with pdf->full.
  EXPECT_EQ(pdf->last_route, "import_pdf_chart");
  EXPECT_EQ(pdf->last_options.overlap_rows, 4096u);
  EXPECT_EQ(pdf->last_options.brand, "Anchor");
  const Chart written = read_chart(dst);
  EXPECT_EQ(written.fullstitches.stitch.size(), 1u);
  EXPECT_EQ(written.velmorin_project->velmorin_source_path, src);

  // An empty OXS chart is written too: undo snapshots are restored this way.
  const std::string snapshot = dir.file("snapshot.oxs");
  write_chart(snapshot, apitest::blank_chart(5, 4));
  ASSERT_TRUE(convert_to_oxs(snapshot, dst, 0, "DMC").ok());
  EXPECT_TRUE(read_chart(dst).fullstitches.stitch.empty());
}

// A chart without stitches is refused from a PDF or picture but accepted from OXS, where it may be
// a real state of the user's work. The texts name no path, unlike those of import_chart_auto.
TEST_F(ConvertToOxs, RefusesAPdfOrPictureThatHoldsNoChart) {
  pdf->chart = apitest::blank_chart(5, 4);
  image->chart = apitest::blank_chart(0, 0);
  const std::string dst = dir.file("rose.oxs");
  write_bytes(dst, "earlier chart");
  auto from_pdf = convert_to_oxs(source("rose.pdf"), dst, 0, "DMC");
  ASSERT_FALSE(from_pdf.ok());
  EXPECT_EQ(from_pdf.error(), "[no_chart_found] parsing PDF: no chart was found (5 x 4 cells without a full stitch)");
  auto from_picture = convert_to_oxs(source("rose.png"), dst, 0, "DMC");
  ASSERT_FALSE(from_picture.ok());
  EXPECT_EQ(from_picture.error(), "[no_chart_found] parsing image: no chart was found (no chart grid)");
  EXPECT_EQ(read_bytes(dst), "earlier chart");
}

TEST_F(ConvertToOxs, KeepsTheRecordedSourceOfAnOxsChart) {
  Chart chart = stitched_chart();
  chart.velmorin_project.emplace();
  chart.velmorin_project->velmorin_source_path = "/patterns/original.pdf";
  const std::string src = dir.file("snapshot.oxs");
  write_chart(src, chart);
  const std::string dst = dir.file("rose.oxs");
  ASSERT_TRUE(convert_to_oxs(src, dst, 0, "DMC").ok());
  // The whole chart must come back equal. The recorded source therefore stays
  // "/patterns/original.pdf" and does not become the snapshot's path.
  EXPECT_EQ(read_chart(dst), chart);
}

TEST_F(ConvertToOxs, PassesLoaderErrorsAndRefusesItsOwnSource) {
  const std::string txt = source("notes.txt");
  auto unsupported = convert_to_oxs(txt, dir.file("a.oxs"), 0, "DMC");
  ASSERT_FALSE(unsupported.ok());
  // The expected text comes from the loader's own function, so this test asks only that the error
  // is passed on unchanged.
  EXPECT_EQ(unsupported.error(), unsupported_extension_error("txt"));

  const std::string oxs = dir.file("rose.oxs");
  write_chart(oxs, stitched_chart());
  const std::string before = read_bytes(oxs);
  auto onto_itself = convert_to_oxs(oxs, oxs, 0, "DMC");
  ASSERT_FALSE(onto_itself.ok());
  EXPECT_EQ(onto_itself.error().rfind("[bad_option] target " + oxs, 0), 0u) << onto_itself.error();
  EXPECT_EQ(read_bytes(oxs), before);
}

class ChartBytesToOxs : public apitest::WithImportDoubles {};

// The first rows carry several faults at once, and the text shows which check comes first: the
// length, then the columns, then the rows, then the brand. In the third row 8192 columns pass, so
// the cap itself is allowed.
TEST_F(ChartBytesToOxs, RefusesBadArgumentsInOrder) {
  struct Case {
    std::size_t length;
    std::string extension;
    std::optional<std::uint32_t> cols;
    std::optional<std::uint32_t> rows;
    std::string brand;
    std::string expected;
  };
  const Case cases[] = {
      {52'428'801, "pdf", 9000, 9000, "nope",
       "[too_large] input is 52428801 bytes (> 52428800 byte cap); refusing to parse"},
      {10, "png", 9000, 9000, "nope", "[bad_option] expected_cols 9000 exceeds the 8192-cell cap"},
      {10, "png", 8192, 8193, "nope", "[bad_option] expected_rows 8193 exceeds the 8192-cell cap"},
      {10, "png", std::nullopt, std::nullopt, "nope",
       "unknown thread brand 'nope'; call list_thread_brands() for valid names"},
      {10, ".pdf", std::nullopt, std::nullopt, "DMC",
       "[unsupported_format] unsupported extension '..pdf'; expected .oxs / .pdf / " + kPictureExtensions},
  };
  for (const Case& c : cases) {
    const std::string bytes(c.length, 'x');
    auto result = chart_bytes_to_oxs(bytes, c.extension, 0, c.brand, c.cols, c.rows);
    ASSERT_FALSE(result.ok()) << c.expected;
    EXPECT_EQ(result.error(), c.expected);
  }
  EXPECT_EQ(pdf->import_calls, 0);
}

// The extension may be in capitals, the brand is trimmed, and the overlap is cut from 10000 to
// 4096. A hint that was not given must arrive as unset, not as 0.
TEST_F(ChartBytesToOxs, HandsPdfBytesToTheImporterWithTheirHints) {
  auto result = chart_bytes_to_oxs("%PDF-bytes", "PDF", 10'000, " anchor", 1, std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(pdf->last_route, "import_pdf");
  EXPECT_EQ(pdf->last_bytes, "%PDF-bytes");
  EXPECT_EQ(pdf->last_options.brand, "anchor");
  EXPECT_EQ(pdf->last_options.overlap_rows, 4096u);
  EXPECT_EQ(pdf->last_options.expected_cols, std::optional<std::uint32_t>(1));
  EXPECT_FALSE(pdf->last_options.expected_rows.has_value());
  ASSERT_TRUE(result->report.has_value());
  EXPECT_EQ(result->report->confidence, std::optional<float>(0.75f));

  auto parsed = parse_oxs(result->oxs);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(*parsed, pdf->full.chart);
  // Bytes come without a path, so no source may be recorded in the chart.
  EXPECT_FALSE(parsed->velmorin_project.has_value());
}

TEST_F(ChartBytesToOxs, ReserialisesOxsBytesWithoutReport) {
  auto text = write_oxs_string(stitched_chart());
  ASSERT_TRUE(text.ok());
  auto result = chart_bytes_to_oxs(*text, "oxs", 0, "DMC", std::nullopt, std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  // Parsing and writing again must give the same text byte for byte, so the writer's output has to
  // depend on the chart alone.
  EXPECT_EQ(result->oxs, *text);
  EXPECT_FALSE(result->report.has_value());
}

// There is no file to name, so the text goes straight from the kind to the importer's message,
// without the "parsing ..." part.
TEST_F(ChartBytesToOxs, FormatsImporterErrorsWithoutContext) {
  pdf->error = PdfImportError::reader("no header");
  image->error = ImageImportError::image_too_large(90'000'000);
  auto from_pdf = chart_bytes_to_oxs("junk", "pdf", 0, "DMC", std::nullopt, std::nullopt);
  ASSERT_FALSE(from_pdf.ok());
  EXPECT_EQ(from_pdf.error(), "[not_a_pdf] PDF parsing failed: no header");
  auto from_image = chart_bytes_to_oxs("junk", "JPG", 0, "DMC", std::nullopt, std::nullopt);
  ASSERT_FALSE(from_image.ok());
  EXPECT_EQ(from_image.error(), "[too_large] image too large: 90000000 px exceeds budget");
}

TEST(ImportWithoutImporters, AnswersThatImageImportIsNotBuiltYet) {
  apitest::ScratchDir dir;
  const std::string png_src = dir.file("rose.png");
  write_bytes(png_src, "PNG");
  auto from_file = import_chart_auto(png_src, dir.file("a.oxs"), "DMC");
  ASSERT_FALSE(from_file.ok());
  EXPECT_EQ(from_file.error(), "[unsupported_feature] parsing image " + png_src +
                                   ": unsupported image feature: image import is not built yet");
  auto from_png = chart_bytes_to_oxs("PNG", "png", 0, "DMC", std::nullopt, std::nullopt);
  ASSERT_FALSE(from_png.ok());
  EXPECT_EQ(from_png.error(), "[unsupported_feature] unsupported image feature: image import is not built yet");
  EXPECT_FALSE(exists(dir.file("a.oxs")));
}

// Only the path text counts, as the test makes none of these files. An OXS source leaves the chart
// untouched, while another one creates the project record if needed and changes nothing in it but
// the path, so the status "wip" survives.
TEST(RecordSourcePath, SetsTheSourceUnlessItIsOxs) {
  Chart chart = stitched_chart();
  record_source_path(chart, "/in/rose.OXS");
  EXPECT_FALSE(chart.velmorin_project.has_value());
  record_source_path(chart, "/in/rose.pdf");
  ASSERT_TRUE(chart.velmorin_project.has_value());
  EXPECT_EQ(chart.velmorin_project->velmorin_source_path, "/in/rose.pdf");
  EXPECT_FALSE(chart.velmorin_project->velmorin_status.has_value());
  chart.velmorin_project->velmorin_status = "wip";
  record_source_path(chart, "rose.png");
  EXPECT_EQ(chart.velmorin_project->velmorin_source_path, "rose.png");
  EXPECT_EQ(chart.velmorin_project->velmorin_status, "wip");
}

}  // namespace
}  // namespace velmorin
