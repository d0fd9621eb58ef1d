/*
 * Pins down the text form of operation ids, built from a microsecond instant and a random value,
 * and the text form of the enums.
 */
#include "core/platform/durable_operations/durable_operation_id.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>

#include "core/platform/durable_operations/durable_operation.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::durable {
namespace {

TEST(DurableOperationId, WritesTheInstantAndTheRandomValueInBase36) {
  struct Case {
    std::int64_t micros;
    std::uint32_t random;
    const char* id;
  };
  // 35 is the last single digit, z, and 36 rolls over to 10. 1,000,000 is 21·36³ + 15·36² + 21·36
  // + 28, hence lfls. A negative instant keeps its minus sign.
  for (const auto& c : {Case{1'000'000, 35, "dop_lfls_z"}, Case{0, 0, "dop_0_0"}, Case{36, 36, "dop_10_10"},
                        Case{1'000'000, 0x7FFFFFFE, "dop_lfls_zik0zi"}, Case{-1, 1, "dop_-1_1"}}) {
    EXPECT_EQ(durableOperationIdFrom(c.micros, c.random), c.id);
  }
}

TEST(DurableOperationId, NewIdsTakeTheClockAndDiffer) {
  auto clock = std::make_shared<testing::VirtualClock>(1'000'000);
  Clock::install(clock);
  const std::regex shape("dop_lfls_[0-9a-z]{1,6}");
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    const auto id = newDurableOperationId();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    ids.insert(id);
  }
  // The installed clock is global, so it is removed before the remaining checks.
  Clock::install(nullptr);
  EXPECT_GT(ids.size(), 195u) << "31 random bits rarely repeat in 200 draws";
  // An instant passed in is used instead of the clock's.
  EXPECT_EQ(newDurableOperationId(0).substr(0, 6), "dop_0_");
}

TEST(DurableOperationText, EnumValuesReadAsTheirTypeAndName) {
  EXPECT_EQ(toText(DurableOperationDisposition::completed), "DurableOperationDisposition.completed");
  EXPECT_EQ(toText(DurableOperationSchedulingDisposition::deferred), "DurableOperationSchedulingDisposition.deferred");
  // The prefix here has a leading underscore that the C++ type name lacks.
  EXPECT_EQ(toText(ProcessResult::deadLettered), "_ProcessResult.deadLettered");
  EXPECT_EQ(toText(DurableOperationImmediateResult::backingOff), "DurableOperationImmediateResult.backingOff");
}

}  // namespace
}  // namespace quorvane::durable
