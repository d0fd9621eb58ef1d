#pragma once

// Menu items, buttons and tabs read "&" as the mark of a keyboard mnemonic: "Track & date" would show as
// "Track _date" and bind Alt+D. Texts that are not written with mnemonics (catalogue texts, names a driver
// gave, e-mail addresses) go through here before they reach such a control, so they show as they stand.

#include <QString>

namespace quorvane::desktop {

inline QString literalMnemonicText(const QString& text) {
  QString escaped = text;
  escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return escaped;
}

}  // namespace quorvane::desktop
