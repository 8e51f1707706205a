// The wire codec and the reply builders, byte for byte.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/bridge/api_functions.h"
#include "engine/bridge/call_table.h"
#include "engine/bridge/foreign_records.h"
#include "engine/bridge/reply.h"
#include "engine/bridge/wire_codec.h"

namespace velmorin::bridge {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes are copied out, so the result stays good after the writer it came from is gone, as
// `encoded` needs.
Bytes bytes_of(const WireWriter& writer) { return Bytes(writer.data(), writer.data() + writer.size()); }

// The tag picks the wire form, not the C++ type of the value, so callers name it:
// `encoded<wire::F32>(792.0f)`. A braced list can then be passed too, because the parameter type
// follows from the tag.
template <class Tag>
Bytes encoded(const wire::value_t<Tag>& value) {
  WireWriter writer;
  encode<Tag>(writer, value);
  return bytes_of(writer);
}

// The rows encode values of different types. Wrapping each in a function that gives `Bytes` lets
// one table and one loop hold them all.
struct EncodeCase {
  const char* name;
  std::function<Bytes()> encode;
  Bytes expected;
};

TEST(WireCodec, EncodesValuesByteForByte) {
  // Numbers go out low byte first, and a text or list starts with a four-byte count. 792 is
  // 1.546875 * 512, which as a 32-bit float is 0x44460000, hence 00 00 46 44. The empty summary is
  // 32 zero bytes: four empty texts of four bytes each and four u32 numbers.
  const EncodeCase cases[] = {
      {"empty text", [] { return encoded<wire::Text>(""); }, {0, 0, 0, 0}},
      {"text abc", [] { return encoded<wire::Text>("abc"); }, {3, 0, 0, 0, 0x61, 0x62, 0x63}},
      {"bool true", [] { return encoded<wire::Bool>(true); }, {1}},
      {"bool false", [] { return encoded<wire::Bool>(false); }, {0}},
      {"absent optional u32", [] { return encoded<wire::Optional<wire::U32>>(std::nullopt); }, {0}},
      {"present optional u32", [] { return encoded<wire::Optional<wire::U32>>(5u); }, {1, 5, 0, 0, 0}},
      {"u32 pairs",
       [] { return encoded<wire::List<wire::U32Pair>>({{1, 2}, {3, 4}}); },
       {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}},
      {"f32 792", [] { return encoded<wire::F32>(792.0f); }, {0x00, 0x00, 0x46, 0x44}},
      {"i64 -2", [] { return encoded<wire::I64>(-2); }, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"u64 max", [] { return encoded<wire::U64>(~0ull); }, Bytes(8, 0xFF)},
      {"empty chart summary", [] { return encoded<ChartSummary>(ChartSummary{}); }, Bytes(32, 0)},
      {"brand code info",
       [] { return encoded<BrandCodeInfo>({"1", "B", "C"}); },
       {1, 0, 0, 0, '1', 1, 0, 0, 0, 'B', 1, 0, 0, 0, 'C'}},
      {"stitch at cell",
       [] { return encoded<StitchAtCell>({1, 2, 3, true}); },
       {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.encode(), c.expected) << c.name;
}

// Decodes `message` (as the whole block) with the reader of Tag and finishes.
template <class Tag>
wire::value_t<Tag> decoded(Bytes message) {
  // The block size and the message length are the same here, so the message ends where the block
  // ends. With `owned` false the vector `message` stays the one that frees the bytes.
  WireReader reader(message.data(), static_cast<std::int64_t>(message.size()),
                    static_cast<std::int64_t>(message.size()), /*owned=*/false);
  auto value = decode<Tag>(reader);
  reader.finish();
  return value;
}

// Reading is wider than writing: the encoder puts out 1 for true or present, yet other non-zero
// bytes are taken as well. In the optional, 0x07 is the presence flag and 0x09 the value, so the
// result is 9.
TEST(WireCodec, ReadsAnyNonZeroByteAsTrueAndAsPresent) {
  EXPECT_TRUE(decoded<wire::Bool>({0x02}));
  EXPECT_TRUE(decoded<wire::Bool>({0xFF}));
  EXPECT_FALSE(decoded<wire::Bool>({0x00}));
  EXPECT_EQ(decoded<wire::Optional<wire::U8>>({0x07, 0x09}), std::optional<std::uint8_t>(9));
}

// Equality can't settle either case. A NaN is unequal to itself, so it is tested with `isnan`, and
// -0.0 == 0.0 holds, so the sign that has to survive shows up only through `signbit`.
TEST(WireCodec, CarriesFloatsBitForBit) {
  float nan = std::numeric_limits<float>::quiet_NaN();
  auto round = decoded<wire::F32>(encoded<wire::F32>(nan));
  EXPECT_TRUE(std::isnan(round));
  EXPECT_EQ(decoded<wire::F64>(encoded<wire::F64>(-0.0)), 0.0);
  EXPECT_TRUE(std::signbit(decoded<wire::F64>(encoded<wire::F64>(-0.0))));
}

// Why the reader refused the text that `message` holds, or nothing.
std::optional<std::string> text_refusal(Bytes message) {
  // A refused text does not stop the decode. The reader keeps the reason and `decode` hands back a
  // value as usual, so the reason has to be asked for afterwards. It is returned by value, since
  // the reader ends with this function.
  WireReader reader(message.data(), static_cast<std::int64_t>(message.size()),
                    static_cast<std::int64_t>(message.size()), /*owned=*/false);
  const std::string text = decode<wire::Text>(reader);
  reader.finish();
  // A caller that looks just at the decoded value must get an empty string for a refused text, not
  // a part of the bad bytes. An accepted text skips this check.
  if (reader.refused_text()) {
    EXPECT_EQ(text, "");
  }
  return reader.refused_text();
}

TEST(WireCodec, TextIsCheckedAsUtf8ButBytesAreNot) {
  // The count says two bytes. 0xC3 opens a two-byte character, but 0x28 is no continuation byte,
  // so the text is refused. Read as `wire::Bytes`, the same message comes back whole.
  Bytes bad = {2, 0, 0, 0, 0xC3, 0x28};
  const auto refusal = text_refusal(bad);
  ASSERT_TRUE(refusal);
  // `rfind` with position 0 can match just at the start, so this tests that the message begins
  // with these words. The faulty byte is looked for separately, in hex.
  EXPECT_EQ(refusal->rfind("a text argument is not valid UTF-8: ", 0), 0u) << *refusal;
  EXPECT_NE(refusal->find("[c3]"), std::string::npos) << *refusal;
  EXPECT_EQ(decoded<wire::Bytes>(bad), (Bytes{0xC3, 0x28}));
}

TEST(WireCodec, TextHoldingTheNulCharacterIsRefusedAndReadingGoesOn) {
  // Two texts in a row. The first has its count at offsets 0 to 3 and its characters at 4 and 5,
  // so the zero is byte 1 of the text at offset 4. The count of the second begins at offset 6.
  const Bytes message = {2, 0, 0, 0, 'a', 0, 1, 0, 0, 0, 'b'};
  // `message` is a const object, so nothing may be written through this pointer. `owned` is false,
  // which leaves the freeing to the vector.
  WireReader reader(const_cast<std::uint8_t*>(message.data()), static_cast<std::int64_t>(message.size()),
                    static_cast<std::int64_t>(message.size()), /*owned=*/false);
  EXPECT_EQ(decode<wire::Text>(reader), "");
  // Getting "b" shows that the refused text was still consumed in full. Had the reader stopped at
  // the zero, this count would be read from the wrong offset.
  EXPECT_EQ(decode<wire::Text>(reader), "b");
  reader.finish();
  ASSERT_TRUE(reader.refused_text());
  EXPECT_EQ(*reader.refused_text(),
            "a text argument holds the character U+0000 at byte 1 (text at offset 4); no path or name may hold it");
}

TEST(WireCodec, TextsPassAStrictUtf8Check) {
  struct Case {
    Bytes text;
    bool valid;
  };
  // The refused rows have the shape of UTF-8 but break its rules: C0 AF spells '/' (U+002F) in two
  // bytes, ED A0 80 would be U+D800, and F4 90 80 80 would be U+110000. A check of lead and
  // continuation bytes alone would let these through.
  const Case cases[] = {
      {{'a', 'b'}, true},
      {{0xC3, 0xA9}, true},                  // é
      {{0xE2, 0x82, 0xAC}, true},            // €
      {{0xF0, 0x9F, 0x98, 0x80}, true},      // U+1F600
      {{0xC3}, false},                       // cut short
      {{0xC0, 0xAF}, false},                 // overlong
      {{0xED, 0xA0, 0x80}, false},           // surrogate
      {{0xF4, 0x90, 0x80, 0x80}, false},     // above U+10FFFF
      {{0x80}, false},                       // stray continuation
      {{0xFF}, false},
  };
  for (const auto& c : cases) {
    // The size goes into the lowest count byte and the other three are zero, which holds for texts
    // shorter than 256 bytes. The longest row has four.
    Bytes message = {static_cast<std::uint8_t>(c.text.size()), 0, 0, 0};
    message.insert(message.end(), c.text.begin(), c.text.end());
    if (c.valid) {
      EXPECT_EQ(decoded<wire::Text>(message), std::string(c.text.begin(), c.text.end()));
    } else {
      EXPECT_TRUE(text_refusal(message)) << ::testing::PrintToString(c.text);
    }
  }
}

// Stands for "use the size of the block". It has to be a value that no row wants to pass as a real
// length; small negative numbers won't do, since one row passes -2 to have it refused.
constexpr std::int64_t kWhole = std::numeric_limits<std::int64_t>::min();

// `length` is what the caller claims, and it may differ from the number of bytes in `message`.
// `fault` is a piece of the expected error text, not the whole of it.
struct RequestCase {
  const char* name;
  ApiId id;
  Bytes message;
  std::int64_t length;  // kWhole: the whole message
  const char* fault;    // nullptr: well formed
};

TEST(CallTable, ChecksEachRequestExactly) {
  // Block and message length are separate limits. With a block of 8 bytes and a length of 5, a
  // text of four characters can be read up to position 8, and the mismatch with 5 is reported
  // after that. A count of 9 with one byte left runs out of the block itself. FF FF FF 7F is the
  // count 2147483647, which has to be refused as a count and not used to reserve memory.
  const RequestCase cases[] = {
      {"init_app empty", ApiId::init_app, {}, kWhole, nullptr},
      {"init_app stray byte", ApiId::init_app, {0x00}, kWhole, "message length 1, read position 0"},
      {"set_stitch_marked example", ApiId::set_stitch_marked,
       {0x01, 0, 0, 0, 0x61, 0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x01}, kWhole, nullptr},
      {"set_stitch_marked without last byte", ApiId::set_stitch_marked,
       {0x01, 0, 0, 0, 0x61, 0x01, 0, 0, 0, 0x02, 0, 0, 0}, kWhole, "unexpected end of data"},
      {"text beyond message inside block", ApiId::set_data_dir, {0x04, 0, 0, 0, 0x61, 0, 0, 0}, 5,
       "message length 5, read position 8"},
      {"text beyond block", ApiId::set_data_dir, {0x09, 0, 0, 0, 0x61}, kWhole, "unexpected end of data"},
      {"negative count", ApiId::set_data_dir, {0xFF, 0xFF, 0xFF, 0xFF}, kWhole, "negative count -1"},
      {"huge record list", ApiId::render_chart_report,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}, kWhole,
       "count 2147483647"},
      {"update_cluster all optionals absent", ApiId::update_cluster, {0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}, kWhole,
       nullptr},
      {"parse_chart_with_hints pages absent", ApiId::parse_chart_with_hints,
       {0, 0, 0, 0, 0x00, 0x01, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kWhole, nullptr},
      {"resolve_barcode brand absent", ApiId::resolve_barcode, {1, 0, 0, 0, '5', 0x00}, kWhole, nullptr},
      {"resolve_barcode brand present", ApiId::resolve_barcode,
       {1, 0, 0, 0, '5', 0x01, 3, 0, 0, 0, 'D', 'M', 'C'}, kWhole, nullptr},
      {"flip corners height as f32", ApiId::flip_corners_for_pdf_page, {0, 0, 0, 0, 0x00, 0x00, 0x46, 0x44}, kWhole,
       nullptr},
      {"mark_part_stitch direction byte", ApiId::mark_part_stitch,
       {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}, kWhole, nullptr},
      {"negative message length", ApiId::init_app, {}, -2, "message length -2"},
      // Well formed: the text is refused when the call is answered, not as a fault.
      {"text that is not UTF-8", ApiId::set_data_dir, {0x02, 0, 0, 0, 0xC3, 0x28}, kWhole, nullptr},
      {"text holding U+0000", ApiId::set_data_dir, {0x02, 0, 0, 0, 'a', 0}, kWhole, nullptr},
  };
  for (const auto& c : cases) {
    std::string error;
    std::int64_t length = c.length == kWhole ? static_cast<std::int64_t>(c.message.size()) : c.length;
    // The block size and the claimed length go in side by side, so a row can make them disagree.
    // `error` is printed when a request that should pass is refused.
    bool ok = check_request(static_cast<int>(c.id), c.message.data(), c.message.size(), length, &error);
    if (!c.fault) {
      EXPECT_TRUE(ok) << c.name << ": " << error;
    } else {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_NE(error.find(c.fault), std::string::npos) << c.name << ": " << error;
    }
  }
}

// Ids start at 1. An id with no function, such as 71, gives an empty name instead of a failure, so
// callers can test for that.
TEST(CallTable, NamesFollowTheApiDefinition) {
  EXPECT_EQ(function_name(1), "add_cluster");
  EXPECT_EQ(function_name(11), "init_app");
  EXPECT_EQ(function_name(70), "update_cluster");
  EXPECT_EQ(function_name(71), "");
  EXPECT_TRUE(is_bound(11));
}

// Going from item to bytes and back proves little if both directions share a mistake in field
// order, so the test of the field order below compares with bytes written by hand. This one shows
// that nothing is lost, including a two-byte character, a fraction and a negative time.
TEST(WireCodec, InventoryItemRoundTripsToTheSameBytes) {
  InventoryItem item;
  item.brand = "DMC";
  item.code = "310";
  item.name = "Black";
  item.color_hex = "000000";
  item.quantity_skeins = 2.5;
  item.storage_location = "Box A";
  item.low_stock_threshold = 1;
  item.notes = "é";
  item.wishlist = true;
  item.updated_at_epoch = -5;
  Bytes once = encoded<InventoryItem>(item);
  InventoryItem back = decoded<InventoryItem>(once);
  EXPECT_EQ(back, item);
  // A list of one item is the count 1 followed by the item's own bytes, with nothing in between.
  // Encoding `back` rather than `item` carries the decoded copy through the writer again.
  Bytes list = {1, 0, 0, 0};
  list.insert(list.end(), once.begin(), once.end());
  EXPECT_EQ(encoded<wire::List<InventoryItem>>({back}), list);
}

// Expected bytes written by hand, field by field in the order the
// application reads them.
struct Expected {
  // Each method appends here and returns the object itself, so a record reads as one chain in wire
  // order that ends with `.bytes`.
  Bytes bytes;
  // The count is in bytes, not characters, and no terminating zero is written.
  Expected& text(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  Expected& u8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  Expected& u32(std::uint32_t v) {
    // Shifting the value gives the low byte first whatever the byte order of the machine: 0x0102
    // becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Expected& u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Expected& f64(double v) {
    std::uint64_t bits;
    // The bit pattern is copied, not converted: a cast to an integer would turn 0.5 into 0.
    std::memcpy(&bits, &v, sizeof bits);
    return u64(bits);
  }
};

// The records whose structs the API and the stores declared themselves are
// tied to the wire by member lists; members of one type could trade places
// unnoticed by the compiler, so each is checked with a distinct value per field.
TEST(WireCodec, RecordsOfTheApiAndStoresCrossInTheirFieldOrder) {
  // Filled by position, so the order of the struct's members is tested along with the wire order.
  // The time -3 is expected as its 64-bit two's complement, FD followed by seven FF bytes.
  InventoryItem item{"B", "C", "N", "H", 1.5, "S", 2.5, "O", true, -3};
  EXPECT_EQ(encoded<InventoryItem>(item), Expected()
                                              .text("B").text("C").text("N").text("H").f64(1.5).text("S")
                                              .f64(2.5).text("O").u8(1).u64(static_cast<std::uint64_t>(-3))
                                              .bytes);

  // The fields are set by name, so just the wire order is under test here. The tags sit between
  // status and notes as a count of 2 and two texts.
  PatternEntry entry;
  entry.id = "i";
  entry.title = "t";
  entry.designer = "d";
  entry.source = "s";
  entry.status = "st";
  entry.tags = {"a", "b"};
  entry.notes = "n";
  entry.oxs_path = "o";
  entry.photo_path = "p";
  entry.date_acquired = "da";
  entry.fabric = "f";
  entry.finished_size = "fs";
  entry.updated_at_epoch = 9;
  EXPECT_EQ(encoded<PatternEntry>(entry), Expected()
                                              .text("i").text("t").text("d").text("s").text("st")
                                              .u32(2).text("a").text("b").text("n").text("o").text("p")
                                              .text("da").text("f").text("fs").u64(9)
                                              .bytes);

  RecentFileEntry recent{"/x/rose.oxs", "rose", 77};
  EXPECT_EQ(encoded<RecentFileEntry>(recent), Expected().text("/x/rose.oxs").text("rose").u64(77).bytes);

  PaletteInventoryStatus status{7, true, false, true, 0.5};
  EXPECT_EQ(encoded<PaletteInventoryStatus>(status), Expected().u32(7).u8(1).u8(0).u8(1).f64(0.5).bytes);

  ChartSummary summary;
  summary.title = "T";
  summary.author = "A";
  summary.source = "S";
  summary.width = 1;
  summary.height = 2;
  summary.full_stitches = 3;
  summary.palette_size = 4;
  summary.origin = "O";
  EXPECT_EQ(encoded<ChartSummary>(summary),
            Expected().text("T").text("A").text("S").u32(1).u32(2).u32(3).u32(4).text("O").bytes);

  // This record is tested by decoding, so the handwritten bytes are the input. The colour parts
  // take one byte each, while position and size take four, and the trailing 1 and 8 are a list
  // count and its single cell.
  ReportOverlay overlay = decoded<ReportOverlay>(Expected()
                                                     .text("grid_box").u32(1).u32(2).u32(3).u32(4)
                                                     .u8(5).u8(6).u8(7).text("L").u32(1).u32(8)
                                                     .bytes);
  EXPECT_EQ(overlay.kind, "grid_box");
  // Comparing the four numbers as one list makes a swap of two fields visible in a single failure
  // message.
  EXPECT_EQ(std::vector<std::uint32_t>({overlay.x, overlay.y, overlay.w, overlay.h}),
            std::vector<std::uint32_t>({1, 2, 3, 4}));
  EXPECT_EQ(Bytes({overlay.r, overlay.g, overlay.b}), Bytes({5, 6, 7}));
  EXPECT_EQ(overlay.label, "L");
  EXPECT_EQ(overlay.cells, std::vector<std::uint32_t>({8}));
}

// `build` returns the writer itself, so the test looks at the bytes the reply builder wrote before
// they are handed over.
struct ReplyCase {
  const char* name;
  std::function<WireWriter()> build;
  Bytes expected;
};

TEST(Replies, AreStatusThenPayload) {
  // The first byte is the status: 0 for a result, 1 for an error, 3 for a panic. An absent brand
  // is therefore two zero bytes, the status and then the presence flag. A panic without a
  // backtrace ends after its text, with no flag to say that one is lacking.
  const ReplyCase cases[] = {
      {"nothing", [] { return ok_reply(); }, {0x00}},
      {"bool true", [] { return ok_reply<wire::Bool>(true); }, {0x00, 0x01}},
      {"u32 7", [] { return ok_reply<wire::U32>(7); }, {0x00, 0x07, 0, 0, 0}},
      {"no brand", [] { return ok_reply<wire::Optional<wire::Text>>(std::nullopt); }, {0x00, 0x00}},
      {"DMC", [] { return ok_reply<wire::Optional<wire::Text>>("DMC"); }, {0x00, 0x01, 3, 0, 0, 0, 'D', 'M', 'C'}},
      {"error A", [] { return error_reply(to_error_chain("A")); }, {0x01, 0x01, 0, 0, 0, 'A'}},
      {"not built", [] { return not_built_reply("x"); },
       [] {
         // The count is taken from the text so that the two can't drift apart. Here it is 40, and
         // one byte is enough for a text shorter than 256 bytes.
         std::string text = "[unsupported_feature] x is not built yet";
         Bytes bytes = {0x01, static_cast<std::uint8_t>(text.size()), 0, 0, 0};
         bytes.insert(bytes.end(), text.begin(), text.end());
         return bytes;
       }()},
      {"panic without backtrace", [] { return panic_reply({"boom", std::nullopt}); },
       {0x03, 4, 0, 0, 0, 'b', 'o', 'o', 'm'}},
  };
  for (const auto& c : cases) EXPECT_EQ(bytes_of(c.build()), c.expected) << c.name;
}

struct ErrorTextCase {
  const char* name;
  ErrorChain error;
  std::string expected;
};

TEST(Replies, ErrorTextListsItsCauses) {
  // One cause stands without a number; two or more are numbered from 0, right-aligned to five
  // columns, so the 10 begins one column further left. Further lines of a cause are indented to
  // where its text starts: seven spaces when numbered, four when not. Empty lines at the end of a
  // stack are dropped, and a heading it already has is replaced, not repeated.
  const ErrorTextCase cases[] = {
      {"message alone", {"A", {}, std::nullopt}, "A"},
      {"one cause", {"outer", {"inner"}, std::nullopt}, "outer\n\nCaused by:\n    inner"},
      {"two causes", {"outer", {"a", "b"}, std::nullopt}, "outer\n\nCaused by:\n    0: a\n    1: b"},
      {"multi-line numbered cause", {"outer", {"x\ny", "z"}, std::nullopt},
       "outer\n\nCaused by:\n    0: x\n       y\n    1: z"},
      {"multi-line single cause", {"outer", {"x\ny"}, std::nullopt}, "outer\n\nCaused by:\n    x\n    y"},
      {"eleventh cause", {"o", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}, std::nullopt},
       "o\n\nCaused by:\n    0: 0\n    1: 1\n    2: 2\n    3: 3\n    4: 4\n    5: 5\n    6: 6\n    7: 7\n"
       "    8: 8\n    9: 9\n   10: ten"},
      {"stack", {"outer", {}, std::string("  0: frame\n\n")}, "outer\n\nStack backtrace:\n  0: frame"},
      {"stack with its heading", {"outer", {}, std::string("stack backtrace:\n  0: f")},
       "outer\n\nStack backtrace:\n  0: f"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_error_text(c.error), c.expected) << c.name;
}

TEST(Replies, PanicTextNamesTheFault) {
  // Throws the value with its own type and captures it inside the handler, where
  // `current_exception` refers to it. The parameter is taken by value, so the literal "fixed" is
  // thrown as a `const char*`.
  auto record_of = [](auto thrown) {
    try {
      throw thrown;
    } catch (...) {
      return capture_panic(std::current_exception());
    }
  };
  // Before init_app has run no backtrace is recorded.
  ASSERT_FALSE(panic_backtraces_enabled());
  EXPECT_EQ(format_panic_text(record_of(std::runtime_error("boom"))), "boom");
  EXPECT_EQ(format_panic_text(record_of(std::string("built"))), "built");
  EXPECT_EQ(format_panic_text(record_of("fixed")), "fixed");
  // An int carries no message, so the panic text has to say so itself. Just a part of that wording
  // is fixed here.
  EXPECT_NE(format_panic_text(record_of(42)).find("not a text"), std::string::npos);
}

TEST(Replies, HandOverShrinksTheBlockAndFreesItThroughTheOwner) {
  // The reply is 105 bytes: one for the status, four for the count and 100 characters.
  WireWriter writer = ok_reply<wire::Text>(std::string(100, 'x'));
  std::size_t size = 0;
  std::uint8_t* data = writer.release(&size);
  EXPECT_EQ(size, 105u);
  EXPECT_EQ(data[0], 0);
  // The owner is made with `new` and passed on for good; neither `data` nor the owner may be
  // touched after this call. The next line shows that a null owner is accepted.
  free_reply_buffer(nullptr, new ReplyOwner{size, data, size});
  free_reply_buffer(nullptr, nullptr);
}

TEST(Replies, BytesReplyIsWrittenInFrontOfTheBytesInTheirOwnStorage) {
  struct Case {
    std::size_t size;
    std::size_t room;  // spare capacity behind the bytes
    bool stays;        // the reply is written where the bytes are
  };
  // The reply needs five bytes in front of the payload, one for the status and four for the count.
  // A spare capacity of exactly 5 is thus the smallest that lets the bytes stay in their storage.
  const Case cases[] = {{0, 0, false}, {1, 0, false}, {300000, 0, false}, {300000, 5, true}, {300000, 4096, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(c.size + c.room);
    // Since 7 is odd, the values run through all 256 bytes before they repeat, so a payload moved
    // by the wrong distance does not match by chance.
    for (std::size_t i = 0; i < c.size; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
    const std::vector<std::uint8_t> copy = bytes;
    // Both the copy and the address must be taken before `bytes` is moved from. The copy feeds the
    // ordinary reply builder, whose output is the yardstick for this one.
    const std::uint8_t* storage = bytes.data();
    WireWriter expected = ok_reply<wire::Bytes>(copy);
    WireWriter reply = ok_bytes_reply(std::move(bytes));
    EXPECT_EQ(reply.view(), expected.view());
    // Staying put is checked in one direction only: `reserve` may give more capacity than asked
    // for, so the other rows can't demand a new address.
    if (c.stays) {
      EXPECT_EQ(reply.data(), storage);
    }
    // Posted as try_post posts it: the owner takes the vector and frees it.
    ASSERT_TRUE(reply.holds_storage());
    std::vector<std::uint8_t> message = reply.release_storage();
    EXPECT_FALSE(reply.holds_storage());
    EXPECT_EQ(reply.size(), 0u);
    ASSERT_EQ(message.size(), expected.size());
    EXPECT_EQ(std::memcmp(message.data(), expected.data(), message.size()), 0);
    // Members in braces are set from left to right, so both sizes are read before the vector is
    // moved into the owner. `data` can't be known until then and is filled in on the next line.
    auto* owner = new ReplyOwner{message.size(), nullptr, message.size(), std::move(message)};
    owner->data = owner->storage.data();
    free_reply_buffer(nullptr, owner);
  }
}

TEST(Replies, BytesReplyHeldInStorageStillGoesOverAsABlockAndGrows) {
  // 1000 bytes plus 5 in front make 1005, and the u32 written afterwards brings the reply to 1009.
  // The payload ends at index 1004 and the 7 starts at 1005.
  WireWriter reply = ok_bytes_reply(std::vector<std::uint8_t>(1000, 0x5a));
  reply.write_u32(7);
  EXPECT_EQ(reply.size(), 1009u);
  std::size_t size = 0;
  // `release` has to give a raw block even though the reply was held in a vector. No owner takes
  // this block, so the test frees it with `block_free`.
  std::uint8_t* block = reply.release(&size);
  ASSERT_EQ(size, 1009u);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[1004], 0x5a);
  EXPECT_EQ(block[1005], 7);
  EXPECT_FALSE(reply.holds_storage());
  block_free(block);
}

TEST(ApiDefinition, ContentHashIsTheDigestOfTheDefinitionText) {
  // The stored hash is compared with one computed from the text, so a text that changes without
  // its hash fails here. The next line rules out a hash function that ignores its input.
  EXPECT_EQ(api_definition::kContentHash, api_definition::content_hash(api_definition::kText));
  EXPECT_NE(api_definition::content_hash("x"), api_definition::kContentHash);
  // The text holds every function and record, so any change of them shows.
  EXPECT_NE(api_definition::kText.find("70 update_cluster List<PaletteEntry>(Text path, U32 palindex"),
            std::string_view::npos);
  EXPECT_NE(api_definition::kText.find("ChartSummary: Text title;"), std::string_view::npos);
}

}  // namespace
}  // namespace velmorin::bridge
