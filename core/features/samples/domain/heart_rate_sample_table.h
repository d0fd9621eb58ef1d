#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/features/samples/domain/sample_table.h"
#include "core/features/samples/domain/session_heart_rate_sample.h"

namespace quorvane::samples {

using HeartRateSampleList = SampleList<SessionHeartRateSample>;
using HeartRateSampleListPtr = std::shared_ptr<HeartRateSampleList>;

// A heart-rate table keeps its two values as stream extras: the rate, which
// every row has, and the optional sensor contact flag.
enum class HeartRateDoubleChannel : std::size_t {};
enum class HeartRateIntChannel : std::size_t {};

struct HeartRateExtraColumns {
  // Every row has a rate.
  SampleIntColumn::Ptr heartRateBpm;
  SampleBoolColumn::Ptr sensorContact;
};

class HeartRateExtraColumnsBuilder;

// The accessors only a heart-rate table has; the base of HeartRateSampleTable.
class HeartRateSampleTableMembers {
 public:
  std::int64_t heartRateBpmAt(std::size_t row) const;
  std::optional<bool> sensorContactDetectedAt(std::size_t row) const;

  static void readExtras(const HeartRateSampleTable& table, std::size_t row, HeartRateSampleFields& fields);
  static HeartRateExtraColumns sliceExtras(const HeartRateExtraColumns& extras, std::size_t start, std::size_t end);
  static std::size_t extrasStorageBytes(const HeartRateExtraColumns& extras);

 protected:
  HeartRateSampleTableMembers() = default;
  ~HeartRateSampleTableMembers() = default;

 private:
  const HeartRateSampleTable& table() const;
};

// A session's heart-rate samples from a chest strap or watch.
struct HeartRateSampleSchema {
  using Fields = HeartRateSampleFields;
  using Record = SessionHeartRateSample;
  using DoubleChannel = HeartRateDoubleChannel;
  using IntChannel = HeartRateIntChannel;
  using Extras = HeartRateExtraColumns;
  using ExtrasBuilder = HeartRateExtraColumnsBuilder;
  using Members = HeartRateSampleTableMembers;

  static constexpr std::array<std::optional<double> HeartRateSampleFields::*, 0> kDoubleChannels{};
  static constexpr std::array<std::optional<std::int64_t> HeartRateSampleFields::*, 0> kIntChannels{};
};

extern template class SampleTable<HeartRateSampleSchema>;
extern template class SampleTableRows<HeartRateSampleSchema>;

inline const HeartRateSampleTable& HeartRateSampleTableMembers::table() const {
  return static_cast<const HeartRateSampleTable&>(*this);
}
inline std::int64_t HeartRateSampleTableMembers::heartRateBpmAt(std::size_t row) const {
  return (*table().extras().heartRateBpm)[row].value_or(0);
}
inline std::optional<bool> HeartRateSampleTableMembers::sensorContactDetectedAt(std::size_t row) const {
  const auto& column = table().extras().sensorContact;
  if (!column) return std::nullopt;
  return (*column)[row];
}

}  // namespace quorvane::samples
