#pragma once

#include <QTemporaryDir>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::testing {

// Points QUORVANE_HOME at a fresh temporary folder for the lifetime of the
// object and restores the previous value afterwards.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  std::filesystem::path path() const;

 private:
  QTemporaryDir dir_;
  std::optional<std::string> previous_;
};

}  // namespace quorvane::testing
