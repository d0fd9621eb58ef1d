/*
 * Fills in missing gears for recorded rows by comparing each row's rpm per km/h with the summary's
 * learned ratios. Table-backed rows get a rebuilt gear column, other lists get copied samples, and
 * both paths share the same per-row estimate. The input list is never modified and is handed back
 * when no gear could be added.
 */
#include "core/features/gps/domain/synthetic_gear_fill.h"

#include <cmath>
#include <vector>

#include "core/features/session/domain/sample_int_column_builder.h"

namespace quorvane::gps {

namespace {

constexpr double kMinimumSpeedKph = 5;
constexpr double kTolerance = 0.15;

std::optional<std::int64_t> estimatedGear(const SessionRecordingSummary& summary, std::optional<std::int64_t> speedKph,
                                          std::optional<std::int64_t> rpm) {
  if (!speedKph || !rpm || *speedKph < kMinimumSpeedKph || *rpm <= 0) return std::nullopt;
  // Allows 10 % over the car's maximum: with 7000, readings up to 7700 are used.
  if (*rpm > summary.carMaxRpm * 11 / 10) return std::nullopt;
  const double ratio = static_cast<double>(*rpm) / static_cast<double>(*speedKph);
  std::optional<std::int64_t> best;
  double bestDistance = 0;
  for (int gear = 1; gear <= summary.forwardGearCount; ++gear) {
    const auto gearRatio = summary.syntheticGearProfile.rpmPerKphFor(gear);
    if (!gearRatio || *gearRatio <= 0) continue;
    // The logarithm makes the distance symmetric by factor, so a rung at 100 accepts readings from
    // about 87 (100 / 1.15) to 115.
    const double distance = std::fabs(std::log(ratio / *gearRatio));
    if (!best || distance < bestDistance) {
      best = gear;
      bestDistance = distance;
    }
  }
  if (!best || bestDistance > std::log1p(kTolerance)) return std::nullopt;
  return best;
}

}  // namespace

session::TelemetrySampleListPtr fillMissingSyntheticGears(const session::TelemetrySampleListPtr& rows,
                                                          const SessionRecordingSummary& summary) {
  if (!rows || rows->empty() || summary.syntheticGearProfile.isEmpty()) return rows;
  // One gear reported by the vehicle is enough to leave the whole list alone, so reported and
  // estimated gears do not mix.
  for (const auto& sample : *rows) {
    if (sample.selectedGear() && sample.gearReported() == true) return rows;
  }
  if (const auto* view = dynamic_cast<const session::ObdTableRows*>(rows.get())) {
    const auto table = view->table();
    session::SampleIntColumnBuilder gears(table->rowCount());
    bool changed = false;
    for (std::size_t i = 0; i < table->rowCount(); ++i) {
      auto gear = table->intAt(session::ObdIntChannel::selectedGear, i);
      if (!gear) {
        gear = estimatedGear(summary, table->intAt(session::ObdIntChannel::speedKph, i),
                             table->intAt(session::ObdIntChannel::rpm, i));
        changed = changed || gear.has_value();
      }
      // Rows without an estimate are added too, which keeps the column aligned with the table's
      // rows.
      gears.add(gear);
    }
    return changed ? table->withSelectedGear(gears.build())->rows() : rows;
  }
  std::vector<session::SessionTelemetrySample> filled;
  filled.reserve(rows->size());
  bool changed = false;
  for (const auto& sample : *rows) {
    const auto gear = sample.selectedGear() ? std::nullopt : estimatedGear(summary, sample.speedKph(), sample.rpm());
    if (!gear) {
      filled.push_back(sample);
      continue;
    }
    auto fields = sample.fields();
    fields.selectedGear = gear;
    // Marks the gear as estimated, so the check at the top does not mistake it for a vehicle's
    // report on a later pass.
    fields.gearReported = false;
    filled.emplace_back(std::move(fields));
    changed = true;
  }
  return changed ? session::StoredSampleList<session::SessionTelemetrySample>::of(std::move(filled)) : rows;
}

}  // namespace quorvane::gps
