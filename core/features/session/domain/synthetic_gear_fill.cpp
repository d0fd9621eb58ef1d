#include "core/features/session/domain/synthetic_gear_fill.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/features/samples/domain/sample_int_column_builder.h"
#include "core/features/session/domain/stored_car_limits.h"

namespace quorvane::session {

namespace {

constexpr double kMinimumSpeedKph = 5;
constexpr double kTolerance = 0.15;

std::optional<std::int64_t> estimatedGear(const SessionRecordingSummary& summary, std::optional<std::int64_t> speedKph,
                                          std::optional<std::int64_t> rpm) {
  if (!speedKph || !rpm || *speedKph < kMinimumSpeedKph || *rpm <= 0) return std::nullopt;
  // The summary may come from anywhere; its car values are held to their ranges here too.
  if (*rpm > session::storedCarMaxRpm(summary.carMaxRpm) * 11 / 10) return std::nullopt;
  const double ratio = static_cast<double>(*rpm) / static_cast<double>(*speedKph);
  std::optional<std::int64_t> best;
  double bestDistance = 0;
  const int gearCount = session::storedForwardGearCount(summary.forwardGearCount);
  for (int gear = 1; gear <= gearCount; ++gear) {
    const auto gearRatio = summary.syntheticGearProfile.rpmPerKphFor(gear);
    if (!gearRatio || *gearRatio <= 0) continue;
    const double distance = std::fabs(std::log(ratio / *gearRatio));
    if (!best || distance < bestDistance) {
      best = gear;
      bestDistance = distance;
    }
  }
  if (!best || bestDistance > std::log1p(kTolerance)) return std::nullopt;
  return best;
}

bool hasReportedGears(const samples::TelemetrySampleList& rows) {
  if (const auto* view = dynamic_cast<const samples::ObdTableRows*>(&rows)) {
    const auto table = view->table();
    for (std::size_t i = 0; i < table->rowCount(); ++i) {
      if (table->gearReportedAt(i) && table->intAt(samples::ObdIntChannel::selectedGear, i)) return true;
    }
    return false;
  }
  for (const auto& sample : rows) {
    if (sample.selectedGear() && sample.gearReported() == true) return true;
  }
  return false;
}

}  // namespace

SyntheticGearFill::SyntheticGearFill(samples::TelemetrySampleListPtr rows, const SessionRecordingSummary& summary)
    : rows_(std::move(rows)), summary_(summary) {
  if (!rows_ || rows_->empty() || summary_.syntheticGearProfile.isEmpty() || hasReportedGears(*rows_)) return;
  tableRows_ = dynamic_cast<const samples::ObdTableRows*>(rows_.get());
  total_ = rows_->size();
  gears_.resize(total_);
}

void SyntheticGearFill::advance(std::size_t rowCount) {
  const std::size_t end = std::min(total_, next_ + rowCount);
  for (; next_ < end; ++next_) {
    std::optional<std::int64_t> gear;
    if (tableRows_) {
      const auto table = tableRows_->table();
      gear = table->intAt(samples::ObdIntChannel::selectedGear, next_);
      if (!gear) {
        gear = estimatedGear(summary_, table->intAt(samples::ObdIntChannel::speedKph, next_),
                             table->intAt(samples::ObdIntChannel::rpm, next_));
        changed_ = changed_ || gear.has_value();
      }
    } else {
      const samples::SessionTelemetrySample sample = (*rows_)[next_];
      gear = sample.selectedGear();
      if (!gear) {
        gear = estimatedGear(summary_, sample.speedKph(), sample.rpm());
        changed_ = changed_ || gear.has_value();
      }
    }
    gears_[next_] = gear;
  }
}

samples::TelemetrySampleListPtr SyntheticGearFill::result() {
  advance(std::numeric_limits<std::size_t>::max());
  if (!changed_) return rows_;
  if (tableRows_) {
    samples::SampleIntColumnBuilder column(total_);
    for (const auto& gear : gears_) column.add(gear);
    return tableRows_->table()->withSelectedGear(column.build())->rows();
  }
  std::vector<samples::SessionTelemetrySample> filled;
  filled.reserve(total_);
  for (std::size_t i = 0; i < total_; ++i) {
    const samples::SessionTelemetrySample sample = (*rows_)[i];
    if (sample.selectedGear() || !gears_[i]) {
      filled.push_back(sample);
      continue;
    }
    auto fields = sample.fields();
    fields.selectedGear = gears_[i];
    fields.gearReported = false;
    filled.emplace_back(std::move(fields));
  }
  return samples::StoredSampleList<samples::SessionTelemetrySample>::of(std::move(filled));
}

samples::TelemetrySampleListPtr fillMissingSyntheticGears(const samples::TelemetrySampleListPtr& rows,
                                                          const SessionRecordingSummary& summary) {
  SyntheticGearFill fill(rows, summary);
  return fill.result();
}

}  // namespace quorvane::session
