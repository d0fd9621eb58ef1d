#include "core/features/gps/domain/repeated_instant_repair.h"

#include <cmath>

namespace quorvane::gps {
namespace {

constexpr double kTriggerGain = 1.05;
constexpr int kMinGainPairs = 32;
constexpr double kMinOpenerMagnitude = 0.5;

}  // namespace

void forEachRepeatOfOneInstant(const RepeatedInstantColumns& rows,
                               const std::function<void(std::size_t, std::size_t)>& action) {
  if (rows.freshFix.empty()) return;
  std::optional<std::size_t> opener;
  for (std::size_t i = 0; i < rows.freshFix.size(); ++i) {
    const std::optional<bool>& flag = rows.freshFix[i];
    if (!flag || *flag) {
      opener = i;
      continue;
    }
    if (!opener) continue;
    const std::size_t o = *opener;
    if (rows.freshFix[o] != true) continue;
    if (rows.latitude[i] != rows.latitude[o] || rows.longitude[i] != rows.longitude[o]) continue;
    if (rows.speedKph[i] == rows.speedKph[o] && rows.headingDegrees[i] == rows.headingDegrees[o]) continue;
    action(i, o);
  }
}

std::optional<double> measuredRepeatGain(const RepeatedInstantColumns& rows) {
  double saa = 0;
  double sab = 0;
  int pairs = 0;
  auto fold = [&](const std::optional<double>& opener, const std::optional<double>& repeat) {
    if (!opener || !repeat || std::fabs(*opener) < kMinOpenerMagnitude) return;
    saa += *opener * *opener;
    sab += *opener * *repeat;
    ++pairs;
  };
  forEachRepeatOfOneInstant(rows, [&](std::size_t i, std::size_t o) {
    fold(rows.accelerationX[o], rows.accelerationX[i]);
    fold(rows.accelerationY[o], rows.accelerationY[i]);
  });
  if (pairs < kMinGainPairs || !(saa > 0)) return std::nullopt;
  return sab / saa;
}

RepeatedInstantRepairPlan planRepeatedInstantRepair(const RepeatedInstantColumns& rows) {
  RepeatedInstantRepairPlan plan;
  const std::optional<double> gain = measuredRepeatGain(rows);
  if (!gain || *gain < kTriggerGain) return plan;
  forEachRepeatOfOneInstant(rows, [&](std::size_t i, std::size_t o) {
    if (rows.accelerationX[i] == rows.accelerationX[o] && rows.accelerationY[i] == rows.accelerationY[o]) {
      return;
    }
    plan.accelerationX[i] = rows.accelerationX[o];
    plan.accelerationY[i] = rows.accelerationY[o];
    ++plan.repairedRows;
  });
  return plan;
}

}  // namespace quorvane::gps
