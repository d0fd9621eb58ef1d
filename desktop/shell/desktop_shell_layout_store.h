#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/platform/preferences/preferences_store.h"

namespace quorvane::desktop {

// The user's arrangement of the desktop window between runs: sidebar and
// inspector, and the view state of the lap-analysis workspace. Reads answer
// from the preferences store's memory; widths are clamped on read and on
// write. A write that fails is logged and otherwise ignored, so the layout
// simply reverts at the next launch. The composition root makes one.
class DesktopShellLayoutStore {
 public:
  explicit DesktopShellLayoutStore(PreferencesStore& preferences) : preferences_(preferences) {}

  double readWidth() const;
  bool readCollapsed() const;
  bool readInspectorCollapsed() const;
  double readInspectorWidth() const;
  bool readLapVideoOverlays() const;
  std::optional<std::vector<std::string>> readHiddenComparisonGraphs() const;
  std::optional<std::vector<std::string>> readLapChannels() const;
  std::optional<std::vector<std::string>> readCollapsedLapSections() const;
  std::vector<std::string> readLapChartOrder() const;
  bool readLapMapSatellite() const;
  std::optional<double> readLapVideoBandHeight() const;
  double readLapMapWidth() const;

  // Each returns once the write has been attempted; none fails.
  void writeWidth(double width);
  void writeCollapsed(bool collapsed);
  void writeInspectorCollapsed(bool collapsed);
  void writeInspectorWidth(double width);
  void writeLapVideoOverlays(bool visible);
  // The three id sets are stored as lists in the order given.
  void writeHiddenComparisonGraphs(const std::vector<std::string>& ids);
  void writeLapChannels(const std::vector<std::string>& ids);
  void writeCollapsedLapSections(const std::vector<std::string>& ids);
  void writeLapChartOrder(const std::vector<std::string>& order);
  void writeLapMapSatellite(bool satellite);
  void writeLapVideoBandHeight(double height);
  void writeLapMapWidth(double width);

  static constexpr const char* kSidebarWidth = "desktop.shell.sidebarWidth";
  static constexpr const char* kSidebarCollapsed = "desktop.shell.sidebarCollapsed";
  static constexpr const char* kInspectorCollapsed = "desktop.shell.inspectorCollapsed";
  static constexpr const char* kInspectorWidth = "desktop.shell.inspectorWidth";
  static constexpr const char* kLapVideoOverlays = "desktop.lapAnalysis.videoOverlays";
  static constexpr const char* kLapComparisonHidden = "desktop.lapAnalysis.comparisonHidden";
  static constexpr const char* kLapChannels = "desktop.lapAnalysis.channels";
  static constexpr const char* kLapCollapsedSections = "desktop.lapAnalysis.collapsedSections";
  static constexpr const char* kLapChartOrder = "desktop.lapAnalysis.chartOrder";
  static constexpr const char* kLapMapSatellite = "desktop.lapAnalysis.mapSatellite";
  static constexpr const char* kLapVideoBandHeight = "desktop.lapAnalysis.videoBandHeight";
  static constexpr const char* kLapMapWidth = "desktop.lapAnalysis.mapWidth";

 private:
  void write(const char* key, PreferenceValue value, const char* description);

  PreferencesStore& preferences_;
};

}  // namespace quorvane::desktop
