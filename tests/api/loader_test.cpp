// The chart loader: routes by extension, size and count caps, error texts.

#include <sys/stat.h>
#include <unistd.h>

#include "api_test_support.h"
#include "engine/api/file_access.h"
#include "engine/api/loader.h"
#include "import_fixtures.h"

namespace velmorin {
namespace {

using namespace apitest;

// Checks the chart loader from its parts upwards: the extension rule, the capped file read, then
// load_chart, load_chart_with_user_grid and load_chart_bytes. The fixture's doubles give a 3 x 2
// chart for a PDF and a 4 x 4 chart for a picture, and they note route, options and bytes, so a
// test can see which way a file went. Many cases carry more than one fault, because the order of
// the checks decides which text the user gets. Call counts tell a refusal before the importer, or
// an answer from the cache, from a real import.
const std::string kImageList = ".png / .jpg / .jpeg / .webp / .gif / .bmp / .tif / .tiff";

// The corners are a fixed square, since the tests vary only the counts. Counts above the caps must
// pass through here unchanged, because the loader is the one to refuse them.
UserGrid grid_of(std::uint32_t cols, std::uint32_t rows) {
  return user_grid_from_corners({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, cols, rows);
}

TEST(PathExtension, FollowsTheFinalNameRule) {
  struct Case {
    const char* path;
    const char* ext;
  };
  // Only the last dot of the last name counts, and a leading dot starts a name, not an extension.
  // A slash at the end is ignored, while a dot in a folder's name has no effect. An extension that
  // is not valid UTF-8 counts as none.
  const Case cases[] = {
      {"rose.oxs", "oxs"},           {"ROSE.OXS", "oxs"},        {"dir/rose.Pdf", "pdf"},
      {".oxs", ""},                  {"dir/.oxs", ""},           {"rose", ""},
      {"dir.v2/rose", ""},           {"chart.oxs.bak", "bak"},   {"rose.", ""},
      {"dir/..", ""},                {"rose.oxs/", "oxs"},       {"rose.\xff\xfe", ""},
      {"", ""},                      {"a.b.TIFF", "tiff"},
  };
  for (const Case& c : cases) EXPECT_EQ(path_extension_lower(c.path), c.ext) << c.path;
}

// The cap is inclusive: 11 bytes pass a cap of 11 and fail one of 10. The failure carries the
// size, so that the caller can name it in the message.
TEST(ReadWholeFile, StopsAtTheCapWhileReading) {
  ScratchDir dir;
  const std::string path = dir.file("eleven");
  write_bytes(path, "0123456789A");
  auto capped = read_whole_file(path, 10);
  ASSERT_FALSE(capped.ok());
  EXPECT_EQ(capped.error().kind, ReadFailure::Kind::TooLarge);
  EXPECT_EQ(capped.error().size, 11u);
  auto exact = read_whole_file(path, 11);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(*exact, "0123456789A");
  // A file whose size reads 0 but which holds more: the cap holds anyway.
  auto proc = read_whole_file("/proc/self/status", 16);
  ASSERT_FALSE(proc.ok());
  EXPECT_EQ(proc.error().kind, ReadFailure::Kind::TooLarge);
}

TEST(ReadWholeFile, ReadsEveryByteWhateverTheSize) {
  ScratchDir dir;
  // Around the 64 KiB step the read takes past the stated size.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                                 std::size_t{65537}, std::size_t{300001}}) {
    std::string bytes(size, '\0');
    // The pattern repeats every 23 letters. 65536 leaves 9 when divided by 23, so a 64 KiB block
    // that was lost, doubled or misplaced would put wrong letters at its place and fail the
    // comparison.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
    const std::string path = dir.file("size" + std::to_string(size));
    write_bytes(path, bytes);
    auto read = read_whole_file(path, std::nullopt);
    ASSERT_TRUE(read.ok()) << size;
    EXPECT_EQ(*read, bytes) << size;
  }
  // A file whose size reads 0 but which holds text is read to its end.
  auto proc = read_whole_file("/proc/self/status", std::nullopt);
  ASSERT_TRUE(proc.ok());
  EXPECT_NE(proc->find("Name:"), std::string::npos);
}

TEST(ReadWholeFile, RefusesPipesWithoutBlocking) {
  ScratchDir dir;
  const std::string fifo = dir.file("pipe.oxs");
  // Opening a pipe for reading normally waits until someone opens it for writing, and here nobody
  // does. A read without its own guard would hang the test. Mode 0600 rules out missing permission
  // as the reason for the refusal.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto read = read_whole_file(fifo, std::nullopt);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, "not a regular file");
}

class LoaderTest : public apitest::WithFakeImporters {};

TEST_F(LoaderTest, RoutesByExtension) {
  // The size 5 x 6 differs from the charts of both doubles, so an equal result can only come from
  // the file itself.
  Chart oxs = blank_chart(5, 6);
  oxs.fullstitches.stitch = {full(1, 1, 1)};
  struct Case {
    const char* name;
    const char* expect_route;  // "oxs", "pdf:<route>", "image:<route>"
  };
  const Case cases[] = {
      {"rose.oxs", "oxs"},           {"ROSE.OXS", "oxs"},
      {"rose.Pdf", "pdf:import_pdf_chart"},     {"rose.png", "image:adopt_grid_on_pixels"},
      {"rose.JPEG", "image:adopt_grid_on_pixels"}, {"rose.tif", "image:adopt_grid_on_pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    if (std::string(c.expect_route) == "oxs") {
      write_chart(path, oxs);
    } else {
      // The content fits no format, so only the name can have chosen the route.
      write_bytes(path, "not really a PDF or an image");
    }
    auto chart = load_chart({.path = path, .brand = "DMC"});
    ASSERT_TRUE(chart.ok()) << chart.error();
    const std::string route = c.expect_route;
    if (route == "oxs") {
      EXPECT_EQ(*chart, oxs);
    } else if (route.starts_with("pdf:")) {
      // substr(4) drops "pdf:" and substr(6) below drops "image:", which leaves the route name as
      // the double notes it.
      EXPECT_EQ(pdf->last_route, route.substr(4));
      EXPECT_EQ(*chart, pdf->chart);
    } else {
      EXPECT_EQ(image->last_route, route.substr(6));
      EXPECT_EQ(*chart, image->chart);
    }
  }
}

TEST_F(LoaderTest, RefusesBadFilesWithTheirKindTexts) {
  const std::string missing = dir.file("missing.oxs");
  // The folder and the pipe bear extensions the loader knows, so they are refused for what they
  // are and not for their names.
  const std::string folder = dir.file("folder.oxs");
  std::filesystem::create_directory(folder);
  const std::string fifo = dir.file("pipe.pdf");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string txt = dir.file("notes.txt");
  write_bytes(txt, "hello");
  const std::string noext = dir.file("README");
  write_bytes(noext, "hello");
  const std::string truncated = dir.file("truncated.oxs");
  write_bytes(truncated, "<?xml version=\"1.0\"?>\n<chart><properties chartwidth=\"3\"");
  const std::string empty = dir.file("empty.oxs");
  write_bytes(empty, "");
  const std::string latin1 = dir.file("latin1.oxs");
  // The byte e9 is followed by a quote and not by a continuation byte, so it is no valid UTF-8.
  // The text is refused as a whole before any XML error is reported.
  write_bytes(latin1, "<chart><properties charttitle=\"Ros\xe9\"/></chart>");
  const std::string dangling = dir.file("dangling.oxs");
  // The link exists but its target does not. The error must name the link, since that is the path
  // the user gave.
  ASSERT_EQ(::symlink(dir.file("gone.oxs").c_str(), dangling.c_str()), 0);

  struct Case {
    std::string path;
    std::string expected;  // whole text, or a prefix when `prefix` is set
    bool prefix;
  };
  const Case cases[] = {
      {missing, "[io_error] cannot access " + missing + ": No such file or directory", false},
      {dangling, "[io_error] cannot access " + dangling + ": No such file or directory", false},
      {folder, "[io_error] " + folder + " is not a regular file", false},
      {fifo, "[io_error] " + fifo + " is not a regular file", false},
      {txt, "[unsupported_format] unsupported extension '.txt'; expected .oxs / .pdf / " + kImageList, false},
      {noext, "[unsupported_format] unsupported extension '.'; expected .oxs / .pdf / " + kImageList, false},
      {truncated, "[not_an_oxs] parsing OXS: OXS XML error: ", true},
      {empty, "[not_an_oxs] parsing OXS: OXS XML error: ", true},
      {latin1, "[not_an_oxs] parsing OXS: I/O error: stream did not contain valid UTF-8", false},
  };
  // Where the XML parser adds its own detail, only the beginning is compared, so the test does not
  // depend on the parser's wording.
  for (const Case& c : cases) {
    auto chart = load_chart({.path = c.path, .brand = "DMC"});
    ASSERT_FALSE(chart.ok()) << c.path;
    if (c.prefix) {
      EXPECT_TRUE(chart.error().starts_with(c.expected)) << chart.error();
    } else {
      EXPECT_EQ(chart.error(), c.expected);
    }
  }
  EXPECT_EQ(pdf->import_calls, 0);
}

TEST_F(LoaderTest, RefusesUnreadableFile) {
  // Permission bits do not stop root, so the file could be read and the test would fail for no
  // fault of the loader.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = dir.file("locked.oxs");
  write_chart(path, blank_chart(2, 2));
  ::chmod(path.c_str(), 0);
  auto chart = load_chart({.path = path, .brand = "DMC"});
  ASSERT_FALSE(chart.ok());
  // A file with mode 0 can still be found and examined; only opening it fails. The error therefore
  // comes from the reading stage and bears the OXS kind, not the "cannot access" text.
  EXPECT_EQ(chart.error(), "[not_an_oxs] parsing OXS: I/O error: Permission denied");
}

TEST_F(LoaderTest, FileThatFailsWhileReadIsRefusedNotFatal) {
  // /proc/self/mem passes as a regular file but cannot be read from its start,
  // whoever the user is.
  const std::string path = dir.file("mem.oxs");
  // The link gives the file an extension, which /proc/self/mem itself does not have. The read
  // starts at address 0, where nothing is mapped, and fails.
  ASSERT_EQ(::symlink("/proc/self/mem", path.c_str()), 0);
  auto chart = load_chart({.path = path, .brand = "DMC"});
  ASSERT_FALSE(chart.ok());
  EXPECT_EQ(chart.error(), "[not_an_oxs] parsing OXS: I/O error: Input/output error");
  const std::string pdf_path = dir.file("mem.pdf");
  ASSERT_EQ(::symlink("/proc/self/mem", pdf_path.c_str()), 0);
  auto pdf_chart = load_chart({.path = pdf_path, .brand = "DMC"});
  ASSERT_FALSE(pdf_chart.ok());
  // The same read failure has another kind by format: io_error for a PDF, not_an_oxs for an OXS
  // file.
  EXPECT_EQ(pdf_chart.error(), "[io_error] parsing PDF: I/O error: Input/output error");
  EXPECT_EQ(pdf->import_calls, 0);
}

TEST_F(LoaderTest, CapsNonOxsFilesAtFiftyMebibytes) {
  const std::string exact = dir.file("exact.pdf");
  // 50 x 1024 x 1024 is 52428800, and a file of just that size is still accepted.
  make_sized_file(exact, 52'428'800);
  auto ok = load_chart({.path = exact, .brand = "DMC"});
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(pdf->last_bytes.size(), 52'428'800u);

  const std::string over = dir.file("over.pdf");
  make_sized_file(over, 52'428'801);
  auto refused = load_chart({.path = over, .brand = "DMC"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "[too_large] " + over + " is 52428801 bytes (> 52428800 byte cap); refusing to parse");
  // The count is still 1 from the file of exact size, so the larger one was refused without
  // reaching the importer.
  EXPECT_EQ(pdf->import_calls, 1);

  const std::string image_over = dir.file("over.PNG");
  make_sized_file(image_over, 52'428'801);
  auto image_refused = load_chart({.path = image_over, .brand = "DMC"});
  ASSERT_FALSE(image_refused.ok());
  EXPECT_TRUE(image_refused.error().starts_with("[too_large] " + image_over + " is 52428801 bytes"));
}

// Which message a bad file gets: size before the user-grid counts, the
// counts before the extension.
TEST_F(LoaderTest, ChecksSizeThenGridCountsThenExtension) {
  const std::string big_txt = dir.file("notes.txt");
  make_sized_file(big_txt, 52'428'801);
  const std::string big_bare = dir.file("README");
  make_sized_file(big_bare, 52'428'801);
  const std::string small_txt = dir.file("small.txt");
  write_bytes(small_txt, "hello");
  const auto too_large = [](const std::string& path) {
    return "[too_large] " + path + " is 52428801 bytes (> 52428800 byte cap); refusing to parse";
  };
  struct Case {
    std::string path;
    std::optional<UserGrid> grid;
    std::string expected;
  };
  const Case cases[] = {
      {big_txt, std::nullopt, too_large(big_txt)},
      {big_bare, std::nullopt, too_large(big_bare)},
      {big_txt, grid_of(9000, 9000), too_large(big_txt)},
      {small_txt, grid_of(10, 8193), "[bad_option] user grid rows 8193 exceeds the 8192-cell cap"},
      {small_txt, grid_of(10, 10),
       "[unsupported_format] unsupported extension '.txt'; expected .oxs / .pdf / " + kImageList},
  };
  for (const Case& c : cases) {
    auto chart = load_chart({.path = c.path, .brand = "DMC", .user_grid = c.grid});
    ASSERT_FALSE(chart.ok()) << c.path;
    EXPECT_EQ(chart.error(), c.expected);
    // Both ways of passing a grid must give the same text for the same faults, so a row with a
    // grid runs through the second call as well.
    if (c.grid) {
      auto guided = load_chart_with_user_grid(c.path, "DMC", *c.grid, 0, false);
      ASSERT_FALSE(guided.ok()) << c.path;
      EXPECT_EQ(guided.error(), c.expected);
    }
  }
}

TEST_F(LoaderTest, OxsByPathIsExemptFromTheCapButOxsBytesAreNot) {
  auto text = write_oxs_string(blank_chart(4, 4));
  ASSERT_TRUE(text.ok());
  std::string big = *text;
  // The text grows to 52428811 bytes, 11 above the cap. XML allows spaces after the closing tag of
  // the root, so the file stays a valid chart.
  big.append(52'428'801 - big.size() + 10, ' ');
  const std::string path = dir.file("BIG.OXS");
  write_bytes(path, big);
  auto by_path = load_chart({.path = path, .brand = "DMC"});
  ASSERT_TRUE(by_path.ok()) << by_path.error();
  EXPECT_EQ(by_path->properties.chartwidth, 4u);

  // The very same content is refused as bytes. Without a path the message says "input" in its
  // place.
  auto by_bytes = load_chart_bytes(big, "oxs", "DMC", 0, std::nullopt, std::nullopt);
  ASSERT_FALSE(by_bytes.ok());
  EXPECT_EQ(by_bytes.error(), "[too_large] input is " + std::to_string(big.size()) +
                                  " bytes (> 52428800 byte cap); refusing to parse");
}

TEST_F(LoaderTest, CapsUserGridCountsColumnsFirst) {
  const std::string path = dir.file("page.pdf");
  write_bytes(path, "%PDF-1.7");
  struct Case {
    std::uint32_t cols, rows;
    const char* error;  // nullptr: accepted
  };
  // 8192 is the highest count accepted. With 8193 x 9000 both counts are too high and the columns
  // are named. The largest 32-bit value must appear in full and not wrap round.
  const Case cases[] = {
      {8192, 8192, nullptr},
      {8193, 10, "[bad_option] user grid cols 8193 exceeds the 8192-cell cap"},
      {8193, 9000, "[bad_option] user grid cols 8193 exceeds the 8192-cell cap"},
      {10, 8193, "[bad_option] user grid rows 8193 exceeds the 8192-cell cap"},
      {4294967295u, 1, "[bad_option] user grid cols 4294967295 exceeds the 8192-cell cap"},
  };
  for (const Case& c : cases) {
    auto chart = load_chart({.path = path, .brand = "DMC", .user_grid = grid_of(c.cols, c.rows), .page = 2});
    if (c.error == nullptr) {
      ASSERT_TRUE(chart.ok()) << chart.error();
      // The same grid goes to two routes: load_chart asks for one page on the grid, while
      // load_chart_with_user_grid below asks for regions.
      EXPECT_EQ(pdf->last_route, "import_pdf_page_with_grid");
      EXPECT_EQ(pdf->last_page, 2u);
      EXPECT_EQ(pdf->last_options.overlap_rows, 0u);
    } else {
      ASSERT_FALSE(chart.ok());
      EXPECT_EQ(chart.error(), c.error);
    }
    auto guided = load_chart_with_user_grid(path, "DMC", grid_of(c.cols, c.rows), 2, false);
    if (c.error == nullptr) {
      EXPECT_TRUE(guided.ok());
      EXPECT_EQ(pdf->last_route, "import_pdf_regions");
    } else {
      ASSERT_FALSE(guided.ok());
      EXPECT_EQ(guided.error(), c.error);
    }
  }
}

// Pictures have a second limit on the cells as a whole. 2001 x 2000 is 4002000 and is refused,
// though each count is far below 8192; 2000 x 2000 is exactly 4000000 and passes. A PDF grid of
// 8192 x 8192 is accepted.
TEST_F(LoaderTest, RefusesImageUserGridAboveFourMillionCellsBeforeReading) {
  const std::string path = dir.file("scan.png");
  write_bytes(path, "png bytes");
  for (bool guided : {false, true}) {
    auto chart =
        guided ? load_chart_with_user_grid(path, "DMC", grid_of(2001, 2000), 0, true)
               : load_chart(
                     {.path = path, .brand = "DMC", .user_grid = grid_of(2001, 2000), .lab_user_grid_cells = true});
    ASSERT_FALSE(chart.ok());
    EXPECT_EQ(chart.error(),
              "[too_large] parsing image with user grid: user grid too large: 4002000 cells exceeds the "
              "4000000-cell cap");
  }
  // Both calls refuse before the recogniser is asked, so no work starts on a grid that is too
  // large.
  EXPECT_EQ(image->import_calls, 0);
  auto ok = load_chart({.path = path, .brand = "DMC", .user_grid = grid_of(2000, 2000), .lab_user_grid_cells = true});
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(image->last_route, "assemble_on_user_grid");
  EXPECT_TRUE(image->last_options.lab_user_grid_cells);
}

TEST_F(LoaderTest, CutsOverlapForTheImporterButKeysTheCacheUncut) {
  const std::string path = dir.file("pages.pdf");
  write_bytes(path, "%PDF");
  // The importer gets 4096 rows, but the entry is stored under the 10000 that were asked for.
  ASSERT_TRUE(load_chart({.path = path, .overlap_rows = 10'000, .brand = "DMC"}).ok());
  EXPECT_EQ(pdf->last_options.overlap_rows, 4096u);
  EXPECT_EQ(pdf->last_options.brand, "DMC");
  // The importer sees the same options as before, yet a second import takes place, because 4096
  // and 10000 are different keys. Asking for 10000 again below finds the first entry, and the
  // count stays at 2.
  ASSERT_TRUE(load_chart({.path = path, .overlap_rows = 4096, .brand = "DMC"}).ok());
  EXPECT_EQ(pdf->import_calls, 2);
  ASSERT_TRUE(load_chart({.path = path, .overlap_rows = 10'000, .brand = "DMC"}).ok());
  EXPECT_EQ(pdf->import_calls, 2);
}

TEST_F(LoaderTest, RepeatedLoadIsServedFromTheCacheWhateverTheBrandSpelling) {
  const std::string path = dir.file("cached.pdf");
  write_bytes(path, "%PDF");
  // Case and surrounding blanks must not split the cache. The last spelling begins with a wide
  // Unicode space, so trimming has to know more than the ASCII blanks.
  for (const char* brand : {"DMC", " dmc", "Dmc\t", "\u3000DMC"}) {
    auto chart = load_chart({.path = path, .brand = brand});
    ASSERT_TRUE(chart.ok()) << chart.error();
    EXPECT_EQ(*chart, pdf->chart);
  }
  EXPECT_EQ(pdf->import_calls, 1);
  // The copy handed out is the caller's own.
  auto a = load_chart({.path = path, .brand = "DMC"});
  // If the caller got the cached chart itself, this change would show up in the next load from the
  // cache.
  a->properties.charttitle = "changed";
  auto b = load_chart({.path = path, .brand = "DMC"});
  EXPECT_EQ(b->properties.charttitle, pdf->chart.properties.charttitle);
  // A failure is not stored.
  pdf->error = PdfImportError::reader("broken xref");
  // A new path is needed, since cached.pdf would be answered from its entry without meeting the
  // error. One import before and two failures here make 3; a stored failure would have given 2.
  const std::string other = dir.file("other.pdf");
  write_bytes(other, "%PDF");
  EXPECT_FALSE(load_chart({.path = other, .brand = "DMC"}).ok());
  EXPECT_FALSE(load_chart({.path = other, .brand = "DMC"}).ok());
  EXPECT_EQ(pdf->import_calls, 3);
}

TEST_F(LoaderTest, MapsImporterErrorsToKinds) {
  const std::string path = dir.file("doc.pdf");
  write_bytes(path, "%PDF");
  struct PdfCase {
    PdfImportError error;
    const char* text;
  };
  const PdfCase pdf_cases[] = {
      {PdfImportError::reader("no xref"), "[not_a_pdf] parsing PDF: PDF parsing failed: no xref"},
      {PdfImportError::extraction("no grid"), "[no_chart_found] parsing PDF: Chart extraction failed: no grid"},
      {PdfImportError::io("disk gone"), "[io_error] parsing PDF: I/O error: disk gone"},
      {PdfImportError::too_complex("glyphs", 5, 4),
       "[too_complex] parsing PDF: PDF too complex: glyphs = 5 exceeds limit 4"},
      {PdfImportError::timeout(), "[timeout] parsing PDF: parse exceeded time budget"},
  };
  for (const PdfCase& c : pdf_cases) {
    // All rows can use the same file because failures are not cached, so each load reaches the
    // double and meets the new error.
    pdf->error = c.error;
    auto chart = load_chart({.path = path, .brand = "DMC"});
    ASSERT_FALSE(chart.ok());
    EXPECT_EQ(chart.error(), c.text);
  }

  const std::string img = dir.file("scan.webp");
  write_bytes(img, "RIFF");
  struct ImageCase {
    ImageImportError error;
    const char* text;
  };
  const ImageCase image_cases[] = {
      {ImageImportError::decode("bad header"), "[not_an_image] parsing image: image decoding failed: bad header"},
      {ImageImportError::io("gone"), "[io_error] parsing image: I/O error: gone"},
      {ImageImportError::image_too_large(99), "[too_large] parsing image: image too large: 99 px exceeds budget"},
      {ImageImportError::bad_user_grid("x"), "[bad_option] parsing image: invalid user grid: x"},
      {ImageImportError::timeout(), "[timeout] parsing image: parse exceeded time budget"},
  };
  for (const ImageCase& c : image_cases) {
    image->error = c.error;
    auto chart = load_chart({.path = img, .brand = "DMC"});
    ASSERT_FALSE(chart.ok());
    EXPECT_EQ(chart.error(), c.text);
  }
}

TEST(BuiltInImporters, AnswerThatImageImportIsNotBuiltYet) {
  ScratchDir dir;
  const std::string png = dir.file("scan.png");
  write_bytes(png, "\x89PNG");
  auto b = load_chart({.path = png, .brand = "DMC"});
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(),
            "[unsupported_feature] parsing image: unsupported image feature: image import is not built yet");
}

TEST_F(LoaderTest, BytesLoaderChecksLengthCountsThenExtension) {
  auto oxs = write_oxs_string(blank_chart(7, 8));
  ASSERT_TRUE(oxs.ok());
  struct Case {
    std::string bytes;
    const char* ext;
    std::optional<std::uint32_t> cols, rows;
    std::string expected;  // empty: success
  };
  // The extension is taken as given, so ".pdf" with its dot is refused and shown as '..pdf'. The
  // UTF-8 error counts in bytes: "<chart>" fills 0 to 6, and the bad byte c3 stands at index 7.
  const Case cases[] = {
      {*oxs, "OXS", std::nullopt, std::nullopt, ""},
      {"%PDF", "Pdf", 100, 200, ""},
      {"%PDF", ".pdf", std::nullopt, std::nullopt,
       "[unsupported_format] unsupported extension '..pdf'; expected .oxs / .pdf / " + kImageList},
      {"%PDF", "pdf", 8193, 9000, "[bad_option] expected_cols 8193 exceeds the 8192-cell cap"},
      {"%PDF", "pdf", 8192, 8193, "[bad_option] expected_rows 8193 exceeds the 8192-cell cap"},
      {"<chart>\xc3\x28</chart>", "oxs", std::nullopt, std::nullopt,
       "[not_an_oxs] OXS bytes are not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 7"},
      {"<chart", "oxs", std::nullopt, std::nullopt, "[not_an_oxs] parsing OXS: OXS XML error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    auto chart = load_chart_bytes(c.bytes, c.ext, "Anchor", 5, c.cols, c.rows);
    if (c.expected.empty()) {
      ASSERT_TRUE(chart.ok()) << chart.error();
    } else {
      ASSERT_FALSE(chart.ok());
      EXPECT_TRUE(chart.error().starts_with(c.expected)) << chart.error();
    }
  }
  // Of all the rows, only the one with "Pdf" and the counts 100 and 200 gets as far as the PDF
  // importer. The options checked below are therefore those of that row.
  EXPECT_EQ(pdf->import_calls, 1);
  EXPECT_EQ(pdf->last_options.expected_cols, 100u);
  EXPECT_EQ(pdf->last_options.expected_rows, 200u);
  EXPECT_EQ(pdf->last_options.brand, "Anchor");
  auto img = load_chart_bytes("GIF89a", "gif", "Anchor", 0, std::nullopt, std::nullopt);
  ASSERT_TRUE(img.ok());
  // Bytes of a picture take a chart-only route of their own, not the adopt_grid_on_pixels route of
  // a file loaded by path.
  EXPECT_EQ(image->last_route, "import_image_bytes_chart_only");
  EXPECT_FALSE(image->last_options.lab_user_grid_cells);
}

TEST_F(LoaderTest, SidecarFontFollowsTheLastImport) {
  const std::string source_pdf = dir.file("pattern.pdf");
  const std::string source_png = dir.file("scan.png");
  write_bytes(source_pdf, "%PDF");
  write_bytes(source_png, "png");
  const std::string target = dir.file("rose.oxs");
  write_chart(target, blank_chart(2, 2));
  pdf->font = PdfEmbeddedFont{"Symbols", {1, 2, 3, 4}};
  // The font is looked up from the source on each call, so changing pdf->font between calls
  // changes what happens to the sidecar.
  write_sidecar_font(source_pdf, target);
  EXPECT_EQ(read_bytes(target + ".font.ttf"), std::string("\x01\x02\x03\x04", 4));
  write_sidecar_font(source_png, target);
  EXPECT_FALSE(std::filesystem::exists(target + ".font.ttf"));
  // The sidecar was just removed for the picture. It is written again so that the last call, for a
  // PDF that no longer has a font, finds something to remove.
  write_sidecar_font(source_pdf, target);
  pdf->font.reset();
  write_sidecar_font(source_pdf, target);
  EXPECT_FALSE(std::filesystem::exists(target + ".font.ttf"));
}

}  // namespace
}  // namespace velmorin
