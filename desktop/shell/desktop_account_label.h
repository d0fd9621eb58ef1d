#pragma once

#include <QString>
#include <optional>

#include "desktop/shell/desktop_shell_services.h"

namespace quorvane::desktop {

// The account button's label: the trimmed display name, else the e-mail
// address, else nothing.
std::optional<QString> accountLabel(const std::optional<DesktopAccount>& account);

// The avatar's initials: the first characters of the first two words of the
// display name, else the first character of the e-mail address, else "?".
QString accountInitials(const std::optional<DesktopAccount>& account);

}  // namespace quorvane::desktop
