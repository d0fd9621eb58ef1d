#pragma once

// The earlier sessions the all-time sector references are taken from: the session library's list, but only
// once the library confirmed that list complete, so that an all-time best is never claimed from part of it.

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/features/lap_timing/data/live_sector_history_loader.h"

namespace quorvane::desktop {

class ZizadArivaSessionLibrary;

// The list was not confirmed complete.
class SectorHistoryListIncomplete : public std::logic_error {
 public:
  SectorHistoryListIncomplete()
      : std::logic_error(
            "The session list is not confirmed complete; an all-time sector record cannot be claimed from it.") {}
};

class DesktopSectorHistoryRepository final : public lap_timing::SectorHistorySessionSource {
 public:
  struct Library {
    std::function<QCoro::Task<bool>()> confirmComplete;
    std::function<QCoro::Task<std::vector<SessionRecordingSummary>>()> loadSessions;
    std::function<QCoro::Task<samples::GpsSampleListPtr>(SessionRecordingSummary)> loadGpsSamples;
  };

  explicit DesktopSectorHistoryRepository(Library library) : library_(std::move(library)) {}
  // Over the run's session library and its playback data; the library may close first.
  static std::shared_ptr<DesktopSectorHistoryRepository> over(std::weak_ptr<ZizadArivaSessionLibrary> library);

  QCoro::Task<std::vector<SessionRecordingSummary>> loadSessions() override;
  QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary session) override;

 private:
  Library library_;
};

}  // namespace quorvane::desktop
