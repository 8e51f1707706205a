// The PDF object reader over qpdf: opening written and hand-laid documents,
// object views, stream decoding under caps, and the capped decoders.

#include "engine/pdf/objects/pdf_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/pdf/objects/stream_filters.h"
#include "tests/support/page_content_support.h"
#include "tests/support/pdf_fixtures.h"

namespace velmorin {
namespace {

using test_support::FixtureEncryption;
using test_support::png_up_encode;
using test_support::PdfFixture;

PdfOpenOptions with_cap(std::uint64_t cap) {
  PdfOpenOptions options;
  options.stream_cap = cap;
  return options;
}

PdfOpenOptions with_deadline(std::chrono::steady_clock::time_point deadline) {
  PdfOpenOptions options;
  options.deadline = deadline;
  return options;
}

std::string text_of(const PdfBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct WrittenCase {
  const char* name;
  bool object_streams;
  FixtureEncryption encryption;
};

class WrittenDocumentTest : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(WrittenDocumentTest, OpensAndReadsPagesObjectsAndContent) {
  PdfFixture fixture;
  fixture.page_contents = {"BT /F1 12 Tf 72 700 Td (one) Tj ET", "0 0 1 rg 10 10 50 50 re f", "q Q"};
  fixture.object_streams = GetParam().object_streams;
  fixture.encryption = GetParam().encryption;
  fixture.title = "Roses";
  fixture.fonts = {"Helvetica"};
  auto opened = PdfDocument::open(test_support::write_pdf(fixture), with_cap(1 << 20));
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  const PdfDocument& doc = *opened;

  EXPECT_EQ(doc.is_encrypted(), GetParam().encryption != FixtureEncryption::None);
  ASSERT_EQ(doc.page_count(), 3u);
  const auto& page = doc.pages()[0];
  EXPECT_EQ(page.get("Type").as_name(), "Page");
  const auto box = page.get("MediaBox");
  ASSERT_EQ(box.size(), 4u);
  EXPECT_EQ(box.at(2).as_number(), 612.0);
  EXPECT_TRUE(box.at(9).is_null());
  const auto font = page.get("Resources").get("Font").get("F1");
  EXPECT_TRUE(font.id().has_value());
  EXPECT_EQ(font.get("BaseFont").as_name(), "Helvetica");
  EXPECT_EQ(doc.info().get("Title").as_string(), "Roses");

  auto content = doc.page_contents(doc.pages()[1], std::nullopt);
  ASSERT_TRUE(content.ok());
  EXPECT_EQ(text_of(*content), "0 0 1 rg 10 10 50 50 re f");

  bool any_in_object_stream = false;
  for (const auto& entry : doc.xref_entries()) {
    any_in_object_stream |= entry.kind == PdfXrefEntry::Kind::InObjectStream;
  }
  EXPECT_EQ(any_in_object_stream, GetParam().object_streams);
  EXPECT_FALSE(doc.cap_overrun());
}

INSTANTIATE_TEST_SUITE_P(Kinds, WrittenDocumentTest,
                         ::testing::Values(WrittenCase{"Plain", false, FixtureEncryption::None},
                                           WrittenCase{"ObjectStreams", true, FixtureEncryption::None},
                                           WrittenCase{"Aes128R4", false, FixtureEncryption::Aes128R4},
                                           WrittenCase{"Aes256R6", true, FixtureEncryption::Aes256R6}),
                         [](const auto& info) { return std::string(info.param.name); });

// A document reads a copy of its bytes, so the caller may change or free
// its own; one that borrows them reads the caller's bytes in place, alike.
TEST(PdfDocumentTest, CopiesItsBytesUnlessTheyAreBorrowed) {
  PdfFixture fixture;
  fixture.page_contents = {"0 0 1 rg 10 10 50 50 re f", "BT /F1 12 Tf 72 700 Td (two) Tj ET"};
  fixture.fonts = {"Helvetica"};
  const std::string written = test_support::write_pdf(fixture);
  for (const bool borrow : {false, true}) {
    std::string bytes = written;
    PdfOpenOptions options;
    options.borrow_bytes = borrow;
    auto opened = PdfDocument::open(bytes, options);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    // The objects read so far are cached; the pages' content streams are read
    // from the bytes when asked for.
    if (!borrow) std::fill(bytes.begin(), bytes.end(), '\0');
    ASSERT_EQ(opened->page_count(), 2u) << borrow;
    auto content = opened->page_contents(opened->pages()[1], std::nullopt);
    ASSERT_TRUE(content.ok()) << borrow;
    EXPECT_EQ(text_of(*content), "BT /F1 12 Tf 72 700 Td (two) Tj ET") << borrow;
  }
}

TEST(PdfDocumentTest, RefusesBytesThatAreNoPdf) {
  for (std::string_view bytes : {std::string_view(""), std::string_view("hello, this is no PDF at all")}) {
    auto opened = PdfDocument::open(bytes, {});
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, PdfReaderError::Kind::Unreadable);
    EXPECT_FALSE(opened.error().message.empty());
  }
}

TEST(PdfDocumentTest, KeepsReaderWarningsOffStandardError) {
  // Broken offsets make the reader rebuild the table, which it warns about.
  std::string bytes = test_support::minimal_raw_pdf().finish();
  bytes.replace(bytes.find("startxref\n") + 10, 1, "9");
  ::testing::internal::CaptureStderr();
  auto opened = PdfDocument::open(bytes, {});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(opened.ok());
  EXPECT_EQ(err, "");
}

TEST(PdfDocumentTest, StopsReadingOnceTheDeadlineHasPassed) {
  // A broken table makes the reader rebuild it from the whole file; with the
  // deadline already passed it reads nothing at all.
  std::string bytes = test_support::write_pattern_like_pdf(20, 50, false);
  bytes.replace(bytes.rfind("startxref"), 9, "startxrex");
  EXPECT_TRUE(PdfDocument::open(bytes, {}).ok());
  auto late = PdfDocument::open(bytes, with_deadline(std::chrono::steady_clock::now()));
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().kind, PdfReaderError::Kind::DeadlinePassed);
  auto in_time = PdfDocument::open(bytes, with_deadline(std::chrono::steady_clock::now() + std::chrono::hours(1)));
  ASSERT_TRUE(in_time.ok());
  EXPECT_EQ(in_time->page_count(), 20u);
  EXPECT_FALSE(in_time->deadline_passed());
}

TEST(PdfDocumentTest, CrossReferenceStreamBombStopsAtTheCap) {
  // The cross-reference stream inflates to 4 MiB; the reader inflates it
  // while opening, so the cap must hold there.
  const std::string bombed = test_support::xref_stream_bomb_pdf(4 << 20).bytes;
  // Whatever the reader makes of the file, the bomb never inflates past the cap.
  auto opened = PdfDocument::open(bombed, with_cap(1 << 20));
  if (opened.ok()) {
    EXPECT_TRUE(opened->cap_overrun());
  } else {
    EXPECT_EQ(opened.error().kind, PdfReaderError::Kind::CapExceeded);
  }
  // Without a cap the same stream decodes whole.
  auto uncapped = PdfDocument::open(bombed, {});
  if (uncapped.ok()) {
    EXPECT_FALSE(uncapped->cap_overrun());
  }
}

TEST(PdfDocumentTest, ObjectStreamBombStopsAtTheCap) {
  auto opened = PdfDocument::open(test_support::page_tree_in_object_stream_pdf(8 << 20), with_cap(1 << 20));
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_FALSE(opened->cap_overrun());
  (void)opened->page_count();  // resolving the page tree reads the object stream
  EXPECT_TRUE(opened->cap_overrun());
}

TEST(PdfObjectTest, DecodesStreamsUnderTheCapAndHandsOverUnknownFilters) {
  auto raw = test_support::minimal_raw_pdf();
  const std::string text(1000, 'x');
  const auto flate = raw.add_stream("/Filter /FlateDecode", test_support::deflate_bytes(text));
  const auto unknown = raw.add_stream("/Filter /JBIG2Decode", "stored");
  const auto damaged = raw.add_stream("/Filter /FlateDecode", "not flate at all");
  auto opened = PdfDocument::open(raw.finish(), with_cap(4000));
  ASSERT_TRUE(opened.ok());
  const auto stream = opened->object({flate, 0});
  ASSERT_TRUE(stream.is_stream());
  EXPECT_EQ(stream.get("Filter").as_name(), "FlateDecode");
  EXPECT_EQ(stream.stream_dictionary().get("Length").as_integer(),
            static_cast<std::int64_t>(stream.raw_bytes()->size()));

  auto at_cap = stream.decoded_bytes(1000);
  ASSERT_TRUE(at_cap.ok());
  EXPECT_EQ(text_of(*at_cap), text);
  auto past_cap = stream.decoded_bytes(999);
  ASSERT_FALSE(past_cap.ok());
  EXPECT_EQ(past_cap.error(), StreamDecodeFailure::CapExceeded);
  EXPECT_FALSE(opened->cap_overrun());
  // The document's own cap holds when the caller asks for more.
  auto small_doc = PdfDocument::open(raw.finish(), with_cap(500));
  ASSERT_TRUE(small_doc.ok());
  EXPECT_FALSE(small_doc->object({flate, 0}).decoded_bytes(std::nullopt).ok());

  auto unknown_decoded = opened->object({unknown, 0}).decoded_bytes(std::nullopt);
  ASSERT_FALSE(unknown_decoded.ok());
  EXPECT_EQ(unknown_decoded.error(), StreamDecodeFailure::Failed);
  EXPECT_EQ(text_of(*opened->object({unknown, 0}).raw_bytes()), "stored");
  auto damaged_decoded = opened->object({damaged, 0}).decoded_bytes(std::nullopt);
  ASSERT_FALSE(damaged_decoded.ok());
  EXPECT_EQ(damaged_decoded.error(), StreamDecodeFailure::Failed);

  EXPECT_TRUE(opened->object({999, 0}).is_null());
  EXPECT_FALSE(opened->object({1, 0}).decoded_bytes(std::nullopt).ok());
}

TEST(PdfDocumentTest, EachThreadDecodesUnderItsOwnDocumentsCap) {
  // One thread decodes under a small cap while another decodes the same
  // stream without one: neither cap leaks into the other thread.
  auto raw = test_support::minimal_raw_pdf();
  const std::string text(1 << 20, 'x');
  const auto stream = raw.add_stream("/Filter /FlateDecode", test_support::deflate_bytes(text));
  const std::string bytes = raw.finish();
  int capped_failures = 0;
  int uncapped_successes = 0;
  std::thread capped([&] {
    auto doc = PdfDocument::open(bytes, with_cap(1000));
    for (int i = 0; i < 20; ++i) capped_failures += doc->object({stream, 0}).decoded_size(std::nullopt).ok() ? 0 : 1;
  });
  std::thread uncapped([&] {
    auto doc = PdfDocument::open(bytes, {});
    for (int i = 0; i < 20; ++i) {
      auto size = doc->object({stream, 0}).decoded_size(std::nullopt);
      uncapped_successes += size.ok() && *size == text.size() ? 1 : 0;
    }
  });
  capped.join();
  uncapped.join();
  EXPECT_EQ(capped_failures, 20);
  EXPECT_EQ(uncapped_successes, 20);
}

// Page content whose Flate streams are inflated in one piece reads as the
// reader's own decoder reads the same streams: decode parameters that change
// nothing (predictor 1) send a stream through the reader's decoder, so each
// case is read both ways, after a plain stream (the join), whole and under
// caps at and just below the size it decodes to.
TEST(PageContentsTest, FlateStreamsReadAsTheReadersDecoderReadsThem) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += std::to_string(i) + " 10 50 50 re f BT /F1 12 Tf (x) Tj ET\n";
  const std::string whole = test_support::deflate_bytes(text);
  std::string wrong_check = whole;
  wrong_check.back() = static_cast<char>(wrong_check.back() ^ 0x5A);
  std::string damaged = whole;
  damaged[whole.size() / 2] = static_cast<char>(damaged[whole.size() / 2] ^ 0xFF);
  std::string preset_dictionary = whole;
  preset_dictionary[0] = '\x78';
  preset_dictionary[1] = '\xBB';  // the dictionary flag set, the header's check bits right
  struct Case {
    const char* name;
    std::string data;
    std::optional<std::string> decoded;  // when the case pins what it decodes to
  };
  const Case cases[] = {
      {"whole", whole, text},
      {"wrong check value", wrong_check, text},
      {"empty", test_support::deflate_bytes(""), ""},
      {"bytes after the check value", whole + "trailing bytes", std::nullopt},
      {"check value cut short", whole.substr(0, whole.size() - 2), std::nullopt},
      {"deflate data cut short", whole.substr(0, whole.size() / 2), std::nullopt},
      {"damaged deflate data", damaged, std::nullopt},
      {"preset dictionary", preset_dictionary, std::nullopt},
      {"no zlib header", "not flate at all", std::nullopt},
  };
  const std::string plain = "1 0 0 rg 0 0 10 10 re f";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::RawPdf raw;
    raw.add("<< /Type /Catalog /Pages 2 0 R >>");
    raw.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    raw.add("<< /Type /Page /Parent 2 0 R /Contents [5 0 R 6 0 R] >>");
    raw.add("<< /Type /Page /Parent 2 0 R /Contents [5 0 R 7 0 R] >>");
    raw.add(test_support::stream_object("", plain));
    raw.add(test_support::stream_object("/Filter /FlateDecode", c.data));
    raw.add(test_support::stream_object("/Filter /FlateDecode /DecodeParms << /Predictor 1 >>", c.data));
    auto document = PdfDocument::open(raw.finish(), {});
    ASSERT_TRUE(document.ok());
    const auto pages = document->pages();
    ASSERT_EQ(pages.size(), 2u);
    const auto by_reader = document->page_contents(pages[1], std::nullopt);
    ASSERT_TRUE(by_reader.ok());
    if (c.decoded) {
      EXPECT_EQ(text_of(*by_reader), plain + "\n" + *c.decoded);
    }
    for (const std::optional<std::uint64_t> cap :
         {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{by_reader->size()},
          std::optional<std::uint64_t>{by_reader->size() - 1}}) {
      const auto inflated = document->page_contents(pages[0], cap);
      const auto expected = document->page_contents(pages[1], cap);
      ASSERT_EQ(inflated.ok(), expected.ok()) << (cap ? *cap : 0);
      if (expected.ok()) {
        EXPECT_EQ(text_of(*inflated), text_of(*expected));
      } else {
        EXPECT_EQ(inflated.error(), expected.error());
      }
    }
    EXPECT_FALSE(document->cap_overrun());
  }
}

// A buffer that serves page after page holds each page's content alone,
// whichever page came before it and however that page's reading ended.
TEST(PageContentsTest, AReusedBufferHoldsEachPageAlone) {
  std::string long_text;
  for (int i = 0; i < 2000; ++i) long_text += std::to_string(i) + " 0 0 1 rg 0 0 10 10 re f\n";
  test_support::RawPdf raw;
  raw.add("<< /Type /Catalog /Pages 2 0 R >>");
  raw.add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>");
  raw.add("<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>");
  raw.add("<< /Type /Page /Parent 2 0 R /Contents [8 0 R 9 0 R] >>");
  raw.add("<< /Type /Page /Parent 2 0 R /Contents [8 0 R 10 0 R] >>");
  raw.add("<< /Type /Page /Parent 2 0 R >>");
  raw.add(test_support::stream_object("/Filter /FlateDecode", test_support::deflate_bytes(long_text)));
  raw.add(test_support::stream_object("", "q Q"));
  raw.add(test_support::stream_object("/Filter /FlateDecode", test_support::deflate_bytes("1 g")));
  raw.add(test_support::stream_object("/Filter /NoSuchDecode", "0 g"));
  auto document = PdfDocument::open(raw.finish(), {});
  ASSERT_TRUE(document.ok());
  const auto& pages = document->pages();
  ASSERT_EQ(pages.size(), 4u);
  const std::vector<std::size_t> orders[] = {{0, 1, 2, 3, 0}, {1, 0, 2, 0, 3, 1}, {0, 0, 2, 2}};
  for (const auto& order : orders) {
    PdfBytes buffer;
    for (const std::size_t page : order) {
      SCOPED_TRACE(page);
      const auto fresh = document->page_contents(pages[page], std::nullopt);
      ASSERT_TRUE(fresh.ok());
      ASSERT_TRUE(document->page_contents_into(pages[page], std::nullopt, buffer).ok());
      EXPECT_EQ(text_of(buffer), text_of(*fresh));
    }
  }
  // After a page past the cap, the next page still reads alone.
  PdfBytes buffer;
  EXPECT_FALSE(document->page_contents_into(pages[0], 100, buffer).ok());
  ASSERT_TRUE(document->page_contents_into(pages[1], std::nullopt, buffer).ok());
  EXPECT_EQ(text_of(buffer), "q Q\n1 g");
}

// Bytes that compress, but not to nothing: short runs of a slowly moving
// pattern.
std::string mixed_bytes(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>((i / 3 * 7 + i / 97) % 251));
  return out;
}

// TIFF predictor 2 with 8-bit samples: each byte minus the one `colors` left.
std::string tiff_encode(const std::string& plain, std::size_t columns, std::size_t colors) {
  std::string out = plain;
  const std::size_t row = columns * colors;
  for (std::size_t r = 0; r * row < plain.size(); ++r) {
    for (std::size_t i = row - 1; i >= colors; --i) {
      const auto at = r * row + i;
      if (at < plain.size()) out[at] = static_cast<char>(plain[at] - plain[at - colors]);
    }
  }
  return out;
}

// Inflating into a buffer kept from page to page: the room grows in steps
// judged by how the input inflated so far, which a stream whose rate changes
// on the way misjudges; every stream still inflates whole, after the bytes
// the buffer keeps, into no more room than its first guess or half as much
// again as it made, and a stream of one rate into little more than it made.
TEST(WholeInflateTest, InflatesWholeWhateverTheRateOnTheWay) {
  std::uint32_t seed = 12345;
  const auto noise = [&](std::size_t n) {
    std::string out(n, '\0');
    for (char& c : out) {
      seed = seed * 1664525u + 1013904223u;
      c = static_cast<char>(seed >> 24);
    }
    return out;
  };
  std::string text;
  while (text.size() < 1'000'000) text += "0.5 0.2 0.1 rg 54 94 10.105 10.105 re f\n";
  struct Case {
    const char* name;
    std::string plain;
    std::size_t kept;  // bytes the buffer holds already, before `start`
    std::size_t start;
    bool steady;  // one rate throughout: the room asked for comes close to the bytes made
  } cases[] = {
      {"one rate throughout", text, 0, 0, true},
      {"compressible, then noise", std::string(200'000, 'a') + noise(100'000), 0, 0, false},
      {"noise, then compressible", noise(50'000) + std::string(500'000, '0'), 0, 0, false},
      {"after an earlier page's bytes", text, 400'000, 10, true},
      {"small", "q 1 0 0 1 0 0 cm Q", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string deflated = test_support::deflate_bytes(c.plain);
    const auto* data = reinterpret_cast<const unsigned char*>(deflated.data());
    std::vector<std::uint8_t> out(c.kept, 7);
    std::size_t produced = 0;
    ASSERT_EQ(detail::inflate_whole_stream(data, deflated.size(), UINT64_MAX, out, c.start, produced),
              detail::WholeInflate::Done);
    ASSERT_EQ(produced, c.plain.size());
    EXPECT_TRUE(std::equal(c.plain.begin(), c.plain.end(), out.begin() + static_cast<std::ptrdiff_t>(c.start),
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.start),
                            [](std::uint8_t b) { return b == 7; }));
    const std::size_t first_guess = std::max<std::size_t>({16384, deflated.size() * 8, c.kept - c.start});
    EXPECT_LE(out.capacity(), c.start + std::max(first_guess, produced + produced / 2 + 16384));
    if (c.steady) {
      EXPECT_LE(out.capacity(), c.start + produced + produced / 8 + 32768);
    }
    // Room for exactly the stream inflates it; a byte less does not.
    std::vector<std::uint8_t> exact;
    ASSERT_EQ(detail::inflate_whole_stream(data, deflated.size(), c.plain.size(), exact, 0, produced),
              detail::WholeInflate::Done);
    EXPECT_EQ(produced, c.plain.size());
    if (!c.plain.empty()) {
      std::vector<std::uint8_t> short_of;
      EXPECT_EQ(detail::inflate_whole_stream(data, deflated.size(), c.plain.size() - 1, short_of, 0, produced),
                detail::WholeInflate::Declined);
    }
  }
}

TEST(DetachedDecodeTest, DecodesEachCappedFilter) {
  const std::string plain = "row one!row two!row 3..!";
  struct Case {
    const char* name;
    std::vector<std::string> filters;
    std::vector<PdfDocument::IntegerParam> parms;
    std::string data;
    std::string expected;
  };
  const Case cases[] = {
      // The LZW example with early change: "-----A---B".
      {"Lzw", {"LZWDecode"}, {}, std::string("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9), "-----A---B"},
      {"LzwShortName", {"LZW"}, {}, std::string("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9), "-----A---B"},
      {"RunLength",
       {"RunLengthDecode"},
       {},
       std::string("\x02"
                   "abc"
                   "\xFE"
                   "z"
                   "\x80"
                   "ignored",
                   13),
       "abczzz"},
      {"FlatePng",
       {"FlateDecode"},
       {{"Predictor", 12}, {"Columns", 8}},
       test_support::deflate_bytes(png_up_encode(plain, 8)),
       plain},
      {"FlateTiff",
       {"FlateDecode"},
       {{"Predictor", 2}, {"Columns", 4}, {"Colors", 2}},
       test_support::deflate_bytes(tiff_encode(plain, 4, 2)),
       plain},
      {"HexThenFlate", {"ASCIIHexDecode"}, {}, "616263>", "abc"},
      // Long enough for 10 and 11 bit codes and a cleared table.
      {"LzwWideCodes", {"LZWDecode"}, {}, test_support::lzw_bytes(mixed_bytes(40000)), mixed_bytes(40000)},
      {"NoFilter", {}, {}, "as stored", "as stored"},
  };
  for (const auto& c : cases) {
    auto decoded = PdfDocument::decode_detached(c.filters, c.parms, c.data, 1 << 16);
    ASSERT_TRUE(decoded.ok()) << c.name;
    EXPECT_EQ(text_of(*decoded), c.expected) << c.name;
    auto capped = PdfDocument::decode_detached(c.filters, c.parms, c.data, c.expected.size() - 1);
    ASSERT_FALSE(capped.ok()) << c.name;
    EXPECT_EQ(capped.error(), StreamDecodeFailure::CapExceeded) << c.name;
  }
  auto bad_code = PdfDocument::decode_detached({"LZWDecode"}, {}, std::string("\xFF\xFF\xFF", 3), 100);
  ASSERT_FALSE(bad_code.ok());
  EXPECT_EQ(bad_code.error(), StreamDecodeFailure::Failed);
  auto bad_predictor =
      PdfDocument::decode_detached({"FlateDecode"}, {{"Predictor", 7}}, test_support::deflate_bytes("x"), 100);
  EXPECT_FALSE(bad_predictor.ok());
}

TEST(DetachedDecodeTest, BombStopsAtTheCapWithoutInflatingTheRest) {
  const std::string bomb = test_support::deflate_bytes(std::string(16 << 20, '\0'));
  auto decoded = PdfDocument::decode_detached({"FlateDecode"}, {}, bomb, 1 << 20);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error(), StreamDecodeFailure::CapExceeded);
}

// Chains that end in an image codec: only the filters in front come off.
TEST(PartlyDecodedTest, UndoesTheFiltersInFrontOfTheCodec) {
  const std::string codec = "codec bytes, kept as stored";
  auto raw = test_support::minimal_raw_pdf();
  const auto parms = raw.add("<< /Predictor 12 /Columns 8 >>");
  std::string hex;
  for (const char c : codec) {
    hex += "0123456789abcdef"[static_cast<unsigned char>(c) >> 4];
    hex += "0123456789abcdef"[c & 15];
  }
  hex += '>';
  struct Case {
    const char* name;
    std::string entries;
    std::string data;
    std::size_t filters;
    std::size_t largest_stage;  // the smallest cap that lets every stage through
  };
  const std::size_t predicted = png_up_encode(codec, 8).size();
  const Case cases[] = {
      {"Ascii85", "/Filter [/ASCII85Decode /DCTDecode]", R"(@rGmh@j#6+FCfME+DYP-F<G"5+EMXCEb/b~>)", 1, codec.size()},
      {"LzwWithItsPredictor", "/Filter [/LZWDecode /JPXDecode] /DecodeParms [<< /Predictor 12 /Columns 8 >> null]",
       test_support::lzw_bytes(png_up_encode(codec, 8)), 1, predicted},
      {"FlateParmsByReference", "/Filter [/FlateDecode /DCTDecode] /DecodeParms [" + std::to_string(parms) + " 0 R null]",
       test_support::deflate_bytes(png_up_encode(codec, 8)), 1, predicted},
      // A single dictionary belongs to the codec.
      {"CodecsOwnParms", "/Filter [/FlateDecode /DCTDecode] /DecodeParms << /ColorTransform 0 >>",
       test_support::deflate_bytes(codec), 1, codec.size()},
      // One literal run of the hex digits.
      {"TwoInFront", "/Filter [/RunLengthDecode /ASCIIHexDecode /JBIG2Decode]",
       static_cast<char>(hex.size() - 1) + hex + "\x80", 2, hex.size()},
  };
  std::vector<std::uint32_t> ids;
  for (const auto& c : cases) ids.push_back(raw.add_stream(c.entries, c.data));
  auto opened = PdfDocument::open(raw.finish(), with_cap(1 << 20));
  ASSERT_TRUE(opened.ok());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto stream = opened->object({ids[i], 0});
    auto decoded = stream.partly_decoded_bytes(cases[i].filters, std::nullopt);
    ASSERT_TRUE(decoded.ok());
    const std::string& expected = codec;
    EXPECT_EQ(text_of(*decoded), expected);
    // The cap holds on what each stage gives (the LZW or Flate output before
    // its predictor, the hex digits of the run-length filter).
    EXPECT_TRUE(stream.partly_decoded_bytes(cases[i].filters, cases[i].largest_stage).ok());
    auto capped = stream.partly_decoded_bytes(cases[i].filters, cases[i].largest_stage - 1);
    ASSERT_FALSE(capped.ok());
    EXPECT_EQ(capped.error(), StreamDecodeFailure::CapExceeded);
    // Nothing undone: the stored bytes.
    EXPECT_EQ(text_of(*stream.partly_decoded_bytes(0, std::nullopt)), text_of(*stream.raw_bytes()));
  }
  EXPECT_FALSE(opened->cap_overrun());
}

TEST(PartlyDecodedTest, FailsOnBadChainsAndStopsBombsAtTheCap) {
  auto raw = test_support::minimal_raw_pdf();
  const auto a85 = raw.add_stream("/Filter [/ASCII85Decode /DCTDecode]", "ab{de~>");
  const auto unknown = raw.add_stream("/Filter [/NoSuchDecode /DCTDecode]", "stored");
  const auto not_name = raw.add_stream("/Filter [1 /DCTDecode]", "stored");
  const auto wrong_parms = raw.add_stream("/Filter [/FlateDecode /DCTDecode] /DecodeParms [<< /Predictor 7 >> null]",
                                          test_support::deflate_bytes("x"));
  // 1 MiB of zeros in 8 KiB of run-length data, and 4 MiB in a little Flate.
  std::string runs;
  for (int i = 0; i < 4096; ++i) runs += std::string("\x81\0", 2);
  const auto run_bomb = raw.add_stream("/Filter [/RunLengthDecode /DCTDecode]", runs + "\x80");
  const auto flate_bomb = raw.add_stream("/Filter [/FlateDecode /JPXDecode]",
                                         test_support::deflate_bytes(std::string(4 << 20, '\0')));
  // The document's own cap is larger than the call's: the overrun is the
  // call's alone.
  auto opened = PdfDocument::open(raw.finish(), with_cap(64 << 20));
  ASSERT_TRUE(opened.ok());
  for (const auto id : {a85, unknown, not_name, wrong_parms}) {
    SCOPED_TRACE(id);
    auto decoded = opened->object({id, 0}).partly_decoded_bytes(1, std::nullopt);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), StreamDecodeFailure::Failed);
  }
  EXPECT_FALSE(opened->object({a85, 0}).partly_decoded_bytes(3, std::nullopt).ok());  // past the chain
  for (const auto id : {run_bomb, flate_bomb}) {
    SCOPED_TRACE(id);
    auto decoded = opened->object({id, 0}).partly_decoded_bytes(1, 1 << 16);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), StreamDecodeFailure::CapExceeded);
  }
  EXPECT_TRUE(opened->object({run_bomb, 0}).partly_decoded_bytes(1, std::nullopt).ok());
  EXPECT_FALSE(opened->cap_overrun());
}

}  // namespace
}  // namespace velmorin
