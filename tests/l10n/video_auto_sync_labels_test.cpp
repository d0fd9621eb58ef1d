/*
 * Pins the label shown when a way of auto-syncing a video is unavailable. One table of reasons and
 * English texts drives both checks: exact wording in English, then distinct wording in German. The
 * table has to name each reason once, because a repeated row would add nothing to the German set.
 */
#include <gtest/gtest.h>

#include <set>

#include "l10n/app_localizations_lookup.h"
#include "l10n/labels/video_auto_sync_labels.h"

namespace quorvane::l10n {
namespace {

TEST(VideoAutoSyncLabelsTest, EveryReasonHasItsOwnEnglishText) {
  using R = video_sync::VideoAutoSyncUnavailableReason;
  // The third argument of the label call is the caller's own text, here "M", which each expected
  // string carries in front of the dash.
  const auto english = lookupAppLocalizations(LocaleTag::language("en"));
  const struct {
    R reason;
    const char* text;
  } cases[] = {
      {R::noSlates, "M \u2014 no sync tones were recorded in this session"},
      {R::noEngineRevs, "M \u2014 this session recorded no engine revs"},
      {R::noEmbeddedGps, "M \u2014 this recording carries no GPS track"},
      {R::noSessionGps, "M \u2014 this session has no GPS to compare against"},
      {R::noAnchor, "M \u2014 nothing says where this starts in the session"},
      {R::noTimecode, "M \u2014 this recording carries no timecode"},
      {R::timecodeOutsideSession, "M \u2014 the recording\u2019s timecode doesn\u2019t cover this session"},
      {R::noSpeedOrRevs, "M \u2014 this session recorded no engine revs or speed"},
      {R::shortRecording, "M \u2014 only used when a recording runs longer than its session"},
      {R::noSyncedClip, "M \u2014 no other clip in this session is synced yet"},
      {R::phoneClipPlacedAtFirstFrame, "M \u2014 not used for this phone\u2019s own video"},
      {R::unsupported, "M \u2014 not available"},
      {R::unknownLength, "M \u2014 this clip starts before the session and its length could not be read"},
  };
  for (const auto& c : cases) EXPECT_EQ(videoAutoSyncUnavailableLabel(*english, c.reason, "M"), c.text);
  // Every language keeps the thirteen apart.
  const auto german = lookupAppLocalizations(LocaleTag::language("de"));
  std::set<std::string> texts;
  for (const auto& c : cases) texts.insert(videoAutoSyncUnavailableLabel(*german, c.reason, "M"));
  // Equal strings collapse in the set, so two reasons sharing one German text would leave 12. A
  // new row in the table has to raise this literal too.
  EXPECT_EQ(texts.size(), 13u);
}

}  // namespace
}  // namespace quorvane::l10n
