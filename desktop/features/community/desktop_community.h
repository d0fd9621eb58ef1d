#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

#include "core/features/settings/data/cloud_unit_preferences.h"
#include "desktop/features/community/community_repositories.h"

namespace quorvane::desktop {

// The community services the composition root hands to the shell when the backend started (recognised by
// the account's unit preferences): the repositories, the unit preferences, an optional wait for device
// attestation before the first read (this host has none) and the hook that drops the cached units.
struct DesktopCommunity {
  using AttestationWaiter = std::function<QCoro::Task<void>()>;

  CommunityRepositories repositories;
  std::shared_ptr<settings::CloudUnitPreferences> unitPreferences;
  AttestationWaiter attestationWaiter;
  std::function<void()> invalidate;

  // Completes once the community may make its first backend read; a failed attestation wait is logged and
  // never holds the page up.
  QCoro::Task<void> prepare() const;
};

}  // namespace quorvane::desktop
