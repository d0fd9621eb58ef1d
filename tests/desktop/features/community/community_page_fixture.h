#pragma once

#include <QApplication>
#include <QDialog>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "desktop/features/community/community_page.h"
#include "core/features/settings/data/cloud_unit_preferences.h"
#include "core/features/settings/data/firestore_settings_cloud_store.h"
#include "desktop/features/community/desktop_community.h"
#include "desktop/shell/desktop_workspace_controller.h"
#include "desktop/shell/desktop_workspace_scope.h"
#include "desktop/widgets/observable_flag.h"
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

}  // namespace quorvane::desktop::community_testing
