#pragma once

// What the source files of DesktopLapAnalysisViewModel share: the log, the empty shared values the model
// hands out before there is data, and the texts its logs carry. Defined in desktop_lap_analysis_view_model.cpp.

#include <cstddef>
#include <string>

#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::lap_analysis::desktop_lap_analysis_view_model {

inline constexpr const char* kLapAnalysisLogScope = "desktop_lap_analysis";

const AppLogger& lapAnalysisLog();

LapChartSeriesList emptySeriesList();
LapSectorBands emptyBands();

std::size_t rowCount(const auto& list) { return list ? list->size() : 0; }

}  // namespace quorvane::lap_analysis::desktop_lap_analysis_view_model
