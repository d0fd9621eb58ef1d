#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace quorvane::corners {

// Speed profile points are (distance in metres, speed in km/h). The farthest
// distance in [from, to] whose speed is at least 98% of the top speed there;
// none with 2 or fewer points in range or no positive top speed.
std::optional<double> brakingPointMetres(const std::vector<std::pair<double, double>>& speedProfile, double fromMetres,
                                         double toMetres);

}  // namespace quorvane::corners
