/*
 * Measures how strongly repeated rows exaggerate the acceleration of the row that opened their
 * instant, and plans to overwrite them only when that gain reaches the trigger. Both steps visit
 * the same pairs through forEachRepeatOfOneInstant.
 */
#include "core/features/gps/domain/repeated_instant_repair.h"

#include <cmath>

namespace quorvane::gps {
namespace {

constexpr double kTriggerGain = 1.05;
constexpr int kMinGainPairs = 32;
constexpr double kMinOpenerMagnitude = 0.5;

}  // namespace

std::optional<double> measuredRepeatGain(const RepeatedInstantColumns& rows) {
  double saa = 0;
  double sab = 0;
  int pairs = 0;
  auto fold = [&](const std::optional<double>& opener, const std::optional<double>& repeat) {
    // Openers near zero say little about a ratio, so they are left out.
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
  // X and Y share one fit through the origin: openers 1 and 2 with repeats 1.1 and 2.2 contribute
  // 5.5 / 5 = 1.1.
  return sab / saa;
}

RepeatedInstantRepairPlan planRepeatedInstantRepair(const RepeatedInstantColumns& rows) {
  RepeatedInstantRepairPlan plan;
  const std::optional<double> gain = measuredRepeatGain(rows);
  if (!gain || *gain < kTriggerGain) return plan;
  forEachRepeatOfOneInstant(rows, [&](std::size_t i, std::size_t o) {
    // A difference on one axis is enough to plan both; an absent opener value then clears the
    // repeat's.
    if (rows.accelerationX[i] == rows.accelerationX[o] && rows.accelerationY[i] == rows.accelerationY[o]) {
      return;
    }
    // Repeats come in row order, so each goes in at the end.
    plan.accelerationX.emplace_hint(plan.accelerationX.end(), i, rows.accelerationX[o]);
    plan.accelerationY.emplace_hint(plan.accelerationY.end(), i, rows.accelerationY[o]);
    ++plan.repairedRows;
  });
  return plan;
}

}  // namespace quorvane::gps
