// The content tokenizer, the operation count and the operation iterator, by
// tables of content bytes and what they must give.

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/pdf/content/content_syntax.h"
#include "engine/pdf/content/op_count.h"
#include "tests/pdf/content_test_support.h"

namespace velmorin::pdf {
namespace {

using test::bytes_of;
using test::describe;
using test::operations_of;

struct TokenCase {
  std::string input;
  bool references;
  bool ok;
  ContentTokenKind kind;
  std::size_t end;
};

TEST(ContentTokenTest, ReadsTokensByTheirFirstByte) {
  using K = ContentTokenKind;
  const TokenCase cases[] = {
      {"null", false, true, K::Null, 4},
      {"nullx", false, true, K::Null, 4},
      {"true]", false, true, K::True, 4},
      {"false", false, true, K::False, 5},
      {"nul", false, false, K::Null, 0},
      {"fa", false, false, K::Null, 0},
      {"123 ", false, true, K::Integer, 3},
      {"-17x", false, true, K::Integer, 3},
      {"+5", false, true, K::Integer, 2},
      {"1.5.5", false, true, K::Real, 3},
      {".5", false, true, K::Real, 2},
      {"5.", false, true, K::Real, 2},
      {"-.5", false, true, K::Real, 3},
      {"-", false, false, K::Null, 0},
      {".", false, false, K::Null, 0},
      {"+.", false, false, K::Null, 0},
      {"9223372036854775807", false, true, K::Integer, 19},
      {"9223372036854775808", false, false, K::Null, 0},
      {"-9223372036854775808", false, true, K::Integer, 20},
      {"-9223372036854775809", false, false, K::Null, 0},
      {"20000000000000000000", false, false, K::Null, 0},  // passes the range even where ten times wraps round
      {"-184467440737095516160", false, false, K::Null, 0},
      {"12 0 R", false, true, K::Integer, 2},
      {"12 0 R", true, true, K::Reference, 6},
      {"12 0 Rx", true, true, K::Reference, 6},
      {"12%c\n0\nR", true, true, K::Reference, 8},
      {"4294967295 65535 R", true, true, K::Reference, 18},
      {"4294967296 0 R", true, true, K::Integer, 10},
      {"1 65536 R", true, true, K::Integer, 1},
      {"1 0 Q", true, true, K::Integer, 1},
      {"/Name rest", false, true, K::Name, 5},
      {"/ x", false, true, K::Name, 1},
      {"/A#41B", false, true, K::Name, 6},
      {"/A#4", false, true, K::Name, 2},
      {"/A#4G", false, true, K::Name, 2},
      {"/A/B", false, true, K::Name, 2},
      {"(a(b)c)d", false, true, K::LiteralString, 7},
      {"(a\\)b)", false, true, K::LiteralString, 6},
      {"(abc", false, false, K::Null, 0},
      {"(abc\\", false, false, K::Null, 0},
      {"<41 42>", false, true, K::HexString, 7},
      {"<>", false, true, K::HexString, 2},
      {"<<", false, true, K::DictionaryOpen, 2},
      {"<4G>", false, false, K::Null, 0},
      {"<41", false, false, K::Null, 0},
      {"[", false, true, K::ArrayOpen, 1},
      {"]", false, false, K::Null, 0},
      {">>", false, false, K::Null, 0},
      {"{", false, false, K::Null, 0},
      {"Tj", false, false, K::Null, 0},
      {"", false, false, K::Null, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto token = read_content_token(bytes_of(c.input), 0, c.references);
    ASSERT_EQ(token.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(token->kind, c.kind);
    EXPECT_EQ(token->end, c.end);
  }
}

TEST(ContentTokenTest, RealTokensCarryTheValueOfTheirText) {
  // The tokenizer's own value and parse_content_real agree bit for bit, on
  // the short reals it makes itself and on those it hands on.
  for (const std::string text : {"0.25", "-12.375", "612.", ".5", "-.5", "-0.0", "16777216.5", "16777217.5",
                                 "1.0000000001", "1.00000000001", "0.000000000001", "20000000000000000000.5",
                                 "123456789012345678901234567890.0", "-3.4028236e38"}) {
    SCOPED_TRACE(text);
    const auto token = read_content_token(bytes_of(text), 0, false);
    ASSERT_TRUE(token && token->kind == ContentTokenKind::Real);
    const ContentSpan bytes = bytes_of(text).subspan(0, token->end);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(token->real), std::bit_cast<std::uint32_t>(parse_content_real(bytes)));
  }
}

// What the token reader makes of a number at the start of `text`: the
// position after it (0 when none) and its value as a number operand.
std::pair<std::size_t, std::uint32_t> token_number(const std::string& text) {
  const auto token = read_content_token(bytes_of(text), 0, false);
  if (!token) return {0, 0};
  const float value = token->kind == ContentTokenKind::Integer ? static_cast<float>(token->integer) : token->real;
  return {token->end, std::bit_cast<std::uint32_t>(value)};
}

std::pair<std::size_t, std::uint32_t> operand_number(const std::string& text) {
  ContentOperand operand;
  const std::size_t end = read_number_operand(bytes_of(text), 0, operand);
  if (end == 0) return {0, 0};
  EXPECT_EQ(operand.kind, ContentOperand::Kind::Number);
  return {end, std::bit_cast<std::uint32_t>(operand.number)};
}

// What the reader of numbers far from the end makes of `text` (which must
// hold its lookahead and start with a digit): its end and value, or {0, 0}
// when it leaves the number to the operand reader.
std::pair<std::size_t, std::uint32_t> ahead_number(const std::string& text) {
  float value = 0;
  const std::size_t end =
      detail::read_unsigned_number_ahead(reinterpret_cast<const std::uint8_t*>(text.data()), 0, value);
  if (end == 0) return {0, 0};
  return {end, std::bit_cast<std::uint32_t>(value)};
}

// Where the reader of numbers far from the end answers for `text`, it must
// agree with the token reader.
void expect_ahead_agrees(const std::string& text) {
  if (text.size() < detail::kNumberLookahead || !detail::is_decimal_digit(static_cast<std::uint8_t>(text[0]))) return;
  const auto ahead = ahead_number(text);
  if (ahead.first != 0) {
    EXPECT_EQ(ahead, token_number(text)) << text;
  }
}

// Both readers agree on `text` as it stands and, far from the end of the
// content (where the reader takes its path without bounds tests), on `text`
// followed by spaces.
void expect_readers_agree(const std::string& text) {
  SCOPED_TRACE(text);
  const std::string room(24, ' ');
  EXPECT_EQ(operand_number(text), token_number(text));
  EXPECT_EQ(operand_number(text + room), token_number(text + room));
  expect_ahead_agrees(text + room);
}

// A fixed-seed generator, so that the random cases are the same every run.
struct CaseRandom {
  std::uint64_t state;
  std::uint32_t operator()() {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

TEST(ContentNumberTest, OperandReaderAgreesWithTheTokenReader) {
  // The operand reader's own short path and the token reader must end every
  // number at the same byte with the same bits, however odd the number.
  const std::string cases[] = {
      "0", "-0", "+0", "-0.0", "0.", "-.0", ".5", "-.5", "+.5", "+3.", "5.", "-", "+", ".", "-.", "+.", "--1",
      "+-1", "1.2.3", "1..2", "00012", "-00012", "000.0001", "0.780", "104.62", "700.20", "-7", "12x", "1e5",
      "123456789", "1234567890", "-999999999", "9999999999.5", "16777216", "16777217", "16777216.0", "16777217.0",
      "1677721.6", "1677721.7", "0.0000000001", "0.00000000001", "1.0000000001", "1.00000000001",
      "0.12345678901234567890", "123456789.0", "12345678.9", "9223372036854775807", "9223372036854775808",
      "-9223372036854775808", "-9223372036854775809", "20000000000000000000", "340282356779733661637539395458142568447.0",
      "999999999999999999999999999999999999999999.0", ".000000000000000000000000000000000000000000001",
      "4.2 0 R", "3 ", "3\n", "0.5]", "7(", "1/a", "-.5e3", "9.", "99999999.99", "1.5.5",
      "1234567891", "123456789.1234567890", "1.1234567890", "1.12345678901", "16777216.", "1.6777217",
      "0.0000000001", "00000000.0000000001", "000000000.00000000001", "0.780 0.100 0.200 rg",
  };
  for (const std::string& text : cases) expect_readers_agree(text);
  // And on every short run of the bytes numbers are made of.
  CaseRandom next{11};
  const char alphabet[] = "0123456789012345678901234567890123456789.-+ ";
  for (int i = 0; i < 200'000; ++i) {
    std::string text(1 + next() % 40, ' ');
    for (char& c : text) c = alphabet[next() % (sizeof alphabet - 1)];
    if (!starts_number(static_cast<std::uint8_t>(text[0]))) continue;
    ASSERT_EQ(operand_number(text), token_number(text)) << text;
    expect_ahead_agrees(text);
  }
}

TEST(ContentNumberTest, RealsOfManyDigitsReadAsTheTokenReaderReadsThem) {
  // Reals whose digits pass a float's exact mantissa: the nearest float,
  // bit for bit, also where the double quotient lies halfway between two
  // floats ("16777217.0", "0.50000002980232238769" rounded to ten places).
  const std::string cases[] = {
      "16777217.0", "16777219.0", "33554435.0", "-16777217.0", "16777217.00000", "1677721.75", "0.0000000003",
      "8388608.5", "8388609.25", "0.1000000001", "123456789.1234567890", "-987654321.0987654321",
      "9007199.254740993", "9007199.254740992", "0.5000000298", "1.0000000596", "4294967.295",
  };
  for (const std::string& text : cases) expect_readers_agree(text);
  const std::string room(24, ' ');
  CaseRandom next{29};
  for (int i = 0; i < 300'000; ++i) {
    std::string text = next() % 4 == 0 ? "-" : "";
    const std::uint32_t whole = 1 + next() % 9, fraction = 1 + next() % 10;
    for (std::uint32_t d = 0; d < whole; ++d) text.push_back(static_cast<char>('0' + next() % 10));
    text.push_back('.');
    for (std::uint32_t d = 0; d < fraction; ++d) text.push_back(static_cast<char>('0' + next() % 10));
    ASSERT_EQ(operand_number(text), token_number(text)) << text;
    ASSERT_EQ(operand_number(text + room), token_number(text + room)) << text;
    expect_ahead_agrees(text + room);
  }
}

// `digits` / 10^fraction as the text of a real with that many places.
std::string real_text(std::uint64_t digits, std::uint32_t fraction) {
  std::string text = std::to_string(digits);
  if (text.size() <= fraction) text.insert(0, fraction + 1 - text.size(), '0');
  text.insert(text.size() - fraction, ".");
  return text;
}

TEST(ContentNumberTest, RealsAtAndBesideHalfwayPointsReadAsTheTokenReaderReadsThem) {
  // Points halfway between two floats that a real of at most nine whole
  // digits and ten places writes exactly, and the reals one unit of their
  // last place beside them: the readers' short path must round these as
  // the token reader does, although its product lies closest to the
  // halfway point there.
  CaseRandom next{43};
  for (int exponent = 14; exponent < 30; ++exponent) {
    for (int i = 0; i < 200; ++i) {
      // The halfway point 2^e + (2j + 1) * 2^(e - 24) as a whole number of
      // units of 10^-places.
      const std::uint64_t odd = (std::uint64_t{1} << 24) + 2 * (next() % (1u << 23)) + 1;
      std::uint64_t digits = 0;
      std::uint32_t places = 0;
      if (exponent < 24) {
        places = static_cast<std::uint32_t>(24 - exponent);
        digits = odd;
        for (std::uint32_t p = 0; p < places; ++p) digits *= 5;
      } else {
        digits = odd << (exponent - 24);
      }
      for (std::uint32_t more = 0; places + more <= 10 && more < 3; ++more) {
        expect_readers_agree(real_text(digits, places + more));
        expect_readers_agree(real_text(digits + 1, places + more));
        expect_readers_agree(real_text(digits - 1, places + more));
        expect_readers_agree("-" + real_text(digits - 1, places + more));
        digits *= 10;
      }
    }
  }
}

TEST(ContentTokenTest, LiteralStringNestingStopsPastOneHundredOpen) {
  // The outer parenthesis and 100 inner ones may be open; the 102nd fails.
  const std::string fits = std::string(101, '(') + std::string(101, ')');
  EXPECT_TRUE(read_content_token(bytes_of(fits), 0, false));
  const std::string deep = std::string(102, '(') + std::string(102, ')');
  EXPECT_FALSE(read_content_token(bytes_of(deep), 0, false));
}

struct ValueCase {
  std::string input;
  std::string expected;  // describe() of the operand, or "" when it fails
};

TEST(ContentOperandTest, BuildsTheObjectsOfEachOperand) {
  const ValueCase cases[] = {
      {"12", "12"},
      {"-0", "0"},
      {"1.5", "1.5r"},
      {"-.25", "-0.25r"},
      {"0.1", "0.100000001r"},
      {"123456789012345678901234567890123456789012.0", "infr"},
      {"/F#31", "/F1"},
      {"/A#20B", "/A B"},
      {"(a\\nb\\r\\t\\b\\f)", "(a\\x0Ab\\x0D\\x09\\x08\\x0C)"},
      {"(\\101\\60\\0601)", "(A001)"},
      {"(\\501)", "(A)"},
      {"(a\\\nb\\\r\nc\\\rd)", "(abcd)"},
      {"(\\q\\(\\\\)", "(q(\\)"},
      {"(a(b)c)", "(a(b)c)"},
      {"<48 65 6c6C6f>", "<48656C6C6F>"},
      {"<414>", "<4140>"},
      {"[1 2.0 /N (s) <00> true null]", "[1 2r /N (s) <00> true null]"},
      {"[12 0 R 5]", "[12 0 R 5]"},
      {"[[1][2 [3]]]", "[[1] [2 [3]]]"},
      {"[1%c\n2]", "[1 2]"},
      {"<</A 1 /B [2 3] /C <</D /E>>>>", "<</A 1 /B [2 3] /C <</D /E>>>>"},
      {"<</A 1 /B 2 /A 3>>", "<</A 3 /B 2>>"},
      {"<</A 7 0 R>>", "<</A 7 0 R>>"},
      {"<< >>", "<<>>"},
      {"[1 2", ""},
      {"<</A>>", ""},
      {"<</A 1 2 3>>", ""},
      {"<<1 2>>", ""},
      {"[1 >>]", ""},
      {"[1 R]", ""},
      {"]", ""},
  };
  std::vector<detail::BuildFrame> stack;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::size_t pos = 0;
    PdfValue value;
    const auto failure = read_operand(bytes_of(c.input), pos, false, kOperandContainerLimit, stack, value);
    EXPECT_TRUE(stack.empty());
    if (c.expected.empty()) {
      ASSERT_TRUE(failure);
      EXPECT_EQ(*failure, OperandFailure::NoOperand);
      continue;
    }
    ASSERT_FALSE(failure);
    EXPECT_EQ(describe(value), c.expected);
    EXPECT_EQ(pos, c.input.size());
  }
}

TEST(ContentRealTest, ParsesRealsToTheNearestFloat) {
  // Every real must read as the correctly rounded float of its text, as the
  // standard library's parser gives it, whichever path reads it.
  std::uint64_t state = 7;
  auto next = [&] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(state >> 33);
  };
  for (int i = 0; i < 200'000; ++i) {
    std::string text = std::to_string(next() % (i % 3 == 0 ? 100000000u : 20000u));
    const int fraction = static_cast<int>(next() % 13);
    text += '.';
    for (int k = 0; k < fraction; ++k) text += static_cast<char>('0' + next() % 10);
    float expected = 0.0f;
    std::from_chars(text.data(), text.data() + text.size(), expected);
    ASSERT_EQ(parse_content_real(bytes_of(text)), expected) << text;
    ASSERT_EQ(parse_content_real(bytes_of("-" + text)), -expected) << text;
  }
  EXPECT_EQ(parse_content_real(bytes_of("16777217.0")), 16777216.0f);
  EXPECT_EQ(parse_content_real(bytes_of("+.5")), 0.5f);
  EXPECT_TRUE(std::signbit(parse_content_real(bytes_of("-0.0"))));
}

TEST(ContentOperandTest, StringsKeepTheirLiteralOrHexForm) {
  std::vector<detail::BuildFrame> stack;
  std::size_t pos = 0;
  PdfValue literal, hex;
  ASSERT_FALSE(read_operand(bytes_of("(AB)"), pos, false, 100, stack, literal));
  pos = 0;
  ASSERT_FALSE(read_operand(bytes_of("<4142>"), pos, false, 100, stack, hex));
  ASSERT_TRUE(literal.get<PdfString>() && hex.get<PdfString>());
  EXPECT_EQ(literal.get<PdfString>()->bytes, "AB");
  EXPECT_EQ(hex.get<PdfString>()->bytes, "AB");
  EXPECT_FALSE(literal.get<PdfString>()->hex);
  EXPECT_TRUE(hex.get<PdfString>()->hex);
  EXPECT_NE(literal, hex);
}

TEST(ContentOperandTest, ContainerDepthIsLimited) {
  std::vector<detail::BuildFrame> stack;
  std::vector<std::uint8_t> kinds;
  for (std::size_t depth : {100u, 101u}) {
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    std::size_t pos = 0;
    PdfValue value;
    const auto built = read_operand(bytes_of(arrays), pos, false, kOperandContainerLimit, stack, value);
    std::uint64_t elements = 0;
    pos = 0;
    const auto counted = classify_operand(bytes_of(arrays), pos, false, kOperandContainerLimit, elements, kinds);
    if (depth == 100) {
      EXPECT_FALSE(built);
      EXPECT_FALSE(counted.failure);
      EXPECT_EQ(elements, 100u);
    } else {
      ASSERT_TRUE(built && counted.failure);
      EXPECT_EQ(*built, OperandFailure::TooManyContainers);
      EXPECT_EQ(*counted.failure, OperandFailure::TooManyContainers);
    }
    EXPECT_TRUE(stack.empty());
  }
  // A dictionary counts towards the same limit once its key is read.
  const std::string nested = std::string(100, '[') + "<</K 1>>" + std::string(100, ']');
  std::size_t pos = 0;
  PdfValue value;
  const auto failure = read_operand(bytes_of(nested), pos, false, kOperandContainerLimit, stack, value);
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, OperandFailure::TooManyContainers);
}

struct ElementCase {
  std::string operand;
  std::uint64_t elements;
};

TEST(ContentOperandTest, CountsEveryTokenButKeysAndClosers) {
  const ElementCase cases[] = {
      {"12", 1},
      {"[(a) 1 <</K [1 2]>>]", 7},
      {"<</A 1 /B 2>>", 3},
      {"[]", 1},
      {"[1 2 3 4 5", 6},  // unterminated: what was read still counts
  };
  std::vector<std::uint8_t> kinds;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operand);
    std::uint64_t elements = 0;
    std::size_t pos = 0;
    (void)classify_operand(bytes_of(c.operand), pos, false, kOperandContainerLimit, elements, kinds);
    EXPECT_EQ(elements, c.elements);
  }
}

struct OperationsCase {
  std::string content;
  std::vector<std::string> operations;
};

TEST(ContentOperationIterTest, YieldsOperatorsWithTheirOperands) {
  const OperationsCase cases[] = {
      {"", {}},
      {"   \n", {}},
      {"q 1 0 0 1 0 0 cm Q", {"q", "cm 1 0 0 1 0 0", "Q"}},
      {"BT /F1 12 Tf (Hi) Tj ET", {"BT", "Tf /F1 12", "Tj (Hi)", "ET"}},
      {"[(A) -120 (B)] TJ", {"TJ [(A) -120 (B)]"}},
      {"0 0 m 10 10 l S f* B* W n", {"m 0 0", "l 10 10", "S", "f*", "B*", "W", "n"}},
      {"(x) ' 1 2 (y) \"", {"' (x)", "\" 1 2 (y)"}},
      // A reference is read only inside containers.
      {"12 0 R", {"R 12 0"}},
      {"[12 0 R] d", {"d [12 0 R]"}},
      {"1.5.5 x", {"x 1.5r 0.5r"}},
      {"/P <</MCID 3>> BDC EMC", {"BDC /P <</MCID 3>>", "EMC"}},
      {"truex", {"x true"}},
      // "BI" starts an inline image only where an operation starts.
      {"0 08BI q", {"BI 0 8", "q"}},
      {"nullTj", {"Tj null"}},
      // Operators that begin as true, false and null do, but are none of them.
      {"1 0 0 rg 0 0 5 5 re f n fals nul tru", {"rg 1 0 0", "re 0 0 5 5", "f", "n", "fals", "nul", "tru"}},
      {"q\r\nQ", {"q", "Q"}},
      // Operands without an operator at the end are no operation.
      {"q 1 2", {"q"}},
      // A lone minus sign, or a byte that is neither operand nor operator,
      // ends the stream.
      {"q - Q", {"q"}},
      {"q # Q", {"q"}},
      {std::string("q\0Q", 3), {"q"}},
      {"/A#4", {}},
      // Comments: only at the start of an operation, and the next line must
      // start right after the end of line.
      {"q\n%comment\nQ", {"q", "Q"}},
      {"%a\r\n%b\rq", {"q"}},
      {"q\n%comment\n  Q", {"q"}},
      {"q\n%comment\n\nQ", {"q"}},
      {"1 %c\n2 m", {}},
      {"q %end", {"q"}},
      // Form feed and NUL are not operation-level white space.
      {"q\fQ", {"q"}},
      {"[1\f2] d", {"d [1 2]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(operations_of(c.content), c.operations);
    EXPECT_EQ(test::readers_disagree(bytes_of(c.content)), "");
  }
}

TEST(ContentOperationIterTest, ViewsAgreeWithBuiltOperands) {
  // Escapes, nested containers and inline images, which the views read
  // their own way.
  const std::string cases[] = {
      R"~(/A#20B cs (a\(b\)c\101) Tj <41 4> Tj [(x) 1 [2 (y)] <</K 3>> /N#41 -0.5] TJ)~",
      "/Span <</MCID 7 /Alt (t) /Sub [1 2 <</A [3]>>]>> BDC EMC",
      "BI /W 2 /H 1 /CS /G /BPC 8 ID ab EI Q BI /W 1 /H 1 /IM true /F /AHx ID zz EI q",
      "[1 2 3 4 5] TJ 1.00000000001 -.5 +7 d0 null true false 12 0 R",
      R"~(BT [[[[(a)]]]] TJ [(b) (c\n)] TJ ET)~",
      // Empty arrays beside arrays with items, before and after them in one
      // operation (each array's items begin where the last one's ended).
      "[]0  d [1 2] [] [3] d [] [ ] [[]] TJ",
      R"~(() Tj (a(b)c) Tj (x\) y) Tj (plain) Tj (a\)~",
      "(unterminated Tj",
      // Numbers far from the end, with more white space after them than one
      // space, and an operation after a comment that starts with a space.
      "0.780  0.100\t\r\n0.200 \n rg 1 0 0 1 92.62 598.90 Tm (B) Tj 1 2 \n",
      "1 0 0 1 92.62 598.90 cm\n%comment\n  0.5 g 1 0 0 1 92.62 598.90 cm",
      // Slots that held numbers, taken by operands of every other kind
      // (each must leave its number 0).
      "1 2 3 4 5 6 7 8 9 10 cm /A (b) <41> true null [1 /X (c)] <</K 3>> (a\\)b) BDC 3 4 5 6 7 8 9 10 11 12 x",
  };
  for (const std::string& content : cases) {
    SCOPED_TRACE(content);
    EXPECT_EQ(test::readers_disagree(bytes_of(content)), "");
  }
}

TEST(ContentOperationIterTest, ViewsAgreeWithBuiltOperandsOnRandomContent) {
  // The view reader has its own loops for numbers, plain strings, names, hex
  // strings and empty arrays: random
  // runs of content pieces, malformed ones among them, near the end of the
  // content and far from it, must read as the built operations do.
  const std::string pieces[] = {
      "0.780", "104.62", "-7", "+.5", "-.", "1.2.3", "123456789012", "0.12345678901", "16777217.5", "1", "0",
      "0.0000000001", "598.90", "1234567.1234567", "12345678.9",
      "(B)", "()", "(a(b)c)", "(x\\) y)", "(open", "<41>", "<4 1>", "<>", "<4g>", "<41", "<", "/F1", "/A#20B",
      "/A#4", "/#", "/", "/a/b", "/x(", "[]", "[ ]", "[]0", "[", "[1 (s) 2]", "<</K 3>>", "true",
      "false", "null", "nul", "fals", "tru", "nullx", "nf", "rg", "Tm", "Tj", "TJ", "re", "f", "n", "S", "l", "m", "'", "\"", "BI /W 1 /H 1 /CS /G /BPC 8 ID x EI",
      "%c\n", " ", "  ", "\n", "\r\n", "\t", "]", ">>", "{", "\x80",
  };
  std::uint64_t state = 5;
  auto next = [&] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(state >> 33);
  };
  for (int i = 0; i < 20'000; ++i) {
    std::string content;
    const std::uint32_t count = 1 + next() % 30;
    for (std::uint32_t k = 0; k < count; ++k) {
      content += pieces[next() % std::size(pieces)];
      if (next() % 4 != 0) content += ' ';
    }
    ASSERT_EQ(test::readers_disagree(bytes_of(content)), "") << content;
  }
}

// Streams of more operations than one batch holds: batches end between
// operations of every kind, an operation with more operands than the slots
// held so far grows them in the middle of a batch, and a stream that ends
// damaged ends in the middle of one.
TEST(ContentOperationIterTest, BatchesAgreeWithViewsOverLongStreams) {
  const auto repeat = [](std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  std::string many_operands;
  for (int i = 0; i < 200; ++i) many_operands += std::to_string(i) + ".5 ";
  const std::string cases[] = {
      repeat("q 1 0 0 1 5 5 cm [(a) 1 (b)] TJ Q\n", 100),
      repeat("0.290196090 0.278431385 0.286274522 scn /GSa gs 54 94 10.1059999 10.1059999 re f\n", 45),
      repeat("q Q ", 31) + many_operands + "x " + repeat("[1 [2] 3] d ", 40),
      repeat("BT /F1 8 Tf 1 0 0 -1 0 0 Tm <001e> Tj ET ", 20) + "(unterminated Tj q Q",
      repeat("q BI /W 1 /H 1 /CS /G /BPC 8 ID x EI Q ", 25),
      repeat("q %comment\n", 33) + "1 2 3",
  };
  for (const std::string& content : cases) {
    SCOPED_TRACE(content.substr(0, 60));
    EXPECT_EQ(test::readers_disagree(bytes_of(content)), "");
  }
  // Random runs of pieces long enough for several batches.
  const std::string pieces[] = {"0.780", "-7", "(B)", "<41>", "/F1", "[]", "[1 (s) 2]", "<</K 3>>", "rg", "Tj",
                                "TJ", "q", "Q", "re", "f", "BI /W 1 /H 1 /CS /G /BPC 8 ID x EI", "%c\n", "(open",
                                "\x80", " ", "\n"};
  std::uint64_t state = 11;
  auto next = [&] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(state >> 33);
  };
  for (int i = 0; i < 2'000; ++i) {
    std::string content;
    const std::uint32_t count = 1 + next() % 400;
    for (std::uint32_t k = 0; k < count; ++k) {
      // Damaged pieces seldom, so that most streams run past a batch.
      std::string_view piece = pieces[next() % std::size(pieces)];
      if ((piece == "(open" || piece == "\x80") && next() % 16 != 0) piece = "q";
      content += piece;
      content += ' ';
    }
    ASSERT_EQ(test::readers_disagree(bytes_of(content)), "") << content;
  }
}

TEST(ContentOperationIterTest, StaysDoneOnceEnded) {
  const std::string content = "q (unterminated Q";
  ContentOperationIter iter(bytes_of(content));
  ASSERT_TRUE(next_content_operation(iter));
  EXPECT_FALSE(next_content_operation(iter));
  EXPECT_TRUE(iter.done());
  EXPECT_FALSE(next_content_operation(iter));
  EXPECT_EQ(iter.deadline_checkpoint, kContentDeadlineStride);
}

TEST(ContentOperationIterTest, ReadsInlineImages) {
  const OperationsCase cases[] = {
      // Known length: 4 x 2 RGB at 8 bits is 24 bytes, even when they hold "EI".
      {"BI /W 4 /H 2 /BPC 8 /CS /RGB ID " + std::string("EI EI EI EI EI EI EI EI ") + "EI Q",
       {"BI stream{<</W 4 /H 2 /BPC 8 /CS /RGB>> 24 bytes}", "Q"}},
      // Long forms; the short form wins when both are there.
      {"BI /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /W 3 ID\nabcEI",
       {"BI stream{<</Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /W 3>> 3 bytes}"}},
      // Leading white space after ID is not data.
      {"BI /W 1 /H 1 /BPC 8 /CS /G ID \n\r\tx EI\n", {"BI"}},
      {"BI /W 1 /H 1 /BPC 8 /CS /G ID x EI", {}},
      {"BI /W 1 /H 1 /BPC 8 /CS /DeviceGray ID \n\r\tx EI", {"BI stream{<</W 1 /H 1 /BPC 8 /CS /DeviceGray>> 1 bytes}"}},
      {"BI /IM true /W 9 /H 1 /BPC 1 ID ab EI", {"BI stream{<</IM true /W 9 /H 1 /BPC 1>> 2 bytes}"}},
      // Unknown length: the first EI framed by line feed, carriage return or
      // space ends the data, and the dictionary is dropped.
      {"BI /W 4 /H 2 /BPC 8 /CS /G ID xxEIxx\rEI\nQ", {"BI", "Q"}},
      {"BI /W 4 /H 2 /BPC 8 /CS /RGB /F /AHx ID 00 EI Q", {"BI", "Q"}},
      {"BI /W 4 /H 2 /BPC 8 /CS [/Indexed /RGB 1 <00>] ID 00 EI Q", {"BI", "Q"}},
      {"BI /H 2 /BPC 8 ID 00 EI Q", {"BI", "Q"}},
      // A declared length past the data falls back to the EI search.
      {"BI /W 100 /H 100 /BPC 8 /CS /RGB ID abc EI Q", {"BI", "Q"}},
      // References are allowed in entry values.
      {"BI /W 1 /H 1 /BPC 8 /CS 5 0 R ID x EI Q", {"BI", "Q"}},
      // Without ID or EI the stream ends.
      {"q BI /W 1 /H 1 /BPC 8 /CS /G Q", {"q"}},
      {"q BI /W 1 /H 1 /BPC 8 /CS /G ID xyzw", {"q"}},
      {"q BI /W 1 /H 1 /BPC 8 /CS /G ID x E", {"q"}},
      {"q BI /W 1 /H 1 /BPC 8 /CS /RGB ID abc Q", {"q"}},
      // Malformed: no colour space and no mask, or an overflowing size.
      {"q BI /W 4 /H 2 /BPC 8 ID 12345678 EI Q", {"q"}},
      {"q BI /W 4294967296 /H 4294967296 /BPC 8 /CS /DeviceGray ID x EI Q", {"q"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(operations_of(c.content), c.operations);
  }
}

TEST(ContentOperationIterTest, KeepsInlineImageBytes) {
  const std::string content = "BI /W 2 /H 1 /BPC 8 /CS /DeviceGray ID \nab EI";
  ContentOperationIter iter(bytes_of(content));
  auto op = next_content_operation(iter);
  ASSERT_TRUE(op);
  ASSERT_EQ(op->operands.size(), 1u);
  const auto* stream = op->operands[0].get<PdfStream>();
  ASSERT_TRUE(stream);
  EXPECT_EQ(std::string(stream->data.begin(), stream->data.end()), "ab");
}

struct LengthCase {
  std::string entries;
  InlineImageLength::Kind kind;
  std::uint64_t bytes;
  int code;
};

TEST(InlineImageLengthTest, ComputesTheDataLengthFromTheEntries) {
  using K = InlineImageLength::Kind;
  const LengthCase cases[] = {
      {"/W 4 /H 2 /BPC 8 /CS /RGB", K::Known, 24, 0},
      {"/W 3 /H 2 /BPC 1 /CS /DeviceGray", K::Known, 2, 0},
      {"/W 3 /H 2 /BPC 8 /CS /CMYK", K::Known, 24, 0},
      {"/W 3 /H 2 /BPC 8 /CS /DeviceRGBA", K::Known, 24, 0},
      {"/W 3 /H 2 /BPC 8 /IM true /CS /RGB", K::Known, 6, 0},
      {"/W 3 /H 2 /BPC 8 /IM false /CS /RGB", K::Known, 18, 0},
      {"/W 3 /H 2 /BPC 8 /IM true", K::Known, 6, 0},
      {"/W 3 /H 2 /BPC 8 /IM false", K::Malformed, 0, 0},
      {"/W 4 /H 2 /BPC 8", K::Malformed, 0, 0},
      {"/W 4 /H 2 /CS /RGB", K::Unknown, 0, 0},
      {"/W 4.0 /H 2 /BPC 8 /CS /RGB", K::Unknown, 0, 0},
      {"/W 4 /H 2 /BPC 8 /CS /Lab", K::Unknown, 0, 0},
      {"/W 4 /H 2 /BPC 8 /CS (RGB)", K::Unknown, 0, 0},
      {"/W 4 /H 2 /BPC 8 /CS /RGB /Filter /DCT", K::Unknown, 0, 0},
      {"/W 4 /H 2 /BPC 8 /ColorSpace /RGB /CS /Lab", K::Unknown, 0, 0},
      {"/W 4 /H 2 /BPC 8 /CS /Lab /ColorSpace /RGB", K::Unknown, 0, 0},
      {"/W 4 /H 2 /BPC 8 /CS /Lab /CS /RGB", K::Known, 24, 0},
      {"/W -1 /H 2 /BPC 8 /CS /G", K::Unknown, 0, 0},
      {"/W -1 /H 2 /BPC 8 /CS /DeviceGray", K::Malformed, 0, 1},
      {"/W 4294967296 /H 4294967296 /BPC 8 /CS /Gray", K::Malformed, 0, 1},
      {"/W 4294967296 /H 4294967296 /BPC 8 /CS /Gray /F /Fl", K::Malformed, 0, 1},
  };
  std::vector<std::uint8_t> kinds;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    InlineImageEntries entries;
    const auto data = bytes_of(c.entries);
    std::size_t pos = 0;
    while (pos < data.size()) {
      const auto key = read_content_token(data, pos, false);
      ASSERT_TRUE(key && key->kind == ContentTokenKind::Name);
      pos = skip_full_space(data, key->end);
      std::uint64_t elements = 0;
      const auto value = classify_operand(data, pos, true, kInlineImageContainerLimit, elements, kinds);
      ASSERT_FALSE(value.failure);
      std::string name;
      if (value.operand.kind == OperandClass::Kind::Name) {
        name = decode_name_bytes(data.subspan(value.operand.name_begin, value.operand.name_end - value.operand.name_begin));
      }
      entries.record(decode_name_bytes(data.subspan(key->begin + 1, key->end - key->begin - 1)), value.operand, name);
      pos = skip_full_space(data, pos);
    }
    const auto length = inline_image_data_length(entries);
    EXPECT_EQ(length.kind, c.kind);
    EXPECT_EQ(length.bytes, c.bytes);
    EXPECT_EQ(length.malformed_code, c.code);
  }
}

struct CountCase {
  std::string content;
  std::uint64_t operations;
  std::uint64_t largest;
  ContentEnd end;
};

TEST(ContentCountTest, CountsOperationsAndTheLargestOperand) {
  const CountCase cases[] = {
      {"", 0, 0, ContentEnd::Fit},
      {"q 1 0 0 1 0 0 cm Q", 3, 6, ContentEnd::Fit},
      {"[(a) 1 <</K [1 2]>>] TJ", 1, 7, ContentEnd::Fit},
      // Trailing operands add their elements but no operation.
      {"q 1 2 3 4 5 6 7 8", 1, 8, ContentEnd::Fit},
      {"q\n%c\n  Q", 1, 0, ContentEnd::Fit},
      // An inline image is one operation; its entry values add to the 1 of BI.
      {"BI /W 1 /H 1 /BPC 8 /CS /G ID x EI Q", 2, 5, ContentEnd::Fit},
      {"BI /W 1 /H 1 /BPC 8 /CS [/Indexed /RGB 1 <00>] /F /AHx ID x EI\n", 1, 10, ContentEnd::Fit},
      // Content that must not be interpreted.
      {"q " + std::string(101, '[') + std::string(101, ']') + " d", 1, 101, ContentEnd::NotFit},
      {"q " + std::string(100, '[') + std::string(100, ']') + " d", 2, 100, ContentEnd::Fit},
      {"BI /W 1 /H 1 /BPC 8 /CS /G Q", 0, 5, ContentEnd::NotFit},
      {"BI /W 1 /H 1 /BPC 8 /CS /G ID", 0, 5, ContentEnd::NotFit},
      {"BI /W 1 /H 1 /BPC 8 /CS /G ID xxxxx", 0, 5, ContentEnd::NotFit},
      {"BI /CS " + std::string(100, '[') + std::string(100, ']') + " ID x EI", 0, 101, ContentEnd::NotFit},
      {"BI /CS " + std::string(99, '[') + std::string(99, ']') + " ID xxxx EI\n", 1, 100, ContentEnd::Fit},
      {"q BI /W 4 /H 2 /BPC 8 ID 12345678 EI", 1, 4, ContentEnd::MalformedInlineImage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 60));
    const auto count = count_content_operations(bytes_of(c.content), std::nullopt);
    EXPECT_EQ(count.operations, c.operations);
    EXPECT_EQ(count.largest_elements, c.largest);
    EXPECT_EQ(count.end, c.end);
    EXPECT_FALSE(count.timed_out);
  }
}

TEST(ContentCountTest, CountAndIteratorAgreeOnEveryOperation) {
  const std::string contents[] = {
      "q 1 0 0 1 0 0 cm /F1 9 Tf [(a) 3 (b)] TJ Q",
      "BI /W 2 /H 2 /BPC 8 /CS /G ID abcd EI BI /W 2 /H 1 /BPC 8 /CS /I ID xy\nEI Q",
      "q\n%x\nQ 12 0 R [1 2 0 R] d 1.5.5 x",
      "q (a\\) b) Tj <</A [1 2]>> BDC - Q",
  };
  for (const auto& content : contents) {
    SCOPED_TRACE(content);
    const auto count = count_content_operations(bytes_of(content), std::nullopt);
    EXPECT_EQ(count.operations, operations_of(content).size());
  }
}

TEST(ContentCountTest, ChecksTheDeadlineEverySixtyFourKibibytes) {
  std::string content;
  while (content.size() < 3 * kContentDeadlineStride) content += "0 0 m\n";
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  const auto count = count_content_operations(bytes_of(content), past);
  EXPECT_TRUE(count.timed_out);
  // The first check comes at the first operation that ends at or past 65,536.
  EXPECT_EQ(count.operations, kContentDeadlineStride / 6);
  const auto short_count = count_content_operations(bytes_of("q Q"), past);
  EXPECT_FALSE(short_count.timed_out);
}

std::vector<std::uint8_t> owned(std::string_view text) { return {text.begin(), text.end()}; }

struct ScanCase {
  std::string content;
  std::uint64_t counted;
  std::uint64_t page_operations;
  std::uint64_t operand_elements;
  // "" for success, else the error's text.
  std::string error;
  std::uint64_t operations;  // on success
  bool handed_back;          // on success
};

TEST(ContentScanTest, JudgesTheCountAgainstTheBudgets) {
  const std::string arrays101 = "q " + std::string(101, '[') + std::string(101, ']') + " d";
  const ScanCase cases[] = {
      {"q 1 0 0 1 0 0 cm Q", 0, 3, 6, "", 3, true},
      {"q 1 0 0 1 0 0 cm Q", 7, 10, 6, "", 10, true},
      {"", 0, 0, 0, "", 0, true},
      {"q 1 0 0 1 0 0 cm Q", 0, 2, 6, "PDF too complex: page_operations = 3 exceeds limit 2", 0, false},
      {"q Q", 1'199'999, 1'200'000, 65'536, "PDF too complex: page_operations = 1200001 exceeds limit 1200000", 0, false},
      {"q Q", UINT64_MAX, UINT64_MAX, 6, "", UINT64_MAX, true},
      {"q Q", UINT64_MAX, UINT64_MAX - 1, 6,
       "PDF too complex: page_operations = 18446744073709551615 exceeds limit 18446744073709551614", 0, false},
      {"q 1 0 0 1 0 0 cm Q", 0, 3, 5, "PDF too complex: operand_elements = 6 exceeds limit 5", 0, false},
      // Trailing operands count towards the elements, not the operations.
      {"q 1 2 3 4 5 6 7", 0, 1, 6, "PDF too complex: operand_elements = 7 exceeds limit 6", 0, false},
      // The checks run in order: a malformed image before the counts.
      {"q Q BI /W 4 /H 2 /BPC 8 ID 12345678 EI", 0, 0, 0,
       "PDF too complex: malformed_inline_images = 1 exceeds limit 0", 0, false},
      {"q q q", 0, 2, 0, "PDF too complex: page_operations = 3 exceeds limit 2", 0, false},
      // Content that is not fit is counted, then released.
      {arrays101, 0, 10, 200, "", 1, false},
      {arrays101, 0, 10, 100, "PDF too complex: operand_elements = 101 exceeds limit 100", 0, false},
      {"q BI /W 1 /H 1 /BPC 8 /CS /G Q", 0, 10, 10, "", 1, false},
      {"q BI /W 1 /H 1 /BPC 8 /CS /RGB ID abc Q", 0, 10, 10, "", 1, false},
      {"q BI /W 1 /H 1 /BPC 8 /CS /RGB ID abc EI Q", 0, 10, 10, "", 3, true},
      // A stray byte ends the count; the content is still handed back.
      {"q } Q", 0, 10, 10, "", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 60));
    PdfBudgets budgets;
    budgets.page_operations = c.page_operations;
    budgets.operand_elements = c.operand_elements;
    auto scan = scan_content_operations(budgets, owned(c.content), c.counted);
    if (!c.error.empty()) {
      ASSERT_FALSE(scan);
      EXPECT_EQ(scan.error().to_string(), c.error);
      continue;
    }
    ASSERT_TRUE(scan) << scan.error().to_string();
    EXPECT_EQ(scan->operations, c.operations);
    EXPECT_EQ(scan->content.has_value(), c.handed_back);
    if (c.handed_back) {
      EXPECT_EQ(*scan->content, owned(c.content));
    }
  }
}

TEST(ContentScanTest, FailsAPageOfTooManyOperationsUnderTheDefaultBudget) {
  std::string content;
  content.reserve(2 * 1'200'001);
  for (int i = 0; i < 1'200'001; ++i) content += "n\n";
  const PdfBudgets budgets = pdf_budgets_from_options(default_pdf_import_options());
  auto scan = scan_content_operations(budgets, owned(content), 0);
  ASSERT_FALSE(scan);
  EXPECT_EQ(scan.error().kind, PdfImportError::Kind::TooComplex);
  EXPECT_EQ(scan.error().detail, "page_operations");
  EXPECT_EQ(scan.error().value, 1'200'001u);
  EXPECT_EQ(scan.error().limit, 1'200'000u);
}

TEST(ContentScanTest, FailsWhenTheDeadlineHasPassed) {
  PdfBudgets budgets;
  budgets.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  // Checked at the end even for a short stream.
  auto scan = scan_content_operations(budgets, owned("q Q"), 0);
  ASSERT_FALSE(scan);
  EXPECT_EQ(scan.error().to_string(), "parse exceeded time budget");
  // The limits are judged first.
  budgets.page_operations = 1;
  auto over = scan_content_operations(budgets, owned("q Q"), 0);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, PdfImportError::Kind::TooComplex);
  // A time budget of zero fails the first check.
  PdfImportOptions options = default_pdf_import_options();
  options.time_budget = std::chrono::nanoseconds(0);
  auto zero = scan_content_operations(pdf_budgets_from_options(options), owned("q Q"), 0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().kind, PdfImportError::Kind::Timeout);
}

TEST(CopyByteRangeTest, ReadsBytesAsLatin1) {
  const std::string bytes = "A\xE9\xFF";
  EXPECT_EQ(copy_byte_range(bytes_of(bytes)), "A\xC3\xA9\xC3\xBF");
}

}  // namespace
}  // namespace velmorin::pdf
