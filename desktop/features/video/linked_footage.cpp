#include "desktop/features/video/linked_footage.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/platform/async/time_limit.h"
#include "core/platform/async/worker_pool.h"

namespace quorvane::desktop {

namespace fs = std::filesystem;

std::string nameOf(LinkedFootageUnavailableReason reason) {
  switch (reason) {
    case LinkedFootageUnavailableReason::volumeMissing:
      return "volumeMissing";
    case LinkedFootageUnavailableReason::fileMissing:
      return "fileMissing";
    case LinkedFootageUnavailableReason::permissionDenied:
      return "permissionDenied";
  }
  return "fileMissing";
}

std::optional<LinkedFootageUnavailability> LinkedFootageUnavailability::leading(
    const std::vector<LinkedFootageUnavailability>& all) {
  if (all.empty()) return std::nullopt;
  for (const auto reason : {LinkedFootageUnavailableReason::permissionDenied,
                            LinkedFootageUnavailableReason::fileMissing}) {
    for (const auto& one : all) {
      if (one.reason == reason) return LinkedFootageUnavailability{reason, std::nullopt};
    }
  }
  std::optional<std::string> shared = all.front().volumeName;
  for (const auto& one : all) {
    if (one.volumeName != shared) {
      shared.reset();
      break;
    }
  }
  return LinkedFootageUnavailability{LinkedFootageUnavailableReason::volumeMissing, shared};
}

namespace {

QCoro::Task<bool> answeredInTime(QCoro::Task<bool> test) {
  try {
    auto limited = withinTimeLimit(std::move(test), LinkedFootageFiles::kTimeLimit, Clock::currentShared());
    const bool yes = co_await std::move(limited);
    co_return yes;
  } catch (const TimeLimitExceeded&) {
    co_return false;
  } catch (const WorkerUnavailableError&) {
    co_return false;
  }
}

}  // namespace

QCoro::Task<bool> LinkedFootageFiles::fileExists(std::string path) {
  auto testing = WorkerPool::fileProbes().run(
      [](const std::string& file) {
        std::error_code error;
        return fs::is_regular_file(fs::path(file), error) && !error;
      },
      std::move(path));
  auto answering = answeredInTime(std::move(testing));
  const bool yes = co_await std::move(answering);
  co_return yes;
}

QCoro::Task<bool> LinkedFootageFiles::opensForRead(std::string path) {
  auto testing = WorkerPool::fileProbes().run(
      [](const std::string& file) {
        std::ifstream stream(fs::path(file), std::ios::binary);
        return stream.is_open();
      },
      std::move(path));
  auto answering = answeredInTime(std::move(testing));
  const bool yes = co_await std::move(answering);
  co_return yes;
}

std::optional<LinkedFootageFiles::Volume> LinkedFootageFiles::volumeOf(const std::string& path) {
  for (const std::string root : {"/media/", "/run/media/"}) {
    if (!path.starts_with(root)) continue;
    // <root><user>/<drive>/…
    const auto userEnd = path.find('/', root.size());
    if (userEnd == std::string::npos || userEnd == root.size()) return std::nullopt;
    const auto driveEnd = path.find('/', userEnd + 1);
    if (driveEnd == std::string::npos || driveEnd == userEnd + 1) return std::nullopt;
    return Volume{path.substr(0, driveEnd), path.substr(userEnd + 1, driveEnd - userEnd - 1)};
  }
  return std::nullopt;
}

QCoro::Task<std::vector<std::pair<std::string, LinkedFootageUnavailability>>> LinkedFootageFiles::classify(
    std::vector<std::string> paths) {
  const auto lookedAt = [](std::string path, bool folder) {
    return answeredInTime(WorkerPool::fileProbes().run(
        [folder](const std::string& file) {
          std::error_code error;
          const bool yes = folder ? fs::is_directory(file, error) : fs::exists(fs::path(file), error);
          return yes && !error;
        },
        std::move(path)));
  };
  std::map<std::string, bool> volumePresent;
  std::vector<std::pair<std::string, LinkedFootageUnavailability>> out;
  for (const auto& path : paths) {
    if (const auto volume = volumeOf(path)) {
      if (!volumePresent.contains(volume->folder)) {
        auto present = lookedAt(volume->folder, true);
        volumePresent[volume->folder] = co_await std::move(present);
      }
      if (!volumePresent[volume->folder]) {
        out.emplace_back(path, LinkedFootageUnavailability{LinkedFootageUnavailableReason::volumeMissing, volume->name});
        continue;
      }
    }
    auto existing = lookedAt(path, false);
    const bool exists = co_await std::move(existing);
    out.emplace_back(path, LinkedFootageUnavailability{exists ? LinkedFootageUnavailableReason::permissionDenied
                                                              : LinkedFootageUnavailableReason::fileMissing,
                                                       std::nullopt});
  }
  co_return out;
}

}  // namespace quorvane::desktop
