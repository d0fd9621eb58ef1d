#pragma once

// GPS routes for the chase map's tests: a straight run north from 50.33° N, 6.94° E, one fix a second about
// 22 m apart.

#include <vector>

#include "core/features/samples/domain/gps_table_rows.h"

namespace quorvane::testing {

inline samples::GpsSampleListPtr chaseNorthRoute(int seconds) {
  std::vector<samples::SessionGpsSample> rows;
  for (int i = 0; i < seconds; ++i) {
    samples::GpsSampleFields f;
    f.elapsedMs = i * 1000;
    f.latitude = 50.33 + i * 0.0002;
    f.longitude = 6.94;
    f.speedKph = 80;
    rows.emplace_back(f);
  }
  return samples::StoredSampleList<samples::SessionGpsSample>::of(std::move(rows));
}

}  // namespace quorvane::testing
