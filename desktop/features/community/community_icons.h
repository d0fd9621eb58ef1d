#pragma once

#include <QColor>
#include <QIcon>

namespace quorvane::desktop {

// The community screens' own icons, drawn like the shell's (desktop_icons.h).
enum class CommunityIcon {
  feed, group, accountCircle, folderShared, qrCode, personAdd, personRemove, checkCircle, cancel, schedule,
};

QIcon communityIcon(CommunityIcon name, const QColor& color, int size);

}  // namespace quorvane::desktop
