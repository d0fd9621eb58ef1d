/*
 * Turns the build's origin macro, which must be a quoted literal, into a QString.
 */
#include "desktop/features/track_map/map_tile_loader.h"

#ifndef QUORVANE_MAP_TILE_ORIGIN
#define QUORVANE_MAP_TILE_ORIGIN ""
#endif

namespace quorvane::desktop {

QString configuredMapTileOrigin() { return QStringLiteral(QUORVANE_MAP_TILE_ORIGIN); }

}  // namespace quorvane::desktop
