/*
 * Runs the username check, the first profile save and the opt-in saves as coroutines over one
 * repository, and turns their results into a status and two flags the pane can read. An operation
 * that goes to the repository sets its starting state, notifies, awaits the call through settle,
 * which hands an exception back as a value, then writes the outcome and notifies again. The two
 * saves share saving_ and so exclude each other, while a username check can run beside them. After
 * an await, members may be touched only once the alive flag has been read.
 */
#include "core/features/community/presentation/community_profile_view_model.h"

#include "core/features/community/domain/community_errors.h"
#include "core/features/community/domain/community_handle.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/text/ascii_trim.h"

namespace quorvane::community {
namespace {

const AppLogger& profileLog() { return AppLog::of("community_profile"); }

}  // namespace

CommunityProfileViewModel::CommunityProfileViewModel(std::shared_ptr<FirestoreCommunityProfileRepository> profiles,
                                                     QObject* parent)
    : QObject(parent), profiles_(std::move(profiles)) {}

// Suspended operations hold their own copy of the alive pointer, so they can still read the false
// set here after the members are gone.
CommunityProfileViewModel::~CommunityProfileViewModel() {
  *alive_ = false;
  disposed_ = true;
}

void CommunityProfileViewModel::notify() {
  if (!disposed_) emit changed();
}

QCoro::Task<void> CommunityProfileViewModel::checkHandle(std::string text) {
  const std::string handle = CommunityHandle::normalize(text);
  if (!CommunityHandle::isValid(handle)) {
    // A lone "@" is something typed: it shows the rule, where a blank field shows nothing.
    handleStatus_ = trimAsciiWhitespace(text).empty() ? HandleStatus::unknown : HandleStatus::invalid;
    notify();
    co_return;
  }
  auto alive = alive_;
  auto profiles = profiles_;
  handleStatus_ = HandleStatus::checking;
  notify();
  auto available = co_await settle(profiles->isHandleAvailable(handle));
  if (!*alive) co_return;
  if (available.failed()) {
    profileLog().warning("Handle availability check failed: " + db::errorTypeAndMessage(available.error));
    // A failed check says nothing about the username, so the status falls back to unknown rather
    // than taken.
    handleStatus_ = HandleStatus::unknown;
  } else {
    handleStatus_ = std::move(available).get() ? HandleStatus::available : HandleStatus::taken;
  }
  notify();
}

QCoro::Task<std::optional<CommunityProfile>> CommunityProfileViewModel::save(std::string displayName,
                                                                               std::string handle,
                                                                               bool leaderboardOptIn,
                                                                               bool activityFeedOptIn) {
  // Refused without a notify, so the flags keep describing the save already running.
  if (saving_) co_return std::nullopt;
  auto alive = alive_;
  auto profiles = profiles_;
  saving_ = true;
  saveFailed_ = false;
  notify();
  auto saved = co_await settle(
      profiles->saveProfile(std::move(displayName), std::move(handle), leaderboardOptIn, activityFeedOptIn));
  if (!*alive) co_return std::nullopt;
  std::optional<CommunityProfile> result;
  if (!saved.failed()) {
    result = std::move(saved).get();
  } else {
    // Rethrowing recovers the type of the stored exception. A taken username goes to the status
    // and leaves saveFailed_ false; anything else sets the flag.
    try {
      std::rethrow_exception(saved.error);
    } catch (const HandleUnavailableException&) {
      handleStatus_ = HandleStatus::taken;
    } catch (...) {
      saveFailed_ = true;
      profileLog().warning("Profile save failed: " + db::errorTypeAndMessage(saved.error));
    }
  }
  saving_ = false;
  notify();
  co_return result;
}

QCoro::Task<bool> CommunityProfileViewModel::saveOptIns(std::optional<bool> leaderboardOptIn,
                                                        std::optional<bool> activityFeedOptIn) {
  if (saving_) co_return false;
  if (!leaderboardOptIn && !activityFeedOptIn) co_return true;
  auto alive = alive_;
  auto profiles = profiles_;
  saving_ = true;
  saveFailed_ = false;
  notify();
  Settled<void> outcome;
  // Starts as a success, so a skipped leaderboard write does not count as a failure. With (none,
  // true) the second write runs and decides the result; with (true, true) and a failing first
  // write, the second is skipped and the result is false.
  outcome.value.emplace();
  if (leaderboardOptIn) outcome = co_await settle(profiles->setLeaderboardOptIn(*leaderboardOptIn));
  if (!outcome.failed() && activityFeedOptIn) {
    outcome = co_await settle(profiles->setActivityFeedOptIn(*activityFeedOptIn));
  }
  if (!*alive) co_return false;
  if (outcome.failed()) {
    saveFailed_ = true;
    profileLog().warning("Opt-in save failed: " + db::errorTypeAndMessage(outcome.error));
  }
  saving_ = false;
  notify();
  co_return !outcome.failed();
}

}  // namespace quorvane::community
