/*
 * Keeps the desktop window's arrangement in a preferences store, one key per setting. Readers take
 * the stored value, fall back to a default where the setting has one, and clamp sizes; writers
 * clamp sizes to the same limits and pass the value to write(), the one place that calls setValue.
 * There a refusal or an exception from the store ends as a warning in the log. The class holds no
 * copy of the settings, so a reader asks the store anew at each call.
 */
#include "desktop/shell/desktop_shell_layout_store.h"

#include <algorithm>
#include <cmath>
#include <cxxabi.h>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {
namespace {

// The sidebar and inspector limits repeat the 240 to 320 and 240 to 460 of the layout rules
// header. Change both together, or a width allowed there is cut on its way through the store.
constexpr double kSidebarMin = 240, kSidebarMax = 320, kSidebarDefault = 240;
constexpr double kInspectorMin = 240, kInspectorMax = 460, kInspectorDefault = 300;
// The band has no default: with nothing stored, readLapVideoBandHeight answers nullopt instead of
// a number.
constexpr double kBandMin = 120, kBandMax = 700;
constexpr double kMapMin = 180, kMapMax = 620, kMapDefault = 280;

std::string readableTypeName(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a buffer from malloc, so the pointer must release it with std::free,
  // not delete.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  // If demangling fails, the raw type name is used, so the log entry still names something.
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

// The default is put in before the clamp, so both paths end in range: nothing stored gives 240, a
// stored 500 gives 320.
double DesktopShellLayoutStore::readWidth() const {
  return std::clamp(preferences_.getDouble(kSidebarWidth).value_or(kSidebarDefault), kSidebarMin, kSidebarMax);
}

bool DesktopShellLayoutStore::readCollapsed() const { return preferences_.getBool(kSidebarCollapsed).value_or(false); }

bool DesktopShellLayoutStore::readInspectorCollapsed() const {
  return preferences_.getBool(kInspectorCollapsed).value_or(false);
}

double DesktopShellLayoutStore::readInspectorWidth() const {
  return std::clamp(preferences_.getDouble(kInspectorWidth).value_or(kInspectorDefault), kInspectorMin,
                    kInspectorMax);
}

// An absent value counts as shown here, while the two collapsed flags start out false.
bool DesktopShellLayoutStore::readLapVideoOverlays() const {
  return preferences_.getBool(kLapVideoOverlays).value_or(true);
}

// The optional is handed on as it is, so a caller can tell a list that was never stored from one
// stored empty.
std::optional<std::vector<std::string>> DesktopShellLayoutStore::readHiddenComparisonGraphs() const {
  return preferences_.getStringList(kLapComparisonHidden);
}

std::optional<std::vector<std::string>> DesktopShellLayoutStore::readLapChannels() const {
  return preferences_.getStringList(kLapChannels);
}

std::optional<std::vector<std::string>> DesktopShellLayoutStore::readCollapsedLapSections() const {
  return preferences_.getStringList(kLapCollapsedSections);
}

// Here an absent list and an empty one look the same to the caller.
std::vector<std::string> DesktopShellLayoutStore::readLapChartOrder() const {
  return preferences_.getStringList(kLapChartOrder).value_or(std::vector<std::string>{});
}

bool DesktopShellLayoutStore::readLapMapSatellite() const {
  return preferences_.getBool(kLapMapSatellite).value_or(true);
}

std::optional<double> DesktopShellLayoutStore::readLapVideoBandHeight() const {
  // A non-finite height (a damaged file) counts as never stored: the band takes its automatic height.
  const auto h = preferences_.getDouble(kLapVideoBandHeight);
  // This check has to come before the clamp, which would turn infinity into 700 and let a NaN
  // through, since comparisons with NaN are false.
  if (!h || !std::isfinite(*h)) return std::nullopt;
  return std::clamp(*h, kBandMin, kBandMax);
}

double DesktopShellLayoutStore::readLapMapWidth() const {
  const auto w = preferences_.getDouble(kLapMapWidth);
  // Unlike the band height, a missing or non-finite map width becomes a fixed 280.
  if (!w || !std::isfinite(*w)) return kMapDefault;
  return std::clamp(*w, kMapMin, kMapMax);
}

void DesktopShellLayoutStore::writeWidth(double width) {
  write(kSidebarWidth, std::clamp(width, kSidebarMin, kSidebarMax), "sidebar width");
}

void DesktopShellLayoutStore::writeCollapsed(bool collapsed) {
  write(kSidebarCollapsed, collapsed, "sidebar collapsed");
}

void DesktopShellLayoutStore::writeInspectorCollapsed(bool collapsed) {
  write(kInspectorCollapsed, collapsed, "inspector collapsed");
}

void DesktopShellLayoutStore::writeInspectorWidth(double width) {
  write(kInspectorWidth, std::clamp(width, kInspectorMin, kInspectorMax), "inspector width");
}

void DesktopShellLayoutStore::writeLapVideoOverlays(bool visible) {
  write(kLapVideoOverlays, visible, "lap analysis video overlays");
}

void DesktopShellLayoutStore::writeHiddenComparisonGraphs(const std::vector<std::string>& ids) {
  write(kLapComparisonHidden, ids, "lap analysis comparison graphs");
}

void DesktopShellLayoutStore::writeLapChannels(const std::vector<std::string>& ids) {
  write(kLapChannels, ids, "lap analysis channels");
}

void DesktopShellLayoutStore::writeCollapsedLapSections(const std::vector<std::string>& ids) {
  write(kLapCollapsedSections, ids, "lap analysis collapsed sections");
}

void DesktopShellLayoutStore::writeLapChartOrder(const std::vector<std::string>& order) {
  write(kLapChartOrder, order, "lap analysis chart order");
}

void DesktopShellLayoutStore::writeLapMapSatellite(bool satellite) {
  write(kLapMapSatellite, satellite, "lap analysis map satellite");
}

// A height of 50 is stored as 120, and one of 900 as 700.
void DesktopShellLayoutStore::writeLapVideoBandHeight(double height) {
  write(kLapVideoBandHeight, std::clamp(height, kBandMin, kBandMax), "lap analysis video band height");
}

void DesktopShellLayoutStore::writeLapMapWidth(double width) {
  write(kLapMapWidth, std::clamp(width, kMapMin, kMapMax), "lap analysis map width");
}

// The description serves only the log entry; the key alone decides where the value goes.
void DesktopShellLayoutStore::write(const char* key, PreferenceValue value, const char* description) {
  const auto& log = AppLog::of("desktop.shell");
  try {
    // The store can report failure by returning false or by throwing, and both end in a warning.
    if (!preferences_.setValue(key, std::move(value))) {
      log.warning("Could not persist a shell layout preference; it will revert at the next launch.",
                  {{"preference", std::string(description)}});
    }
  } catch (const std::exception& e) {
    // typeid on the caught reference gives the thrown object's own type, so a std::runtime_error
    // is logged under that name and not as std::exception.
    log.warning("Writing a shell layout preference failed; it will revert at the next launch.",
                {{"preference", std::string(description)}, {"error", readableTypeName(typeid(e))}});
  } catch (...) {
    log.warning("Writing a shell layout preference failed; it will revert at the next launch.",
                {{"preference", std::string(description)}, {"error", std::string("unknown")}});
  }
}

}  // namespace quorvane::desktop
