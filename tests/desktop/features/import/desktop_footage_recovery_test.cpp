#include "desktop/features/import/desktop_footage_recovery.h"

#include <gtest/gtest.h>

namespace quorvane::desktop {
namespace {

using session_video::SessionVideoSegment;
using session_video::VideoImportMatch;
using Reason = LinkedFootageUnavailableReason;

SessionVideoSegment link(const std::string& path, const std::string& name, std::optional<std::int64_t> size) {
  SessionVideoSegment segment;
  segment.localPath = path;
  segment.sourceFileName = name;
  segment.fileSizeBytes = size;
  return segment;
}

VideoImportMatch offering(std::vector<std::pair<std::string, std::optional<std::int64_t>>> files) {
  VideoImportMatch match;
  for (auto& [name, size] : files) {
    match.segments.emplace_back();
    match.segments.back().file.name = name;
    match.segments.back().file.sizeBytes = size;
  }
  return match;
}

// A session whose linked clips are all external and none opens: each path with why, gone for good when the
// reason is a missing file.
SessionVideoResolution unavailable(const std::vector<SessionVideoSegment>& linked,
                                   const std::map<std::string, std::optional<Reason>>& reasons) {
  SessionVideoResolution resolution;
  resolution.segments = linked;
  resolution.segmentCount = static_cast<int>(linked.size());
  resolution.externalCount = static_cast<int>(linked.size());
  for (const auto& [path, reason] : reasons) {
    resolution.unavailablePaths.insert(path);
    if (!reason) continue;
    resolution.unavailableReasons[path] = *reason;
    if (*reason == Reason::fileMissing) resolution.confirmedGone.insert(path);
  }
  return resolution;
}

// Which dead links a scan's files can take over: only by name and a known size of at least one byte on both
// sides, never a file that is there but unreadable; and replacing only when nothing relinks and all is gone.
TEST(DesktopFootageRecoveryTest, RelinksNeedNameAndKnownSizeAndReplacingNeedsAllFootageGone) {
  const std::vector<SessionVideoSegment> linked{
      link("/card/A.MP4", "A.MP4", 100),  link("/card/B.MP4", "B.MP4", 200), link("/card/C.MP4", "C.MP4", 0),
      link("/card/D.MP4", "D.MP4", std::nullopt), link("/card/E.MP4", "E.MP4", 500)};
  struct Case {
    std::string what;
    std::map<std::string, std::optional<Reason>> reasons;
    std::vector<VideoImportMatch> offered;
    bool relinkAllowed;
    std::set<std::string> relinkPaths;
    std::set<std::string> replacePaths;
  };
  const std::map<std::string, std::optional<Reason>> allGone{{"/card/A.MP4", Reason::fileMissing},
                                                             {"/card/B.MP4", Reason::fileMissing},
                                                             {"/card/C.MP4", Reason::fileMissing},
                                                             {"/card/D.MP4", Reason::fileMissing},
                                                             {"/card/E.MP4", Reason::fileMissing}};
  const std::vector<Case> cases{
      {"same name and size relinks; a size that differs does not",
       allGone, {offering({{"A.MP4", 100}, {"B.MP4", 201}})}, true, {"/card/A.MP4"}, {}},
      {"a dead link of unknown or zero size is never relinked",
       allGone, {offering({{"C.MP4", 0}, {"D.MP4", std::nullopt}})}, true, {}, {"/card/A.MP4", "/card/B.MP4", "/card/C.MP4", "/card/D.MP4", "/card/E.MP4"}},
      {"an offered file of unknown size matches nothing",
       allGone, {offering({{"E.MP4", std::nullopt}})}, true, {}, {"/card/A.MP4", "/card/B.MP4", "/card/C.MP4", "/card/D.MP4", "/card/E.MP4"}},
      {"a file there but unreadable is neither relinked nor replaced",
       {{"/card/A.MP4", Reason::permissionDenied}, {"/card/E.MP4", Reason::fileMissing}},
       {offering({{"A.MP4", 100}})}, true, {}, {}},
      {"a missing path without a reason counts as dead",
       {{"/card/A.MP4", std::nullopt}}, {offering({{"A.MP4", 100}})}, true, {"/card/A.MP4"}, {}},
      {"the camera never relinks; gone footage can be replaced",
       allGone, {offering({{"A.MP4", 100}})}, false, {}, {"/card/A.MP4", "/card/B.MP4", "/card/C.MP4", "/card/D.MP4", "/card/E.MP4"}},
      {"a drive that is only unplugged is not gone",
       {{"/card/A.MP4", Reason::volumeMissing}}, {offering({{"Z.MP4", 9}})}, true, {}, {}},
  };
  for (const auto& c : cases) {
    const DesktopFootageRecovery recovery =
        footageRecoveryFor(unavailable(linked, c.reasons), linked, c.offered, c.relinkAllowed);
    EXPECT_EQ(recovery.relinkPaths, c.relinkPaths) << c.what;
    EXPECT_EQ(recovery.replacePaths, c.replacePaths) << c.what;
    EXPECT_EQ(recovery.isEmpty(), c.relinkPaths.empty() && c.replacePaths.empty()) << c.what;
  }
  // Without a resolution, or with nothing missing, there is nothing to recover.
  EXPECT_EQ(footageRecoveryFor(std::nullopt, linked, {offering({{"A.MP4", 100}})}, true), DesktopFootageRecovery::none());
  EXPECT_EQ(footageRecoveryFor(SessionVideoResolution{}, linked, {offering({{"A.MP4", 100}})}, true),
            DesktopFootageRecovery::none());
}

// The kind a choice offers: a relink when any chosen file takes over a dead link, else a replace while the
// footage is gone, nothing for no matches.
TEST(DesktopFootageRecoveryTest, TheKindFollowsTheChosenFiles) {
  DesktopFootageRecovery relinkable;
  relinkable.relinkPaths = {"/card/A.MP4"};
  relinkable.relinkFiles = {{"A.MP4", 100}};
  DesktopFootageRecovery replaceable;
  replaceable.replacePaths = {"/card/A.MP4"};
  struct Case {
    const DesktopFootageRecovery* recovery;
    std::vector<VideoImportMatch> chosen;
    std::optional<DesktopFootageRecoveryKind> kind;
  };
  const std::vector<Case> cases{
      {&relinkable, {offering({{"X.MP4", 5}}), offering({{"A.MP4", 100}})}, DesktopFootageRecoveryKind::relink},
      {&relinkable, {offering({{"A.MP4", 101}})}, std::nullopt},
      {&replaceable, {offering({{"X.MP4", 5}})}, DesktopFootageRecoveryKind::replace},
      {&replaceable, {}, std::nullopt},
      {&DesktopFootageRecovery::none(), {offering({{"A.MP4", 100}})}, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].recovery->kindFor(cases[i].chosen), cases[i].kind) << "case " << i;
  }
}

}  // namespace
}  // namespace quorvane::desktop
