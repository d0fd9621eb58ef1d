#pragma once

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QScreen>
#include <QVBoxLayout>
#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/features/community/community_page.h"
#include "core/features/settings/data/cloud_unit_preferences.h"
#include "core/features/settings/data/firestore_settings_cloud_store.h"
#include "desktop/features/community/desktop_community.h"
#include "desktop/shell/desktop_workspace_controller.h"
#include "desktop/shell/desktop_workspace_scope.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/observable_flag.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/core/features/community/community_test_support.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop::community_testing {

// One member's community services over the shared embedded cloud of the fixture, signed in usably.
inline std::shared_ptr<DesktopCommunity> servicesOf(community::testing::CommunityMember& member) {
  member.auth->setSession(quorvane::testing::linkedMember(member.uid));
  auto services = std::make_shared<DesktopCommunity>();
  services->repositories.auth = member.auth;
  services->repositories.profiles = member.profiles;
  services->repositories.friends = member.friends;
  services->repositories.dataShares = member.shares;
  services->repositories.feed = member.feed;
  services->unitPreferences = std::make_shared<settings::CloudUnitPreferences>(
      std::make_shared<settings::FirestoreSettingsCloudStore>(member.documents),
      [uid = member.uid] { return std::optional<std::string>(uid); });
  services->repositories.leaderboards = member.leaderboards;
  return services;
}

// A window holding one community page in its destination's scope, with the places and notes it reported and
// the breadcrumb and actions it published.
struct PageWindow {
  ObservableFlag inspectorCollapsed{false};
  DesktopWorkspaceController controller{inspectorCollapsed};
  QWidget window;
  CommunityPage* page = nullptr;
  std::vector<std::string> places;
  std::vector<QString> messages;
  int invalidations = 0;

  explicit PageWindow(std::shared_ptr<DesktopCommunity> community, QSize size = {1200, 800},
                      std::shared_ptr<const l10n::AppLocalizations> texts = nullptr) {
    if (texts) {
      l10n::LocalizationScope::install(&window, texts);
      window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    }
    if (community) community->invalidate = [this] { ++invalidations; };
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    CommunityPage::Inputs inputs;
    inputs.community = std::move(community);
    inputs.onPlaceChanged = [this](const std::string& place) { places.push_back(place); };
    inputs.showMessage = [this](const QString& text) { messages.push_back(text); };
    page = new CommunityPage(std::move(inputs));
    column->addWidget(new DesktopWorkspaceScope(controller, page, &window));
    window.resize(size);
    window.show();
  }

  template <typename T>
  T* find(const QString& name) const {
    return window.findChild<T*>(name);
  }
  // The open dialog of that name, once it is there.
  QDialog* dialog(const QString& name) const {
    QDialog* found = nullptr;
    quorvane::testing::runLoopUntil([&] { return (found = window.findChild<QDialog*>(name)) != nullptr; });
    return found;
  }
  // The published breadcrumb's labels.
  std::vector<QString> trail() const {
    std::vector<QString> labels;
    for (const auto& segment : controller.segments()) labels.push_back(segment.label);
    return labels;
  }
  const DesktopWorkspaceAction* action(const QString& id) const {
    for (const auto& a : controller.actions()) {
      if (a.id == id) return &a;
    }
    return nullptr;
  }
  bool showsSections() const {
    auto* sections = find<QWidget>(QStringLiteral("community-sections"));
    return sections != nullptr && sections->isVisible();
  }
};

// Pictures of community surfaces. They are taken only when QUORVANE_SCREENSHOT_DIR names a folder, in the first
// language of QUORVANE_SCREENSHOT_LANGUAGES ("en" by default), with the desktop theme and reduced motion; alice
// and bob have their profiles.
class CommunityScreenshotTest : public community::testing::ThreeMembersTest {
 protected:
  void SetUp() override {
    folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
    QDir().mkpath(folder);
    desktopTheme().applyTo(*qApp);
    setDesktopPrefersReducedMotion(true);
    language = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGES", QStringLiteral("en")).split(',').front();
    texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language(language.toStdString()));
    quorvane::testing::await(alice.profiles->saveProfile("Alice Martin", "alice_fast", true, true));
    quorvane::testing::await(bob.profiles->saveProfile("Bob Okafor", "bob_racer", true, true));
  }

  // Lets layouts, animations and deferred deletions finish.
  static void settle() {
    quorvane::testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    quorvane::testing::drainEvents();
  }

  // Once settled, saves the picture of `widget`'s window as community-<name>-<language>.png.
  void save(QWidget& widget, const QString& name) {
    settle();
    const QString file = QDir(folder).filePath(QStringLiteral("community-%1-%2.png").arg(name, language));
    QPixmap shot = widget.screen() ? widget.screen()->grabWindow(widget.winId()) : QPixmap();
    if (shot.isNull()) shot = widget.grab();
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
  }

  QString folder;
  QString language;
  std::shared_ptr<const l10n::AppLocalizations> texts;
};

}  // namespace quorvane::desktop::community_testing
