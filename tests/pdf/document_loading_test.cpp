// Loading a PDF under the import's limits: file size, pre-scan, the stream
// cap (encrypted documents included), object streams past the cap, the page
// count, reader failures with their kind tokens, the deadline, and the page
// analysis seam; the dictionary lookup and the limited stream decode.

#include "engine/pdf/document/document_loading.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/api/loader.h"
#include "tests/support/pdf_fixtures.h"

namespace velmorin {
namespace {

using test_support::FixtureEncryption;
using test_support::PdfFixture;

// The largest 64-bit value, which is what the cap comes to when doubling the element limit no
// longer fits.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Folds both outcomes into one string, so a single comparison checks that a load passes or that it
// fails with exactly the expected limit and figures.
std::string load_error(std::string_view bytes, const PdfImportOptions& options, const ImportDeadline& deadline = {}) {
  auto loaded = load_pdf_with_limits(bytes, options, deadline);
  return loaded.ok() ? "ok" : loaded.error().to_string();
}

// Builds a document of the wanted page count with tiny uncompressed contents, so that the page
// count and the file size are what the limits meet.
std::string pages_pdf(std::size_t pages) {
  PdfFixture fixture;
  fixture.page_contents.assign(pages, "q Q");
  fixture.compress = false;
  return test_support::write_pdf(fixture);
}

// A page analysis double: one scan per page, numbered, or the given error.
class CountingAnalysis final : public PageAnalysis {
 public:
  std::optional<PdfImportError> error;
  int calls = 0;

  // Counts the call before it looks at the error, so failing runs are counted too. Page numbers
  // start at 1: index 2 of three scans carries number 3.
  Result<std::vector<PageScan>, PdfImportError> analyze_pdf_pages(const PdfDocument& document, const PdfBudgets&,
                                                                  std::vector<std::string>& warnings) override {
    ++calls;
    warnings.push_back("seen");
    if (error) return fail(*error);
    std::vector<PageScan> scans(document.page_count());
    for (std::size_t i = 0; i < scans.size(); ++i) scans[i].page_number = static_cast<std::uint32_t>(i + 1);
    return scans;
  }
};

TEST(LoadPdfWithLimits, FileSizeAtTheLimitPassesAndOneByteMoreFailsFirst) {
  const std::string bytes = pages_pdf(1);
  PdfImportOptions options = default_pdf_import_options();
  options.file_bytes = bytes.size();
  options.document_elements = 0;  // the pre-scan would fail, but does not run
  // The trailing space makes the file one byte larger than its limit. An element limit of 0 is set
  // as well, so seeing file_bytes in the message proves that the size is checked before the
  // pre-scan.
  EXPECT_EQ(load_error(bytes + " ", options), "PDF too complex: file_bytes = " + std::to_string(bytes.size() + 1) +
                                                  " exceeds limit " + std::to_string(bytes.size()));
  // An unset option means no limit. The element limit of 0 has to go, or the pre-scan would refuse
  // the file that is exactly at the size limit.
  options.document_elements = std::nullopt;
  EXPECT_EQ(load_error(bytes, options), "ok");
}

TEST(LoadPdfWithLimits, DefaultFileSizeLimit) {
  const auto options = default_pdf_import_options();
  // The size is all that is looked at, so the buffer is left untouched (and
  // its pages unmapped).
  const std::size_t size = 268'435'457;
  // A plain new char[] leaves the memory uninitialised; std::make_unique<char[]> would zero it and
  // so touch all 256 MiB. The size is one byte over 268435456.
  const std::unique_ptr<char[]> buffer(new char[size]);
  EXPECT_EQ(load_error(std::string_view(buffer.get(), size), options),
            "PDF too complex: file_bytes = 268435457 exceeds limit 268435456");
}

TEST(LoadPdfWithLimits, PageCountAtTheLimitPassesAndOneMoreFails) {
  const auto options = default_pdf_import_options();
  EXPECT_EQ(load_error(pages_pdf(2000), options), "ok");
  EXPECT_EQ(load_error(pages_pdf(2001), options), "PDF too complex: pages = 2001 exceeds limit 2000");
  // Lifting the page limit alone lets the same 2001 pages load, so the failure above comes from
  // that limit and nothing else.
  auto unlimited = options;
  unlimited.pages = std::nullopt;
  EXPECT_EQ(load_error(pages_pdf(2001), unlimited), "ok");
}

TEST(LoadPdfWithLimits, PrescanFailuresComeBackUnchanged) {
  auto options = default_pdf_import_options();
  options.document_elements = 3;
  // rfind with position 0 returns 0 only when the text starts with the given prefix, so whatever
  // follows the figures in the message is left open.
  EXPECT_EQ(load_error(pages_pdf(1), options).rfind("PDF too complex: document_elements = 4 exceeds limit 3", 0), 0u);
}

TEST(StreamCap, FollowsTheOptionsAndEncryption) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> stream_bytes;
    std::optional<std::uint64_t> document_elements;
    bool encrypted;
    std::optional<std::uint64_t> cap;
  };
  // A plain document is capped by stream_bytes alone. An encrypted one takes the smaller of
  // stream_bytes and twice document_elements: 2 x 1048576 = 2097152 is below 134217728, but 1000
  // is smaller still. An unset option adds no bound, and with neither set there is no cap. In the
  // last row kU64Max / 2 + 1 is 2^63, whose double does not fit in 64 bits, so the cap stays at
  // the maximum instead of wrapping to 0.
  const Case cases[] = {
      {"DefaultsPlain", 134'217'728, 1'048'576, false, 134'217'728},
      {"DefaultsEncrypted", 134'217'728, 1'048'576, true, 2'097'152},
      {"EncryptedStreamBytesSmaller", 1000, 1'048'576, true, 1000},
      {"NoStreamBytesEncrypted", std::nullopt, 1'048'576, true, 2'097'152},
      {"NoStreamBytesPlain", std::nullopt, 1'048'576, false, std::nullopt},
      {"NeitherEncrypted", std::nullopt, std::nullopt, true, std::nullopt},
      {"DoublingOverflows", std::nullopt, kU64Max / 2 + 1, true, kU64Max},
  };
  for (const auto& c : cases) {
    PdfImportOptions options = default_pdf_import_options();
    options.stream_bytes = c.stream_bytes;
    options.document_elements = c.document_elements;
    EXPECT_EQ(stream_cap_for(options, c.encrypted), c.cap) << c.name;
  }
}

TEST(LoadPdfWithLimits, OpensWrittenDocumentsWithDefaults) {
  for (auto encryption : {FixtureEncryption::None, FixtureEncryption::Aes128R4, FixtureEncryption::Aes256R6}) {
    // Object streams change how the objects are stored, not the cap: only encryption decides which
    // of the two default caps the loaded document carries.
    for (bool object_streams : {false, true}) {
      PdfFixture fixture;
      fixture.page_contents = {"BT /F1 9 Tf (a) Tj ET", "0 g 1 1 5 5 re f"};
      fixture.fonts = {"Helvetica"};
      fixture.encryption = encryption;
      fixture.object_streams = object_streams;
      auto loaded = load_pdf_with_limits(test_support::write_pdf(fixture), default_pdf_import_options());
      ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
      EXPECT_EQ(loaded->page_count(), 2u);
      EXPECT_EQ(loaded->stream_cap(), encryption == FixtureEncryption::None ? 134'217'728u : 2'097'152u);
    }
  }
}

TEST(LoadPdfWithLimits, ObjectStreamPastTheCapFailsAtOpening) {
  // An object stream holding one spare object, padded to 9 MiB.
  auto raw = test_support::minimal_raw_pdf();
  raw.add("<< /Spare true >>");
  // The leading "4 0" is the object stream's index: object 4 at offset 0 of the data behind it.
  // The spaces are white space to a parser, so the object stays valid while the decoded stream
  // grows past 9 MiB and still deflates to little.
  std::string plain = "4 0 << /Spare true >>" + std::string(9 << 20, ' ');
  test_support::RawPdf::ObjectStreamLayout layout;
  layout.object_stream_data = test_support::deflate_bytes(plain);
  layout.packed_from = 4;
  const std::string bytes = raw.finish_with_object_stream(layout);
  const auto defaults = default_pdf_import_options();
  // The pre-scan refuses it first with its own limit...
  EXPECT_EQ(load_error(bytes, defaults), "PDF too complex: object_stream_bytes = 8388609 exceeds limit 8388608");
  // ...and without that limit the check after opening names the same limit
  // with the stream cap.
  auto options = defaults;
  // Without its own limit the pre-scan lets the stream through, and the 1 MiB stream cap decides.
  // The figure reported is the cap plus one, 1048577, not the decoded size of over nine million
  // bytes.
  options.object_stream_bytes = std::nullopt;
  options.stream_bytes = 1 << 20;
  EXPECT_EQ(load_error(bytes, options), "PDF too complex: object_stream_bytes = 1048577 exceeds limit 1048576");
  // With stream_bytes unset a plain document has no cap. That the same bytes now load shows that
  // the two failures above came from the limits and not from a malformed file.
  options.stream_bytes = std::nullopt;
  options.document_elements = std::nullopt;
  EXPECT_EQ(load_error(bytes, options), "ok");
}

TEST(LoadPdfWithLimits, ObjectStreamHoldingThePageTreeFailsTheSameWay) {
  // The page tree lies in the padded object stream; the check reaches it
  // before anything reads the pages.
  auto options = default_pdf_import_options();
  // The fixture is asked for 2 MiB, which is above this 1 MiB cap but below the default
  // object_stream_bytes of 8 MiB, so the limit reported is the stream cap.
  options.stream_bytes = 1 << 20;
  EXPECT_EQ(load_error(test_support::page_tree_in_object_stream_pdf(2 << 20), options),
            "PDF too complex: object_stream_bytes = 1048577 exceeds limit 1048576");
}

TEST(LoadPdfWithLimits, EncryptedObjectStreamPastTheCapFails) {
  // Encrypted object streams are opaque to the pre-scan; the cap of twice
  // the element limit holds them after the reader decrypts them.
  PdfFixture fixture;
  fixture.encryption = FixtureEncryption::Aes256R6;
  fixture.object_streams = true;
  fixture.title = std::string(300'000, 'T');  // the Info dictionary goes into the object stream
  const std::string bytes = test_support::write_pdf(fixture);
  auto options = default_pdf_import_options();
  // The cap becomes 2 x 100000 = 200000, which the 300000-character title exceeds. Doubling the
  // element limit below raises the cap to 400000, and the same file fits.
  options.document_elements = 100'000;
  EXPECT_EQ(load_error(bytes, options), "PDF too complex: object_stream_bytes = 200001 exceeds limit 200000");
  options.document_elements = 200'000;
  EXPECT_EQ(load_error(bytes, options), "ok");
}

TEST(LoadPdfWithLimits, CrossReferenceStreamBombFailsWithTheStreamCap) {
  const auto bomb = test_support::xref_stream_bomb_pdf(4 << 20);
  const std::string& bombed = bomb.bytes;
  auto options = default_pdf_import_options();
  options.stream_bytes = 1 << 20;
  // A cross-reference stream is reported under stream_bytes, unlike the object streams above,
  // which are reported as object_stream_bytes.
  EXPECT_EQ(load_error(bombed, options), "PDF too complex: stream_bytes = 1048577 exceeds limit 1048576");
  // The whole stream at the cap passes, one byte less fails.
  const std::uint64_t inflated = bomb.inflated;
  options.stream_bytes = inflated;
  EXPECT_EQ(load_error(bombed, options), "ok");
  // With a cap of inflated - 1 the reported cap plus one is the stream's real size, so the same
  // variable serves as the expected figure.
  options.stream_bytes = inflated - 1;
  EXPECT_EQ(load_error(bombed, options), "PDF too complex: stream_bytes = " + std::to_string(inflated) +
                                             " exceeds limit " + std::to_string(inflated - 1));
}

TEST(LoadPdfWithLimits, ReaderFailuresAndTheirKindTokens) {
  const auto options = default_pdf_import_options();
  const std::string written = pages_pdf(3);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case unreadable[] = {
      {"NotAPdf", "GIF89a this is a picture"},
      {"Empty", ""},
      {"TruncatedHeader", written.substr(0, 40)},
  };
  // The reader words its own failures, so only the kind, the [not_a_pdf] token and the fixed start
  // of the message are compared.
  for (const auto& c : unreadable) {
    auto loaded = load_pdf_with_limits(c.bytes, options);
    ASSERT_FALSE(loaded.ok()) << c.name;
    EXPECT_EQ(loaded.error().kind, PdfImportError::Kind::Reader) << c.name;
    const std::string text = import_load_error("importing x.pdf", loaded.error());
    EXPECT_EQ(text.rfind("[not_a_pdf] importing x.pdf: PDF parsing failed: ", 0), 0u) << text;
  }
  // A file cut short in its body is rebuilt by the reader or refused, never
  // more.
  auto cut = load_pdf_with_limits(written.substr(0, written.size() * 2 / 3), options);
  if (!cut.ok()) {
    EXPECT_EQ(cut.error().kind, PdfImportError::Kind::Reader);
  } else {
    EXPECT_LE(cut->page_count(), 3u);
  }

  auto small = options;
  small.file_bytes = 10;
  EXPECT_EQ(import_load_error("importing x.pdf", load_pdf_with_limits(written, small).error()),
            "[too_complex] importing x.pdf: PDF too complex: file_bytes = " + std::to_string(written.size()) +
                " exceeds limit 10");
}

TEST(LoadAndAnalyzePages, RunsTheAnalysisUnderTheCallersDeadline) {
  const std::string bytes = pages_pdf(3);
  auto options = default_pdf_import_options();
  CountingAnalysis analysis;

  auto loaded = load_and_analyze_pages(bytes, options, pdf_budgets_from_options(options), analysis);
  ASSERT_TRUE(loaded.ok());
  ASSERT_EQ(loaded->pages.size(), 3u);
  EXPECT_EQ(loaded->pages[2].page_number, 3u);
  EXPECT_EQ(loaded->document.page_count(), 3u);

  // A deadline already passed fails before any page is analysed.
  PdfBudgets passed = pdf_budgets_from_options(options);
  // The steady clock never runs backwards, so this moment has been reached by the time the load
  // looks at it.
  passed.deadline = std::chrono::steady_clock::now();
  auto late = load_and_analyze_pages(bytes, options, passed, analysis);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(import_load_error("importing x.pdf", late.error()), "[timeout] importing x.pdf: parse exceeded time budget");
  // The one call is from the successful load above. This has to be checked before the later runs,
  // which use the same double and raise the count.
  EXPECT_EQ(analysis.calls, 1);

  // A zero time budget starts in analyze_pdf_bytes and has passed at once;
  // without a budget nothing times out.
  options.time_budget = std::chrono::nanoseconds(0);
  EXPECT_EQ(analyze_pdf_bytes(bytes, options, analysis).error().kind, PdfImportError::Kind::Timeout);
  options.time_budget = std::nullopt;
  EXPECT_TRUE(analyze_pdf_bytes(bytes, options, analysis).ok());

  // The time budget is still unset here, so a timeout cannot hide the analysis error, which must
  // come back with its own figures.
  analysis.error = PdfImportError::too_complex("glyphs", 5, 4);
  EXPECT_EQ(analyze_pdf_bytes(bytes, options, analysis).error().to_string(),
            "PDF too complex: glyphs = 5 exceeds limit 4");
}

TEST(ResolveDictionaryEntry, FollowsOneReferenceToADictionary) {
  auto raw = test_support::minimal_raw_pdf();
  const auto target = raw.add("<< /Kind /Target >>");
  const auto stream = raw.add_stream("/Kind /Stream", "abc");
  // Holds one entry for each outcome: an inline dictionary, a reference to one, a number, a
  // reference to a stream, and a reference to object 99, which the document does not have.
  raw.add("<< /Direct << /Kind /Inline >> /ByRef " + std::to_string(target) + " 0 R /Number 4 /ToStream " +
          std::to_string(stream) + " 0 R /Dangling 99 0 R >>");
  auto loaded = load_pdf_with_limits(raw.finish(), default_pdf_import_options());
  ASSERT_TRUE(loaded.ok());
  // The holder is addressed by a fixed number, 6, as the third object added here, so adding
  // another before it would need a new number.
  const auto holder = loaded->object({6, 0});
  EXPECT_EQ(resolve_dictionary_entry(holder, "Direct")->get("Kind").as_name(), "Inline");
  EXPECT_EQ(resolve_dictionary_entry(holder, "ByRef")->get("Kind").as_name(), "Target");
  // A stream does not count as a dictionary although it carries one. Wrong types, dangling
  // references and absent keys all give an empty result, not an error.
  for (const char* key : {"Number", "ToStream", "Dangling", "Missing"}) {
    EXPECT_FALSE(resolve_dictionary_entry(holder, key).has_value()) << key;
  }
  // The value searched may itself be something other than a dictionary, here the number 4; that
  // gives an empty result too.
  EXPECT_FALSE(resolve_dictionary_entry(holder.get("Number"), "Kind").has_value());
}

TEST(DecompressStreamLimited, DecodesOrHandsOverStoredBytesWithinTheCap) {
  auto raw = test_support::minimal_raw_pdf();
  const auto flate = raw.add_stream("/Filter /FlateDecode", test_support::deflate_bytes("0123456789"));
  const auto unknown = raw.add_stream("/Filter /DCTDecode", "jpegbytes");
  auto loaded = load_pdf_with_limits(raw.finish(), default_pdf_import_options());
  ASSERT_TRUE(loaded.ok());
  auto text = [](const std::optional<PdfBytes>& bytes) { return std::string(bytes->begin(), bytes->end()); };

  // For a decoded stream the cap counts the bytes that come out: ten digits pass at 10 and are
  // refused whole at 9, not cut short.
  EXPECT_EQ(text(decompress_stream_limited(loaded->object({flate, 0}), 10)), "0123456789");
  EXPECT_FALSE(decompress_stream_limited(loaded->object({flate, 0}), 9).has_value());
  // The image filter is not undone, so the nine stored bytes come back as they are. The cap still
  // applies to them: 9 passes and 8 is refused.
  EXPECT_EQ(text(decompress_stream_limited(loaded->object({unknown, 0}), 9)), "jpegbytes");
  EXPECT_FALSE(decompress_stream_limited(loaded->object({unknown, 0}), 8).has_value());
  EXPECT_EQ(text(decompress_stream_limited(loaded->object({unknown, 0}), std::nullopt)), "jpegbytes");
}

}  // namespace
}  // namespace velmorin
