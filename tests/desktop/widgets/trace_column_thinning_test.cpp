#include "desktop/widgets/trace_column_thinning.h"

#include <gtest/gtest.h>

namespace quorvane::desktop {
namespace {

TEST(TraceColumnThinning, KeepsEachColumnsExtremesInTraceOrder) {
  // Column 0 holds four points: its highest (y 9) comes before its lowest (y 1).
  const std::vector<QPointF> trace{{0.1, 5}, {0.3, 9}, {0.5, 1}, {0.9, 4}, {1.2, 3}, {2.5, 7}, {2.6, 7}};
  const std::vector<QPointF> expected{{0.3, 9}, {0.5, 1}, {1.2, 3}, {2.5, 7}};
  EXPECT_EQ(thinTraceByPixelColumn(trace, 1), expected);
}

TEST(TraceColumnThinning, CountsDeviceColumnsAtTheDevicePixelRatio) {
  // At ratio 2 the logical pixel 0 … 1 is two device columns.
  const std::vector<QPointF> trace{{0.1, 5}, {0.2, 6}, {0.3, 4}, {0.6, 8}, {0.7, 2}, {0.8, 5}};
  const std::vector<QPointF> expected{{0.2, 6}, {0.3, 4}, {0.6, 8}, {0.7, 2}};
  EXPECT_EQ(thinTraceByPixelColumn(trace, 2), expected);
  EXPECT_TRUE(thinTraceByPixelColumn({}, 1).empty());
}

}  // namespace
}  // namespace quorvane::desktop
