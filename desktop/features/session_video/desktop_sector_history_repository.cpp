#include "desktop/features/session_video/desktop_sector_history_repository.h"

#include <utility>

#include "desktop/features/session_library/zizad_ariva_session_library.h"

namespace quorvane::desktop {

std::shared_ptr<DesktopSectorHistoryRepository> DesktopSectorHistoryRepository::over(
    std::weak_ptr<ZizadArivaSessionLibrary> library) {
  Library calls;
  calls.confirmComplete = [library]() -> QCoro::Task<bool> {
    auto held = library.lock();
    if (!held) co_return false;
    auto confirming = held->confirmComplete();
    co_return co_await std::move(confirming);
  };
  calls.loadSessions = [library]() -> QCoro::Task<std::vector<SessionRecordingSummary>> {
    auto held = library.lock();
    if (!held) co_return std::vector<SessionRecordingSummary>{};
    auto loading = held->loadSessions();
    co_return co_await std::move(loading);
  };
  calls.loadGpsSamples = [library](SessionRecordingSummary session) -> QCoro::Task<samples::GpsSampleListPtr> {
    auto held = library.lock();
    auto source = held ? held->playbackDataSource() : nullptr;
    if (!source) co_return samples::GpsSampleListPtr{};
    auto loading = source->loadGpsSamples(std::move(session));
    co_return co_await std::move(loading);
  };
  return std::make_shared<DesktopSectorHistoryRepository>(std::move(calls));
}

QCoro::Task<std::vector<SessionRecordingSummary>> DesktopSectorHistoryRepository::loadSessions() {
  auto confirming = library_.confirmComplete();
  const bool complete = co_await std::move(confirming);
  if (!complete) throw SectorHistoryListIncomplete();
  auto loading = library_.loadSessions();
  co_return co_await std::move(loading);
}

QCoro::Task<samples::GpsSampleListPtr> DesktopSectorHistoryRepository::loadGpsSamples(SessionRecordingSummary session) {
  auto loading = library_.loadGpsSamples(std::move(session));
  co_return co_await std::move(loading);
}

}  // namespace quorvane::desktop
