/*
 * Checks the way a thread colour takes through the program: hex text becomes an `Rgb`, that
 * becomes a `Lab`, and the nearest thread is found by comparing `Lab` values from a list built
 * once per palette. Those lists live in a cache that all tests in the process share. Its size is
 * therefore compared with a count taken just before, and the tests that need a first build use
 * palettes no other test touches. A forced failure hits the next build, so it is set right before
 * the call that has to build.
 */
#include "engine/core/colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <set>
#include <thread>
#include <vector>

namespace velmorin {
namespace {

// Palettes of the tests' own. The cache knows a palette by the address of its
// entry list, so these live in static storage like the built-in ones.
constexpr ThreadEntry kTiedEntries[] = {
    {"first", "Grey", "808080"},
    {"second", "Grey again", "808080"},
    {"third", "White", "FFFFFF"},
};
// Two entries with the same grey make a tie that only their order can settle; white is there as a
// worse choice.
constexpr ThreadPalette kTiedPalette{"Tied", kTiedEntries, ThreadKind::Stranded};
constexpr ThreadPalette kEmptyPalette{"Empty", {}, ThreadKind::Stranded};
constexpr ThreadEntry kFailingEntries[] = {{"1", "Red", "FF0000"}, {"2", "Blue", "0000FF"}};
// Reserved for the test of the failed build. If another test asked for this list first, it would
// come from the cache and the forced failure would not strike here.
constexpr ThreadPalette kFailingPalette{"Failing", kFailingEntries, ThreadKind::Stranded};
constexpr ThreadEntry kSharedEntries[] = {{"1", "Green", "00FF00"}};
// Reserved in the same way: its test expects the cache to grow by exactly one, which needs a
// palette whose list has not been built yet.
constexpr ThreadPalette kSharedPalette{"Shared", kSharedEntries, ThreadKind::Stranded};

// The tests count on DMC being the first of the built-in palettes.
const ThreadPalette& dmc() { return thread_palettes()[0]; }

// A bad code gives black and no error, so the result can't be told from a real "000000". Digits of
// either case are read, even mixed: 0a, Bc and 9F give 10, 188 and 159.
TEST(ParseHexRgb, ReadsSixHexDigitsOrGivesBlack) {
  struct Case {
    const char* hex;
    Rgb expected;
  } cases[] = {
      {"FFF7E7", {255, 247, 231}},
      {"000000", {0, 0, 0}},
      {"ff00a0", {255, 0, 160}},
      {"0aBc9F", {10, 188, 159}},
      {"FFFFF", {0, 0, 0}},    // five characters
      {"FFFFFFF", {0, 0, 0}},  // seven characters
      {"FFFFFG", {0, 0, 0}},   // not a digit: no partial colour
      {"G00000", {0, 0, 0}},
      {"#FFFFF", {0, 0, 0}},
      {"", {0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_hex_rgb(ThreadEntry{"x", "x", c.hex}), c.expected) << c.hex;
  }
}

// Red 0x11 sits in bits 0 to 7, green 0x22 in 8 to 15 and blue 0x33 in 16 to 23, with the top byte
// zero. Read as a hex number, the order looks reversed.
TEST(Rgb, PacksRedIntoTheLowByte) {
  EXPECT_EQ((Rgb{0x11, 0x22, 0x33}.packed()), 0x332211u);
  EXPECT_EQ(Rgb::from_packed(0x00332211u), (Rgb{0x11, 0x22, 0x33}));
}

// Black has to come out as exact zeros, while white is allowed the small rounding error of float
// arithmetic.
TEST(SrgbToLab, MapsBlackAndWhiteToTheEndsOfLightness) {
  EXPECT_EQ(srgb_to_lab(Rgb{0, 0, 0}), (Lab{0, 0, 0}));
  const Lab white = srgb_to_lab(Rgb{255, 255, 255});
  EXPECT_NEAR(white.l, 100.0f, 1e-4);
  EXPECT_NEAR(white.a, 0.0f, 1e-3);
  EXPECT_NEAR(white.b, 0.0f, 1e-3);
}

// Each channel is limited by itself. For Lab (50, 100, 0) red would exceed its range and green
// would fall below zero, so they become 255 and 0, while blue is in range and stays 123.
TEST(LabToSrgb, InvertsAndClampsOutOfGamutColours) {
  struct Case {
    Lab lab;
    Rgb expected;
  } cases[] = {
      {{100, 0, 0}, {255, 255, 255}},
      {{0, 0, 0}, {0, 0, 0}},
      {{50, 100, 0}, {255, 0, 123}},
      {{150, 0, 0}, {255, 255, 255}},
      {{-20, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lab_to_srgb(c.lab), c.expected) << c.lab.l << " " << c.lab.a << " " << c.lab.b;
  }
}

// Exact equality is fair here although the way goes through floats: rounding to whole bytes at the
// end absorbs the small errors.
TEST(LabToSrgb, RoundTripsEveryBuiltInColour) {
  for (const ThreadPalette& palette : thread_palettes()) {
    for (const ThreadEntry& entry : palette.entries) {
      const Rgb rgb = parse_hex_rgb(entry);
      EXPECT_EQ(lab_to_srgb(srgb_to_lab(rgb)), rgb) << palette.name << " " << entry.code;
    }
  }
}

TEST(NearestPaletteEntry, FindsTheClosestThreadFirstAmongEquals) {
  struct Case {
    Rgb colour;
    const char* code;
  } cases[] = {
      {{255, 255, 255}, "B5200"},
      {{0xFC, 0xFC, 0xFF}, "Blanc"},  // White has the same colour but comes later
      {{0, 0, 0}, "310"},
      {{1, 2, 1}, "310"},
      {{0xFF, 0xF7, 0xE7}, "Ecru"},
  };
  for (const Case& c : cases) {
    const auto entry = nearest_palette_entry(dmc(), c.colour);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->code, c.code);
  }
  const auto tied = nearest_palette_entry(kTiedPalette, Rgb{0x80, 0x80, 0x80});
  ASSERT_TRUE(tied.has_value());
  EXPECT_EQ(tied->code, "first");
  // 0x70 matches no entry exactly, so this tie arises between two equal distances above zero. The
  // earlier entry has to win there as well.
  const auto greyish = nearest_palette_entry(kTiedPalette, Rgb{0x70, 0x70, 0x70});
  ASSERT_TRUE(greyish.has_value());
  EXPECT_EQ(greyish->code, "first");
}

TEST(NearestPaletteEntry, ReturnsEntryViewingTheConstantTable) {
  const auto entry = nearest_palette_entry(dmc(), Rgb{0, 0, 0});
  ASSERT_TRUE(entry.has_value());
  // Comparing addresses, not characters, shows that the code still points into the static table.
  // 72 is the position of thread 310, so it has to follow if entries are added before it.
  EXPECT_EQ(entry->code.data(), dmc().entries[72].code.data());
}

TEST(NearestPaletteEntry, GivesNoneForAPaletteWithoutEntries) {
  EXPECT_FALSE(nearest_palette_entry(kEmptyPalette, Rgb{1, 2, 3}).has_value());
}

// A list holds bare `Lab` values without codes, so the position is the sole link from a value back
// to its thread.
TEST(PaletteLabList, HoldsOneLabPerEntryInOrder) {
  const auto list = palette_lab_list(dmc());
  ASSERT_EQ(list->size(), dmc().entries.size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    EXPECT_EQ((*list)[i], srgb_to_lab(parse_hex_rgb(dmc().entries[i])));
  }
}

TEST(PaletteLabList, GivesEveryThreadTheSameListBuiltOnce) {
  const std::size_t before = detail::lab_cache_size();
  // Sized before the threads start, so each thread writes to its own element and the vector never
  // moves. The `join` calls below must come before `seen` is read.
  std::vector<const LabList*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        auto list = palette_lab_list(kSharedPalette);
        if (i == 0) seen[t] = list.get();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Equal addresses mean that one list was shared, where equal contents could also come from
  // several builds. The cache size on the next line confirms a single new entry.
  for (const LabList* list : seen) EXPECT_EQ(list, seen[0]);
  EXPECT_EQ(detail::lab_cache_size(), before + 1);
  // A copy of a palette value shares the list: identity is the entry list.
  const ThreadPalette copy = kSharedPalette;
  EXPECT_EQ(palette_lab_list(copy).get(), seen[0]);
  EXPECT_EQ(detail::lab_cache_size(), before + 1);
}

TEST(PaletteLabList, FailedBuildFailsThatCallOnlyAndLaterCallsSucceed) {
  detail::fail_next_lab_list_build();
  EXPECT_THROW(palette_lab_list(kFailingPalette), std::bad_alloc);
  // The cache stays usable: other palettes and a retry of this one work.
  EXPECT_TRUE(nearest_palette_entry(dmc(), Rgb{0, 0, 0}).has_value());
  // A second try has to build afresh, so the failed attempt must not leave an empty or half-made
  // list in the cache. The search for red then shows that the list is usable.
  const auto list = palette_lab_list(kFailingPalette);
  ASSERT_EQ(list->size(), 2u);
  const auto red = nearest_palette_entry(kFailingPalette, Rgb{250, 10, 10});
  ASSERT_TRUE(red.has_value());
  EXPECT_EQ(red->code, "1");
}

TEST(NearestPaletteEntry, FailedBuildIsAnErrorOfThatCall) {
  static constexpr ThreadEntry entries[] = {{"1", "Black", "000000"}};
  // Static, because the cache goes by the address of the entries, and local, so that no other test
  // can have built the list already.
  static constexpr ThreadPalette palette{"Once", entries, ThreadKind::Stranded};
  detail::fail_next_lab_list_build();
  EXPECT_THROW((void)nearest_palette_entry(palette, Rgb{0, 0, 0}), std::bad_alloc);
  EXPECT_TRUE(nearest_palette_entry(palette, Rgb{0, 0, 0}).has_value());
}

struct Ciede2000Pair {
  Lab first;
  Lab second;
  double expected;
};

// The published CIEDE2000 reference pairs (Sharma, Wu and Dalal), with their
// differences to four decimals.
constexpr Ciede2000Pair kCiede2000Pairs[] = {
    {{50.0000f, 2.6772f, -79.7751f}, {50.0000f, 0.0000f, -82.7485f}, 2.0425},  // pair 1
    {{50.0000f, 3.1571f, -77.2803f}, {50.0000f, 0.0000f, -82.7485f}, 2.8615},  // pair 2
    {{50.0000f, 2.8361f, -74.0200f}, {50.0000f, 0.0000f, -82.7485f}, 3.4412},  // pair 3
    {{50.0000f, -1.3802f, -84.2814f}, {50.0000f, 0.0000f, -82.7485f}, 1.0000},  // pair 4
    {{50.0000f, -1.1848f, -84.8006f}, {50.0000f, 0.0000f, -82.7485f}, 1.0000},  // pair 5
    {{50.0000f, -0.9009f, -85.5211f}, {50.0000f, 0.0000f, -82.7485f}, 1.0000},  // pair 6
    {{50.0000f, 0.0000f, 0.0000f}, {50.0000f, -1.0000f, 2.0000f}, 2.3669},  // pair 7
    {{50.0000f, -1.0000f, 2.0000f}, {50.0000f, 0.0000f, 0.0000f}, 2.3669},  // pair 8
    {{50.0000f, 2.4900f, -0.0010f}, {50.0000f, -2.4900f, 0.0009f}, 7.1792},  // pair 9
    {{50.0000f, 2.4900f, -0.0010f}, {50.0000f, -2.4900f, 0.0010f}, 7.1792},  // pair 10
    {{50.0000f, 2.4900f, -0.0010f}, {50.0000f, -2.4900f, 0.0011f}, 7.2195},  // pair 11
    {{50.0000f, 2.4900f, -0.0010f}, {50.0000f, -2.4900f, 0.0012f}, 7.2195},  // pair 12
    {{50.0000f, -0.0010f, 2.4900f}, {50.0000f, 0.0009f, -2.4900f}, 4.8045},  // pair 13
    {{50.0000f, -0.0010f, 2.4900f}, {50.0000f, 0.0010f, -2.4900f}, 4.8045},  // pair 14
    {{50.0000f, -0.0010f, 2.4900f}, {50.0000f, 0.0011f, -2.4900f}, 4.7461},  // pair 15
    {{50.0000f, 2.5000f, 0.0000f}, {50.0000f, 0.0000f, -2.5000f}, 4.3065},  // pair 16
    {{50.0000f, 2.5000f, 0.0000f}, {73.0000f, 25.0000f, -18.0000f}, 27.1492},  // pair 17
    {{50.0000f, 2.5000f, 0.0000f}, {61.0000f, -5.0000f, 29.0000f}, 22.8977},  // pair 18
    {{50.0000f, 2.5000f, 0.0000f}, {56.0000f, -27.0000f, -3.0000f}, 31.9030},  // pair 19
    {{50.0000f, 2.5000f, 0.0000f}, {58.0000f, 24.0000f, 15.0000f}, 19.4535},  // pair 20
    {{50.0000f, 2.5000f, 0.0000f}, {50.0000f, 3.1736f, 0.5854f}, 1.0000},  // pair 21
    {{50.0000f, 2.5000f, 0.0000f}, {50.0000f, 3.2972f, 0.0000f}, 1.0000},  // pair 22
    {{50.0000f, 2.5000f, 0.0000f}, {50.0000f, 1.8634f, 0.5757f}, 1.0000},  // pair 23
    {{50.0000f, 2.5000f, 0.0000f}, {50.0000f, 3.2592f, 0.3350f}, 1.0000},  // pair 24
    {{60.2574f, -34.0099f, 36.2677f}, {60.4626f, -34.1751f, 39.4387f}, 1.2644},  // pair 25
    {{63.0109f, -31.0961f, -5.8663f}, {62.8187f, -29.7946f, -4.0864f}, 1.2630},  // pair 26
    {{61.2901f, 3.7196f, -5.3901f}, {61.4292f, 2.2480f, -4.9620f}, 1.8731},  // pair 27
    {{35.0831f, -44.1164f, 3.7933f}, {35.0232f, -40.0716f, 1.5901f}, 1.8645},  // pair 28
    {{22.7233f, 20.0904f, -46.6940f}, {23.0331f, 14.9730f, -42.5619f}, 2.0373},  // pair 29
    {{36.4612f, 47.8580f, 18.3852f}, {36.2715f, 50.5065f, 21.2231f}, 1.4146},  // pair 30
    {{90.8027f, -2.0831f, 1.4410f}, {91.1528f, -1.6435f, 0.0447f}, 1.4441},  // pair 31
    {{90.9257f, -0.5406f, -0.9208f}, {88.6381f, -0.8985f, -0.7239f}, 1.5381},  // pair 32
    {{6.7747f, -0.2908f, -2.4247f}, {5.8714f, -0.0985f, -2.2286f}, 0.6377},  // pair 33
    {{2.0776f, 0.0795f, -1.1350f}, {0.9033f, -0.0636f, -0.5514f}, 0.9082},  // pair 34
};

// The tolerance 5e-5 is half a unit of the fourth decimal, as exact as the reference values are.
// Pairs 9 to 12 guard the choice of the mean hue: moving b from 0.0010 to 0.0011 makes the
// difference jump from 7.1792 to 7.2195.
TEST(DeltaE2000, MatchesThePublishedReferencePairs) {
  for (std::size_t i = 0; i < std::size(kCiede2000Pairs); ++i) {
    const Ciede2000Pair& pair = kCiede2000Pairs[i];
    EXPECT_NEAR(delta_e_2000(pair.first, pair.second), pair.expected, 5e-5) << "pair " << i + 1;
    // The formula is symmetric in its two colours.
    EXPECT_NEAR(delta_e_2000(pair.second, pair.first), pair.expected, 5e-5) << "pair " << i + 1;
  }
}

// Zero has to be exact. Black and white have no chroma, and so no defined hue, which must not end
// in a NaN.
TEST(DeltaE2000, IsZeroForAColourWithItself) {
  const Lab colours[] = {{0, 0, 0}, {50, 2.5f, 0}, {73, 25, -18}, {100, 0, 0}, {35, -44, 3.8f}};
  for (const Lab& c : colours) EXPECT_EQ(delta_e_2000(c, c), 0.0f);
}

TEST(DeltaE2000, ReducesToLightnessForGreys) {
  const struct {
    float l1, l2;
  } cases[] = {{50, 60}, {20, 25}, {90, 30}, {0, 100}};
  // With a and b at zero just the lightness term is left. For 50 and 60 the mean is 5 above 50,
  // `s_l` is 1 + 0.375 / sqrt(45), about 1.0559, and the difference about 9.4706. For 0 and 100
  // the mean is 50, so `s_l` is 1 and the difference stays 100.
  for (const auto& c : cases) {
    const double mean = (c.l1 + c.l2) / 2.0 - 50.0;
    const double s_l = 1.0 + 0.015 * mean * mean / std::sqrt(20.0 + mean * mean);
    EXPECT_NEAR(delta_e_2000(Lab{c.l1, 0, 0}, Lab{c.l2, 0, 0}), std::fabs(c.l2 - c.l1) / s_l, 1e-5);
  }
}

TEST(ChannelToByte, LimitsToZeroToOneAndRoundsHalvesUp) {
  // The channel is limited, multiplied by 255 and rounded: 0.25 gives 63.75 and so 64, 0.998 gives
  // 254.49 and so 254. A NaN fails every ordered comparison, so limiting has to be written in a
  // way that turns it into 0 before the conversion to an integer.
  const struct {
    float channel;
    int byte;
  } cases[] = {
      {0.0f, 0},   {-0.5f, 0},  {std::nanf(""), 0}, {-std::numeric_limits<float>::infinity(), 0},
      {1.0f, 255}, {1.5f, 255}, {std::numeric_limits<float>::infinity(), 255},
      {0.5f, 128},  // 127.5 rounds up
      {1.0f / 255.0f, 1}, {0.25f, 64}, {0.998f, 254},
  };
  for (const auto& c : cases) EXPECT_EQ(channel_to_byte(c.channel), c.byte) << c.channel;
  const Rgb rgb = rgb_from_channels(1.0f, 0.5f, 0.0f);
  EXPECT_EQ(rgb, (Rgb{255, 128, 0}));
}

}  // namespace
}  // namespace velmorin
