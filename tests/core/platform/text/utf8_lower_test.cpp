#include "core/platform/text/utf8_lower.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(LowerCaseUtf8, LowersLatinGreekAndCyrillicAndKeepsEverythingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"Spa-Francorchamps GP", "spa-francorchamps gp"},
      {"NÜRBURGRING · NORDSCHLEIFE", "nürburgring · nordschleife"},
      {"ŁÓDŹ ŸÆ ×", "łódź ÿæ ×"},  // the multiplication sign has no small form
      {"ΑΘΉΝΑ", "αθήνα"},
      {"МОСКВА Ёлка", "москва ёлка"},
      {"鈴鹿サーキット", "鈴鹿サーキット"},
      {std::string("A\xC3") + "B\xFF", std::string("a\xC3") + "b\xFF"},  // broken bytes pass through
  };
  for (const auto& [text, lower] : cases) EXPECT_EQ(lowerCaseUtf8(text), lower) << text;
}

}  // namespace
}  // namespace quorvane
