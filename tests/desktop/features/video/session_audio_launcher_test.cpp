#include "desktop/features/video/session_audio_launcher.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <stdexcept>

#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using testing::await;

class FakeAudioTarget final : public SessionAudioImportTarget {
 public:
  bool isDisposed = false;
  bool throwOnImport = false;
  std::vector<std::vector<std::string>> imports;
  std::vector<bool> copies;
  std::vector<std::pair<std::string, std::string>> relinks;
  std::vector<std::string> failures;
  std::set<std::string> cameraTracks;

  bool disposed() const override { return isDisposed; }
  QCoro::Task<void> importAudioFiles(std::vector<std::string> paths, std::optional<std::string>, bool copy,
                                     std::vector<session_video::SessionVideoSegment>) override {
    if (throwOnImport) throw std::runtime_error("unreadable recording");
    imports.push_back(std::move(paths));
    copies.push_back(copy);
    co_return;
  }
  QCoro::Task<void> relink(std::string trackId, std::string path) override {
    relinks.emplace_back(std::move(trackId), std::move(path));
    co_return;
  }
  void fail(const std::exception& error) override { failures.emplace_back(error.what()); }
  bool isCameraSound(const std::string& trackId) const override { return cameraTracks.contains(trackId); }
};

// A picker that answers the given paths and remembers the filters it was asked for; `onOpen` runs while it is open.
struct ScriptedPicker {
  NativeFilePanelAnswer answer;
  std::vector<QStringList> filters;
  std::function<void()> onOpen;
  SessionAudioFilePicker picker() {
    return [this](QPointer<QWidget>, NativeFilePanelRequest request) -> QCoro::Task<NativeFilePanelAnswer> {
      filters.push_back(request.nameFilters);
      if (onOpen) onOpen();
      NativeFilePanelAnswer copy = answer;
      co_return copy;
    };
  }
};

TEST(SessionAudioLauncherTest, PickedFilesAreCopiedInAndEntriesWithoutAPathAreDropped) {
  auto target = std::make_shared<FakeAudioTarget>();
  ScriptedPicker picker;
  picker.answer = std::vector<std::filesystem::path>{"/rec/a.WAV", "", "/rec/b.m4a"};
  await(importSessionAudio(nullptr, target, "cam", {}, picker.picker()));
  ASSERT_EQ(target->imports.size(), 1u);
  EXPECT_EQ(target->imports[0], (std::vector<std::string>{"/rec/a.WAV", "/rec/b.m4a"}));
  EXPECT_EQ(target->copies, (std::vector<bool>{true}));
  ASSERT_EQ(picker.filters.size(), 1u);
  EXPECT_EQ(picker.filters[0], QStringList{QStringLiteral("*.wav *.WAV *.m4a *.M4A *.mp3 *.MP3 *.aac *.AAC *.mp4 *.MP4 *.mov *.MOV")});
}

TEST(SessionAudioLauncherTest, NothingIsImportedWithoutFilesOrOnceTheControllerIsGone) {
  struct Case {
    const char* name;
    NativeFilePanelAnswer answer;
    bool disposeWhileOpen;
  };
  const std::vector<Case> cases{
      {"cancelled panel", std::nullopt, false},
      {"empty choice", std::vector<std::filesystem::path>{}, false},
      {"only entries without a path", std::vector<std::filesystem::path>{""}, false},
      {"controller disposed while the panel is open", std::vector<std::filesystem::path>{"/rec/a.wav"}, true},
  };
  for (const auto& c : cases) {
    auto target = std::make_shared<FakeAudioTarget>();
    ScriptedPicker picker;
    picker.answer = c.answer;
    if (c.disposeWhileOpen) picker.onOpen = [&] { target->isDisposed = true; };
    await(importSessionAudio(nullptr, target, std::nullopt, {}, picker.picker()));
    EXPECT_TRUE(target->imports.empty()) << c.name;
    EXPECT_TRUE(target->failures.empty()) << c.name;
  }
}

TEST(SessionAudioLauncherTest, ChosenFilesImportWithTheGivenCopyChoiceAndFailuresGoToTheController) {
  auto target = std::make_shared<FakeAudioTarget>();
  await(importChosenSessionAudio(nullptr, target, {}, std::nullopt, std::nullopt, {}));
  EXPECT_TRUE(target->imports.empty());
  await(importChosenSessionAudio(nullptr, target, {"/rec/a.wav"}, "cam", false, {}));
  EXPECT_EQ(target->copies, (std::vector<bool>{false}));
  target->throwOnImport = true;
  await(importChosenSessionAudio(nullptr, target, {"/rec/b.wav"}, "cam", std::nullopt, {}));
  EXPECT_EQ(target->failures, (std::vector<std::string>{"unreadable recording"}));
}

TEST(SessionAudioLauncherTest, TrackSettingsTitleTellsCameraSoundFromRecordingsAndRelinkWorksForBoth) {
  QWidget context;
  l10n::LocalizationScope::install(&context, l10n::lookupAppLocalizations(l10n::LocaleTag::language("en")));
  auto target = std::make_shared<FakeAudioTarget>();
  target->cameraTracks = {"camera-sound"};
  const auto cameraTitle = sessionAudioTrackSettingsTitle(*target, "camera-sound", &context);
  const auto recordingTitle = sessionAudioTrackSettingsTitle(*target, "recorder", &context);
  EXPECT_NE(cameraTitle, recordingTitle);
  ScriptedPicker picker;
  picker.answer = std::vector<std::filesystem::path>{"/rec/moved.wav"};
  await(relinkSessionAudioTrack(&context, target, "camera-sound", picker.picker()));
  await(relinkSessionAudioTrack(&context, target, "recorder", picker.picker()));
  EXPECT_EQ(target->relinks.size(), 2u);
}

}  // namespace
}  // namespace quorvane::desktop
