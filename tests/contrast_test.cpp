// The contrast rule on colour pairs whose ratios are known: the 16 colour codes' worst pairs, the
// 4.5 threshold from both sides, and the choice between black and white.
#include <gtest/gtest.h>

#include "reader/contrast.h"
#include "reader/reader.h"

namespace {

using kab::reader::ColourOfCode;
using kab::reader::ContrastRatio;
using kab::reader::ReadableTextColour;
using kab::reader::RelativeLuminance;
using kab::reader::Rgb;

constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};

TEST(Contrast, RatiosOfKnownPairs) {
  struct Case {
    Rgb a, b;
    double ratio;
  } cases[] = {
      {kBlack, kWhite, 21.0},
      {kWhite, kBlack, 21.0},  // the order of the pair does not matter
      {kWhite, kWhite, 1.0},
      {{255, 0, 0}, kWhite, 3.998},        // pure red on white: below the threshold
      {{0, 0, 255}, kWhite, 8.592},
      {{255, 255, 0}, kWhite, 1.074},       // code 6 on the default background
      {{128, 128, 128}, kWhite, 3.949},     // code 8
      {{118, 118, 118}, kWhite, 4.542},     // the lightest grey that passes on white
      {{119, 119, 119}, kWhite, 4.478},
      {{0, 0, 128}, kBlack, 1.312},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.a.red) << "," << int(c.a.green) << "," << int(c.a.blue));
    EXPECT_NEAR(ContrastRatio(c.a, c.b), c.ratio, 0.002);
  }
  EXPECT_DOUBLE_EQ(RelativeLuminance(kBlack), 0.0);
  EXPECT_DOUBLE_EQ(RelativeLuminance(kWhite), 1.0);
}

TEST(Contrast, TextBelowTheThresholdTurnsBlackOrWhite) {
  struct Case {
    Rgb text, background, shown;
  } cases[] = {
      {kBlack, kWhite, kBlack},                         // the default page stays as it is
      {{118, 118, 118}, kWhite, {118, 118, 118}},       // just above 4.5: kept
      {{119, 119, 119}, kWhite, kBlack},                // just below: black is the better
      {{255, 255, 0}, kWhite, kBlack},
      {{0, 0, 128}, kBlack, kWhite},                    // navy on black: white
      {{0, 0, 255}, {0, 0, 128}, kWhite},
      {{255, 0, 0}, {255, 0, 255}, kBlack},             // red on magenta: magenta is light
      {{128, 128, 128}, {128, 128, 128}, kBlack},       // invisible text: grey is nearer white
      {{0, 255, 255}, {0, 128, 128}, kWhite},           // near the crossing: white by a little
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.text.red) << "," << int(c.text.green) << "," << int(c.text.blue)
                                    << " on " << int(c.background.red) << "," << int(c.background.green)
                                    << "," << int(c.background.blue));
    EXPECT_EQ(ReadableTextColour(c.text, c.background), c.shown);
  }
}

// Whatever the novel picks from its 16 codes, the text shown reaches the threshold.
TEST(Contrast, EveryPairOfColourCodesEndsReadable) {
  for (int text = 0; text < 16; ++text)
    for (int background = 0; background < 16; ++background) {
      SCOPED_TRACE(testing::Message() << text << " on " << background);
      const Rgb shown = ReadableTextColour(ColourOfCode(text), ColourOfCode(background));
      EXPECT_GE(ContrastRatio(shown, ColourOfCode(background)), 4.5);
    }
}

}  // namespace
