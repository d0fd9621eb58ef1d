/*
 * Checks how an optional account turns into initials and a text label. Both tests build their
 * accounts through one helper and compare the returned strings directly, with no widget involved.
 */
#include "desktop/shell/desktop_account_label.h"

#include <gtest/gtest.h>

namespace quorvane::desktop {
namespace {

// Callers pass the name first but the aggregate takes the email first; without this swap each
// string would land in the other's field.
DesktopAccount account(std::optional<QString> name, std::optional<QString> email) { return {email, name}; }

TEST(DesktopAccountLabel, Initials) {
  struct Case {
    std::optional<DesktopAccount> account;
    QString initials;
  };
  const Case cases[] = {
      {account(QStringLiteral("  north   south east "), std::nullopt), QStringLiteral("NS")},
      {account(QStringLiteral("élan"), std::nullopt), QStringLiteral("É")},
      {account(QStringLiteral("   "), QStringLiteral("zoe@example.com")), QStringLiteral("Z")},
      {account(std::nullopt, QStringLiteral("zoe@example.com")), QStringLiteral("Z")},
      {account(QStringLiteral("e\u0301mile zola"), std::nullopt), QStringLiteral("E\u0301Z")},  // one perceived character
      {account(std::nullopt, std::nullopt), QStringLiteral("?")},
      {std::nullopt, QStringLiteral("?")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accountInitials(c.account), c.initials);
  }
}

TEST(DesktopAccountLabel, Label) {
  EXPECT_EQ(accountLabel(account(QStringLiteral("  Ana Lima "), QStringLiteral("a@x"))), QStringLiteral("Ana Lima"));
  EXPECT_EQ(accountLabel(account(QStringLiteral(" "), QStringLiteral("a@x"))), QStringLiteral("a@x"));
  // With neither name nor email the label is absent, whereas the initials fall back to a question
  // mark.
  EXPECT_EQ(accountLabel(account(std::nullopt, std::nullopt)), std::nullopt);
  EXPECT_EQ(accountLabel(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace quorvane::desktop
