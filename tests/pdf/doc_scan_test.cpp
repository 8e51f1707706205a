// The raw pre-scan: offset repeats in classic tables and cross-reference
// streams, the element count with object streams, the encrypted-trailer
// question, raw stream decoding, malformed input and the deadline.

#include "engine/pdf/document/doc_scan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/pdf_fixtures.h"

namespace velmorin {
namespace {

// Stands for "no limit" in the tests that are after something else.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The order is elements, object stream bytes, offset repeats. Each defaults to unlimited, so a
// test caps just the quantity it checks and a failure cannot come from another one.
PrescanLimits limits(std::uint64_t elements = kMax, std::uint64_t object_stream = kMax, std::uint64_t repeats = kMax) {
  return {elements, object_stream, repeats};
}

// The error text of a pre-scan, or "ok".
std::string prescan(std::string_view bytes, const PrescanLimits& l) {
  auto result = prescan_document(bytes, l, std::nullopt);
  return result.ok() ? "ok" : result.error().to_string();
}

// One row for the widths [1 2 1]: the type, the offset in two bytes with the high one first, and a
// zero last field. Offset 77 of type 1 becomes 01 00 4D 00. Offsets above 65535 do not fit and
// would lose their upper bits.
std::string big_endian_row(unsigned type, std::uint32_t offset) {
  return std::string{static_cast<char>(type), static_cast<char>(offset >> 8), static_cast<char>(offset & 0xff), '\0'};
}

// A cross-reference stream object with widths `w` over `rows`.
std::string xref_stream(std::string_view extra_entries, std::string_view rows, bool flate = false,
                        std::string_view w = "[1 2 1]") {
  // Length is taken after compression, since it describes the bytes as they stand in the file. The
  // line break before endstream is not part of it.
  const std::string data = flate ? test_support::deflate_bytes(rows) : std::string(rows);
  return "9 0 obj\n<< /Type /XRef /W " + std::string(w) + " " + std::string(extra_entries) +
         (flate ? " /Filter /FlateDecode" : "") + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream\nendobj\n";
}

// Of the four entries in a table only the second counts: the others are free or have offset zero.
// So 64 tables give exactly 64 repeats, and one more table gives 65.
TEST(PrescanXrefTables, CountsInUseOffsetsAcrossTables) {
  // Each table lists offset 1234 in use, plus entries that never count.
  const std::string table =
      "xref\n0 4\n0000000000 65535 f \n0000001234 00000 n \n0000000000 00000 n \n"
      "0000001234 00000 f \n";
  std::string sixty_four = "%PDF-1.4\n";
  for (int i = 0; i < 64; ++i) sixty_four += table;
  EXPECT_EQ(prescan(sixty_four, limits(kMax, kMax, 64)), "ok");
  EXPECT_EQ(prescan(sixty_four + table, limits(kMax, kMax, 64)),
            "PDF too complex: xref_offset_repeats = 65 exceeds limit 64");

  // Entries read as tokens, across subsections.
  EXPECT_EQ(prescan("xref 0 1 7 0 n 5 2 7 0 n\r\n7 0 n", limits(kMax, kMax, 2)),
            "PDF too complex: xref_offset_repeats = 3 exceeds limit 2");
  // "startxref" is no table, and a broken table only ends early.
  EXPECT_EQ(prescan("startxref 7 0 n 7 0 n 7 0 n", limits(kMax, kMax, 0)), "ok");
  // The x breaks the second entry and ends the table there. Had the scan gone on to the third, the
  // count would be 2 and exceed the limit of 1.
  EXPECT_EQ(prescan("xref 0 3 7 0 n 7 x n 7 0 n", limits(kMax, kMax, 1)), "ok");
}

// The rows repeat offset 77, so the limit of each case shows how many rows were read. An Index of
// [5 2 20 1] stands for 2 + 1 rows and takes precedence over Size. Rows of type two or with offset
// zero add nothing. With /XRef named twice in one dictionary, its single row is counted twice.
TEST(PrescanXrefStreams, CountsTypeOneEntriesWithTheSameTable) {
  const std::string three = big_endian_row(1, 77) + big_endian_row(1, 77) + big_endian_row(1, 77);
  struct Case {
    const char* name;
    std::string file;
    std::uint64_t repeats;
    const char* expected;
  };
  const Case cases[] = {
      {"SizeAtLimit", xref_stream("/Size 3", three), 3, "ok"},
      {"SizeOnePast", xref_stream("/Size 3", three), 2, "PDF too complex: xref_offset_repeats = 3 exceeds limit 2"},
      {"IndexPairsBackToBack", xref_stream("/Size 40 /Index [5 2 20 1]", three), 2,
       "PDF too complex: xref_offset_repeats = 3 exceeds limit 2"},
      {"ShortDataStopsAtLastWholeEntry", xref_stream("/Size 9", three + "\x01\x00"), 3, "ok"},
      {"TypeTwoAndZeroOffsetsSkipped",
       xref_stream("/Size 3", big_endian_row(2, 77) + big_endian_row(1, 0) + big_endian_row(1, 77)), 0,
       "PDF too complex: xref_offset_repeats = 1 exceeds limit 0"},
      {"Flate", xref_stream("/Size 3", three, true), 2, "PDF too complex: xref_offset_repeats = 3 exceeds limit 2"},
      {"WidthSumOverflowSkipped", xref_stream("/Size 3", three, false, "[1 9223372036854775807 9223372036854775807]"),
       0, "ok"},
      {"HugeLengthNotBelieved",
       "9 0 obj << /Type /XRef /W [1 2 1] /Size 3 /Length 18446744073709551615 >>\nstream\n" + three +
           "endstream\nendobj\n",
       2, "PDF too complex: xref_offset_repeats = 3 exceeds limit 2"},
      {"EachOccurrenceCounts", xref_stream("/Size 1 /Note /XRef", big_endian_row(1, 77)), 1,
       "PDF too complex: xref_offset_repeats = 2 exceeds limit 1"},
      {"NoDictionaryBefore", "/XRef /W [1 2 1] stream\n" + three, 0, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(prescan(c.file, limits(kMax, kMax, c.repeats)), c.expected) << c.name;
}

// The 2000 rows decode to 8000 bytes, beyond the cap of 1000. Reading them would exceed the repeat
// limit of 1 at once, so "ok" shows that the stream was left out.
TEST(PrescanXrefStreams, OversizedStreamIsSkippedNotFailed) {
  std::string rows;
  for (int i = 0; i < 2000; ++i) rows += big_endian_row(1, 77);
  EXPECT_EQ(prescan(xref_stream("/Size 2000", rows, true), limits(kMax, 1000, 1)), "ok");
}

// A container counts as one value of the container around it, and keys do not count. In the first
// case the array, its three numbers, the inner dictionary and its 4 make 6.
TEST(PrescanElements, CountsValuesHeldByContainers) {
  struct Case {
    const char* name;
    std::string file;
    std::uint64_t counted;
  };
  const Case cases[] = {
      {"ArrayAndInnerDictionary", "1 0 obj << /A [1 2 3] /B << /C 4 >> >> endobj", 6},
      {"ReferenceIsOneValue", "1 0 obj << /A 12 0 R >> endobj", 1},
      {"NamesInValuePosition", "<< /Type /Page /Kids [/A /B] >>", 4},
      {"StringsAndKeywords", "<< /T (a (nested) b\\) c) /H <414243> /X true /Y null >>", 4},
      // "12" alone is the value; "0" and "R" then stand where a key belongs.
      {"CommentBreaksReference", "<< /A 12 %c\n0 R >>", 1},
      {"TopLevelNotCounted", "1 0 obj 5 endobj trailer xref 0 1", 0},
  };
  // Each count is pinned from both sides: the file passes with exactly that limit and fails with
  // one less, naming the full count.
  for (const auto& c : cases) {
    EXPECT_EQ(prescan(c.file, limits(c.counted)), "ok") << c.name;
    // Zero has no smaller limit; subtracting one from the unsigned value would wrap round to the
    // largest.
    if (c.counted > 0) {
      EXPECT_EQ(prescan(c.file, limits(c.counted - 1)),
                "PDF too complex: document_elements = " + std::to_string(c.counted) + " exceeds limit " +
                    std::to_string(c.counted - 1))
          << c.name;
    }
  }
  EXPECT_EQ(prescan("<< /A 1 >>", limits(0)), "PDF too complex: document_elements = 1 exceeds limit 0");
}

TEST(PrescanElements, StreamDataIsSkippedByLengthOrEndstream) {
  // The data contains both the word that ends a stream and an array of eight numbers, so the count
  // reveals where the scan took the stream to end.
  const std::string data = "abc endstream [1 2 3 4 5 6 7 8] xyz";
  const std::string direct =
      "1 0 obj << /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
  // With a direct Length the data is passed over whole, and the Length value itself is the only
  // element.
  EXPECT_EQ(prescan(direct, limits(1)), "ok");
  // An indirect Length ends the data at the first "endstream": the array
  // after it is scanned as content.
  const std::string indirect = "1 0 obj << /Length 5 0 R >>\nstream\n" + data + "\nendstream\nendobj\n";
  // The Length reference is one element and the eight numbers follow. The array itself stands at
  // top level and is not counted, which makes 9.
  EXPECT_EQ(prescan(indirect, limits(9)), "ok");
  EXPECT_EQ(prescan(indirect, limits(8)), "PDF too complex: document_elements = 9 exceeds limit 8");
  // A length past the end of the file (or one that would overflow) is not
  // believed.
  const std::string huge = "1 0 obj << /Length 18446744073709551615 >>\nstream\n" + data + "\nendstream\nendobj\n";
  // Again 1 + 8: the oversized number still counts as a value, although it is not used as a
  // length.
  EXPECT_EQ(prescan(huge, limits(8)), "PDF too complex: document_elements = 9 exceeds limit 8");
}

TEST(PrescanElements, ObjectStreamsAreCountedAndCapped) {
  const std::string objects = "<< /A [1 2] >> << /B 3 >>";
  const std::string packed = test_support::deflate_bytes(objects);
  const std::string file = "5 0 obj << /Type /ObjStm /N 2 /First 0 /Filter /FlateDecode /Length " +
                           std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream\nendobj\n";
  // Outer dictionary: Type, N, First, Filter, Length = 5; inside: 3 + 1.
  EXPECT_EQ(prescan(file, limits(9)), "ok");
  EXPECT_EQ(prescan(file, limits(8)), "PDF too complex: document_elements = 9 exceeds limit 8");
  // The cap applies to the decoded bytes, not the packed ones: 25 bytes pass a cap of 25 and fail
  // a cap of 24.
  EXPECT_EQ(prescan(file, limits(kMax, objects.size())), "ok");
  EXPECT_EQ(prescan(file, limits(kMax, objects.size() - 1)),
            "PDF too complex: object_stream_bytes = " + std::to_string(objects.size()) + " exceeds limit " +
                std::to_string(objects.size() - 1));
  // Undecodable object streams are ignored.
  EXPECT_EQ(prescan("5 0 obj << /Type /ObjStm /Filter /FlateDecode /Length 4 >>\nstream\njunk\nendstream\nendobj\n"
                    "   ",
                    limits(kMax, 1)),
            "ok");
}

TEST(PrescanElements, ObjectStreamBombFailsButTheSameDataAsXrefStreamIsSkipped) {
  // Four MiB of blanks, which deflate to a small fraction of that size, so the file is small and
  // only its decoded form is large.
  const std::string bomb = test_support::deflate_bytes(std::string(4 << 20, ' '));
  const std::string objstm = "5 0 obj << /Type /ObjStm /N 1 /First 0 /Filter /FlateDecode /Length " +
                             std::to_string(bomb.size()) + " >>\nstream\n" + bomb + "\nendstream\nendobj\n";
  // The reported size is the limit plus one, not the full 4194304 bytes.
  EXPECT_EQ(prescan(objstm, limits(kMax, 1 << 20)),
            "PDF too complex: object_stream_bytes = 1048577 exceeds limit 1048576");
  const std::string xref = "9 0 obj << /Type /XRef /W [1 2 1] /Size 1 /Filter /FlateDecode /Length " +
                           std::to_string(bomb.size()) + " >>\nstream\n" + bomb + "\nendstream\nendobj\n";
  // The same data under the same cap is no error here: an oversized cross-reference stream is
  // passed over, whereas an oversized object stream fails the whole scan.
  EXPECT_EQ(prescan(xref, limits(kMax, 1 << 20)), "ok");
}

// Covers containers and strings that never close, closers without an opener, keywords with nothing
// after them and a number too long for 64 bits. The limits are small but not reached, so "ok"
// means the broken syntax itself raised no error.
TEST(Prescan, MalformedInputIsNeverAFailure) {
  const std::string cases[] = {
      "",
      "%PDF-",
      "<<<<<<",
      "(((unterminated",
      "<< /A [1 2",
      "stream",
      "xref",
      "/XRef <<",
      "<< /W [1 -",
      "[ ] ] >> >>",
      "obj stream\r\n",
      "%% comment only",
      "startxref 99999999999999999999999 %%EOF",
  };
  for (const auto& c : cases) EXPECT_EQ(prescan(c, limits(1000, 1000, 1)), "ok") << c;
}

TEST(Prescan, ChecksTheDeadline) {
  const std::string file = test_support::write_pattern_like_pdf(2, 10, true);
  // Set to the present moment, so the deadline has been reached by the time the scan looks at the
  // clock.
  const ImportDeadline passed = std::chrono::steady_clock::now();
  auto result = prescan_document(file, limits(), passed);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().to_string(), "parse exceeded time budget");
  // The same file passes without a deadline, so the failure above came from the time alone.
  EXPECT_TRUE(prescan_document(file, limits(), std::nullopt).ok());
}

// Guards the default limits against being set so low that ordinary documents fail, with object
// streams and without.
TEST(Prescan, PassesDocumentsWrittenByQpdfWithDefaultLimits) {
  const auto defaults = prescan_limits_from_options(default_pdf_import_options());
  for (bool object_streams : {false, true}) {
    EXPECT_TRUE(prescan_document(test_support::write_pattern_like_pdf(3, 50, object_streams), defaults, std::nullopt).ok());
  }
}

TEST(TrailerHasEncrypt, FindsTheKeyOfTheLastTrailer) {
  // The junk is put in front of the finished file, so offsets written in it do not include the
  // junk. The case with 300 bytes of it needs a reader that allows for this shift.
  auto classic = [](std::string_view trailer_entries, std::string junk = "") {
    return junk + test_support::minimal_raw_pdf().finish(trailer_entries);
  };
  struct Case {
    const char* name;
    std::string file;
    bool expected;
  };
  test_support::PdfFixture encrypted;
  encrypted.encryption = test_support::FixtureEncryption::Aes256R6;
  test_support::PdfFixture encrypted_streams = encrypted;
  encrypted_streams.object_streams = true;
  std::string no_eof = classic("/Encrypt 9 0 R");
  // The replacement is as long as the marker, so nothing else in the file moves and only the
  // marker is missing.
  no_eof.replace(no_eof.rfind("%%EOF"), 5, "%%EOX");
  std::string far_eof = classic("/Encrypt 9 0 R");
  // Pushes the end marker more than 600 bytes away from the end of the file. The trailer still has
  // its Encrypt entry, but the expected answer is false.
  far_eof += std::string(600, ' ');
  // In the escaped name #79 stands for y, so it is the same key. The string (x>>) must be read as
  // a string, or its brackets would close the dictionary before Encrypt is reached.
  const Case cases[] = {
      {"Classic", classic("/Encrypt 9 0 R"), true},
      {"ClassicWithout", classic("/Info 3 0 R"), false},
      {"HashEscape", classic("/Encr#79pt 9 0 R"), true},
      {"AfterOtherValues", classic("/ID [<ab> <cd>] /Info << /T (x>>) >> /Encrypt 9 0 R"), true},
      {"JunkBeforeHeader", classic("/Encrypt 9 0 R", std::string(300, 'j')), true},
      {"NoEofMarker", no_eof, false},
      {"EofTooFarBack", far_eof, false},
      {"WrittenR6", test_support::write_pdf(encrypted), true},
      {"WrittenR6XrefStream", test_support::write_pdf(encrypted_streams), true},
      {"WrittenPlain", test_support::write_pdf({}), false},
      {"NotAPdf", "hello", false},
      {"OffsetPastTheEnd", "%PDF-1.4\n" + std::string(30, ' ') + "startxref\n18446744073709551615\n%%EOF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(trailer_has_encrypt(c.file), c.expected) << c.name;
}

TEST(DecodeRawStream, RebuildsFilterAndIntegerParameters) {
  // The first byte of each row is the Up filter, which adds the row above. 01 02 stays as it is
  // over an imagined zero row; the second row 01 01 becomes 02 03.
  std::string rows = "\x02\x01\x02\x02\x01\x01";  // PNG Up rows of two bytes
  // Bogus has no integer after it, yet Predictor, which follows directly, must still be picked up:
  // without it the filter bytes would remain in the output.
  auto decoded = decode_raw_stream("<< /Filter [/FlateDecode] /DecodeParms << /Columns 2 /Bogus /Predictor 12 >> >>",
                                   test_support::deflate_bytes(rows), 100);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), std::string("\x01\x02\x02\x03", 4));

  // The cap is inclusive and holds without any filter as well: three bytes pass a cap of 3 and
  // exceed a cap of 2.
  auto plain = decode_raw_stream("<< /Length 3 >>", "abc", 3);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(std::string(plain->begin(), plain->end()), "abc");
  auto over = decode_raw_stream("<< /Length 3 >>", "abc", 2);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), StreamDecodeFailure::CapExceeded);
  // An unknown filter is reported as Failed, which callers can tell apart from data that is merely
  // too large.
  auto unknown = decode_raw_stream("<< /Filter /NoSuchDecode >>", "abc", 10);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), StreamDecodeFailure::Failed);
  // An indirect Filter gives no filter at all.
  auto indirect = decode_raw_stream("<< /Filter 5 0 R >>", "abc", 10);
  ASSERT_TRUE(indirect.ok());
}

}  // namespace
}  // namespace velmorin
