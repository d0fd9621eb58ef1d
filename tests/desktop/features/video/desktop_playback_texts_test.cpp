/*
 * Checks the pure functions behind desktop playback: the texts handed to mpv, the sorting of mpv's
 * messages, the texture size, the settled test after a seek and the short clip tag. Each takes
 * plain values and returns a value, so the tests need no player, window or event loop. The
 * expected filter and EDL strings are compared character by character, so a change of number
 * format or order shows up here.
 */
#include "desktop/features/video/desktop_playback_texts.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane::desktop {
namespace {

using std::chrono::microseconds;
using Mix = session_audio::SessionAudioChannelMix;

// The number between percent signs is the path's length in bytes, which is what lets mpv read
// separators inside it as plain text. A zero start and a missing length are left out. Times are
// written in seconds with six decimals, so 1 µs stays visible as 0.000001.
TEST(DesktopVideoSequenceEdl, PrefixesByteLengthsAndWritesOnlyGivenFields) {
  EXPECT_EQ(desktopVideoSequenceEdl({{"/v/A.MP4", microseconds(0), std::nullopt},
                                     {"/v/B.MP4", microseconds(1'500'000), microseconds(30'000'000)}}),
            "edl://%8%/v/A.MP4;%8%/v/B.MP4,start=1.500000,length=30.000000");
  // Separators inside a path stay unescaped; "é" counts its two UTF-8 bytes.
  EXPECT_EQ(desktopVideoSequenceEdl({{"/v/a;b,c%d.MP4", microseconds(0), microseconds(1)}}),
            "edl://%14%/v/a;b,c%d.MP4,length=0.000001");
  EXPECT_EQ(desktopVideoSequenceEdl({{"/v/\xc3\xa9.MP4", microseconds(0), std::nullopt}}),
            "edl://%9%/v/\xc3\xa9.MP4");
}

TEST(MpvChannelMixFilter, WritesTheChainOfEachMix) {
  const std::string leftHalf = "equalizer=f=1000:t=o:w=20:g=-6.0206:c=FL";
  // Without a c= part a band acts on both channels; the row that cuts only one side adds c=FR to
  // each band.
  const std::string bands =
      "equalizer=f=30:t=o:w=1.5:g=-21,equalizer=f=55:t=o:w=1.3:g=-9,equalizer=f=100:t=o:w=0.6:g=-3";
  struct Row {
    Mix mix;
    std::string expected;
  };
  // The gains run left from left, left from right, right from left, right from right. For 0.25,
  // 0.5, 0.25, 0.5 the left input is halved (20·log10 0.5 = -6.0206 dB), then the mono step
  // averages: (0.5·L + R) / 2 = 0.25·L + 0.5·R on both sides. A gain of 0 has no finite decibel
  // value and is written as -120. The last two rows bracket the smallest change written: 1.0000575
  // is just under 0.0005 dB and gives no filter, 1.0000576 is just over.
  const Row rows[] = {
      {Mix::identity(), ""},
      {{0.5, 0, 0, 1, false, false}, "format=format=floatp,lavfi=[" + leftHalf + "]"},
      {{0.25, 0.5, 0.25, 0.5, false, false},
       "format=format=floatp,lavfi=[" + leftHalf + "],format=channels=mono,format=channels=stereo"},
      {{0.5, 0.5, 0.5, 0.5, false, false}, "format=channels=mono,format=channels=stereo"},
      {Mix::identityWithRumbleCut(), "format=format=floatp,lavfi=[" + bands + "]"},
      {{1, 0, 0, 1, false, true},
       "format=format=floatp,lavfi=[equalizer=f=30:t=o:w=1.5:g=-21:c=FR,equalizer=f=55:t=o:w=1.3:g=-9:c=FR,"
       "equalizer=f=100:t=o:w=0.6:g=-3:c=FR]"},
      {{0.4, 0.1, 0.2, 0.5, false, false}, ""},  // unequal cross-feed plays as recorded
      {{0, 0, 0, 1, false, false}, "format=format=floatp,lavfi=[equalizer=f=1000:t=o:w=20:g=-120.0000:c=FL]"},
      {{1.0000575, 0, 0, 1, false, false}, ""},
      {{1.0000576, 0, 0, 1, false, false}, "format=format=floatp,lavfi=[equalizer=f=1000:t=o:w=20:g=0.0005:c=FL]"},
  };
  for (const auto& row : rows) EXPECT_EQ(mpvChannelMixFilter(row.mix), row.expected) << row.mix.toString();
}

TEST(MpvAudioFilterChain, AddsTheTempoPartAfterTheMix) {
  EXPECT_EQ(mpvAudioFilterChain(mpvChannelMixFilter({0.5, 0, 0, 1, false, false}), true),
            "format=format=floatp,lavfi=[equalizer=f=1000:t=o:w=20:g=-6.0206:c=FL],format=format=float,scaletempo");
  // An empty mix must not leave a leading comma in the chain.
  EXPECT_EQ(mpvAudioFilterChain("", true), "format=format=float,scaletempo");
  EXPECT_EQ(mpvAudioFilterChain("", false), "");
  EXPECT_TRUE(isMpvAudioFilterFailure("af: Audio filter initialization failed"));
  EXPECT_FALSE(isMpvAudioFilterFailure("vd: could not open codec"));
}

TEST(MpvSoundOutputFailure, OnlyAMissingSoundOutputIsTold) {
  struct Row {
    const char* prefix;
    const char* text;
    bool soundOnly;
  };
  // Prefix and text both count: the two cplayer rows differ only in their text, while the last row
  // has "no sound" under a prefix that does not qualify.
  for (const auto& row : {Row{"ao/alsa", "Playback open error: Device or resource busy", true},
                          Row{"ao", "Failed to initialize audio driver 'pulse'", true},
                          Row{"cplayer", "Could not open/initialize audio device -> no sound.", true},
                          Row{"cplayer", "Failed to recognize file format.", false},
                          Row{"vd", "Could not open codec.", false},
                          Row{"af", "Audio filter initialization failed", false},
                          Row{"audio", "no sound here is not about the device", false}}) {
    EXPECT_EQ(isMpvSoundOutputFailure(row.prefix, row.text), row.soundOnly) << row.prefix << ": " << row.text;
  }
}

TEST(DesktopVideoTextureSize, FollowsTwiceTheShownScaleWithinTheNativeSize) {
  struct Row {
    DesktopPixelSize native, surface;
    std::optional<DesktopPixelSize> expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // First row: 960 / 3840 = 0.25, doubled to 0.5, gives 1920x1080. In the third the doubled scale
  // is below 1/64, so that step is used: 3840 / 64 = 60 and 2160 / 64 = 33.75, rounded to 34. An
  // empty or infinite surface, or an unknown native size, gives no size at all.
  const Row rows[] = {
      {{3840, 2160}, {960, 540}, DesktopPixelSize{1920, 1080}},
      {{3840, 2160}, {2000, 1125}, DesktopPixelSize{3840, 2160}},
      {{3840, 2160}, {10, 10}, DesktopPixelSize{60, 34}},  // the smallest step, 1/64
      {{1000, 1000}, {2, 2}, DesktopPixelSize{16, 16}},    // never under 16 px
      {{3840, 2160}, {0, 0}, std::nullopt},
      {{3840, 2160}, {inf, 500}, std::nullopt},
      {{0, 0}, {960, 540}, std::nullopt},
      {{320, 180}, {10000, 10000}, DesktopPixelSize{320, 180}},
      {{10, 8}, {2, 2}, DesktopPixelSize{10, 8}},  // a side under 16 px keeps its own size
  };
  for (const auto& row : rows) {
    EXPECT_EQ(desktopVideoTextureSize(row.native, row.surface), row.expected)
        << row.native.width << "x" << row.native.height << " on " << row.surface.width << "x" << row.surface.height;
  }
}

TEST(DesktopPositionSettled, IsTrueWithinFiftyMillisecondsInclusive) {
  const microseconds target(2'000'000);
  const microseconds tolerance(50'000);
  EXPECT_TRUE(desktopPositionSettled("2.050000", target, tolerance));
  // In binary doubles 2 - 1.95 comes out slightly above 0.05, so a plain comparison in seconds
  // would reject this edge.
  EXPECT_TRUE(desktopPositionSettled("1.950000", target, tolerance));
  EXPECT_FALSE(desktopPositionSettled("2.050001", target, tolerance));
  EXPECT_FALSE(desktopPositionSettled("", target, tolerance));
  // Common number parsers accept "nan", so a successful parse alone does not make a position
  // usable.
  EXPECT_FALSE(desktopPositionSettled("nan", target, tolerance));
}

TEST(DesktopPlaybackTag, IsTwelveHexDigitsOfTheSha256) {
  // SHA-256 of "abc" begins ba7816bf8f01.
  EXPECT_EQ(desktopPlaybackTag("abc"), "ba7816bf8f01");
}

}  // namespace
}  // namespace quorvane::desktop
