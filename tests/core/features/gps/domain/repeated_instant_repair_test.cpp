#include "core/features/gps/domain/repeated_instant_repair.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvane::gps {
namespace {

using OptD = std::optional<double>;
using OptB = std::optional<bool>;

struct Stream {
  std::vector<OptB> fresh;
  std::vector<OptD> lat, lon, speed, heading, ax, ay;

  RepeatedInstantColumns columns() const { return {fresh, lat, lon, speed, heading, ax, ay}; }

  void add(OptB f, double position, OptD s, OptD h, OptD x, OptD y) {
    fresh.push_back(f);
    lat.push_back(position);
    lon.push_back(position + 1);
    speed.push_back(s);
    heading.push_back(h);
    ax.push_back(x);
    ay.push_back(y);
  }

  // An opener and its repeat at the same position with another speed; the repeat's
  // acceleration X is the opener's times the gain.
  void addInstant(double openerAx, double gain, OptD openerAy = {}, OptD repeatAy = {}) {
    const double position = static_cast<double>(fresh.size());
    add(true, position, 50.0, 90.0, openerAx, openerAy);
    add(false, position, 51.0, 90.0, openerAx * gain, repeatAy);
  }
};

Stream instants(int count, double gain) {
  Stream s;
  for (int k = 0; k < count; ++k) s.addInstant(1.0 + 0.1 * (k % 5), gain);
  return s;
}

TEST(RepeatedInstantRepairTest, GainNeedsThirtyTwoPairsAndAtLeastOnePointZeroFive) {
  struct Case {
    int instants;
    double gain;
    std::size_t repaired;
  };
  for (const Case c : {Case{31, 1.3, 0}, Case{32, 1.05, 32}, Case{32, 1.049, 0}, Case{40, 0.8, 0}}) {
    const Stream s = instants(c.instants, c.gain);
    const RepeatedInstantRepairPlan plan = planRepeatedInstantRepair(s.columns());
    EXPECT_EQ(plan.repairedRows, c.repaired) << c.instants << " @ " << c.gain;
    EXPECT_EQ(plan.accelerationX.size(), c.repaired);
  }
  EXPECT_NEAR(*measuredRepeatGain(instants(32, 1.05).columns()), 1.05, 1e-12);
  EXPECT_FALSE(measuredRepeatGain(instants(31, 1.3).columns()).has_value());
}

TEST(RepeatedInstantRepairTest, PairsCountPerAxisAndRepairCopiesTheOpener) {
  // 16 instants with both axes give 32 pairs.
  Stream s;
  for (int k = 0; k < 16; ++k) s.addInstant(2.0, 1.5, -1.0, -1.5);
  const RepeatedInstantRepairPlan plan = planRepeatedInstantRepair(s.columns());
  ASSERT_EQ(plan.repairedRows, 16u);
  EXPECT_EQ(plan.accelerationX.at(1), 2.0);
  EXPECT_EQ(plan.accelerationY.at(1), -1.0);
  EXPECT_FALSE(plan.accelerationX.contains(0));
}

TEST(RepeatedInstantRepairTest, WhichRepeatsCount) {
  Stream s = instants(40, 1.2);
  const std::size_t base = s.fresh.size();
  // Same speed and heading as the opener: not counted even with another acceleration.
  s.add(true, 900, 60.0, 10.0, 3.0, {});
  s.add(false, 900, 60.0, 10.0, 9.0, {});
  // An opener without a fresh-fix flag: its repeats never count.
  s.add({}, 901, 60.0, 10.0, 3.0, {});
  s.add(false, 901, 61.0, 10.0, 9.0, {});
  // Two repeats in a row share one opener; the second already has its acceleration.
  s.add(true, 902, 60.0, 10.0, 3.0, {});
  s.add(false, 902, 61.0, 10.0, 9.0, {});
  s.add(false, 902, 62.0, 10.0, 3.0, {});
  // A repeat at another position does not count.
  s.add(false, 903, 62.0, 10.0, 9.0, {});
  // A small opener value adds nothing to the gain but is still copied.
  s.add(true, 904, 60.0, 10.0, 0.3, {});
  s.add(false, 904, 60.0, 11.0, 0.9, {});

  std::vector<std::pair<std::size_t, std::size_t>> seen;
  forEachRepeatOfOneInstant(s.columns(), [&](std::size_t i, std::size_t o) { seen.emplace_back(i, o); });
  const std::vector<std::pair<std::size_t, std::size_t>> extra(seen.begin() + 40, seen.end());
  EXPECT_EQ(extra, (std::vector<std::pair<std::size_t, std::size_t>>{
                       {base + 5, base + 4}, {base + 6, base + 4}, {base + 9, base + 8}}));

  const RepeatedInstantRepairPlan plan = planRepeatedInstantRepair(s.columns());
  EXPECT_EQ(plan.repairedRows, 42u);
  EXPECT_EQ(plan.accelerationX.at(base + 5), 3.0);
  EXPECT_FALSE(plan.accelerationX.contains(base + 6));
  EXPECT_EQ(plan.accelerationX.at(base + 9), 0.3);
  EXPECT_FALSE(plan.accelerationY.at(base + 9).has_value());
  // The 40 regular instants plus the two repeats of row base + 4; the 0.3 opener adds nothing.
  double saa = 18, sab = 27 + 9;
  for (int k = 0; k < 40; ++k) {
    const double a = 1.0 + 0.1 * (k % 5);
    saa += a * a;
    sab += a * a * 1.2;
  }
  EXPECT_NEAR(*measuredRepeatGain(s.columns()), sab / saa, 1e-12);
}

TEST(RepeatedInstantRepairTest, NoFreshFixColumnMeansNoRepeats) {
  Stream s = instants(40, 1.5);
  s.fresh.clear();
  EXPECT_EQ(planRepeatedInstantRepair(s.columns()).repairedRows, 0u);
}

}  // namespace
}  // namespace quorvane::gps
