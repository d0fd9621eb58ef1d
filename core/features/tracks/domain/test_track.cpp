/*
 * Builds a track's shown name and its selection key; a missing or empty layout part drops the
 * separator too.
 */
#include "core/features/tracks/domain/test_track.h"

namespace quorvane {

std::string TestTrack::displayName() const {
  if (layoutName && !layoutName->empty()) return name + " \u00B7 " + *layoutName;
  return name;
}

std::string TestTrack::selectionId() const {
  if (layoutId && !layoutId->empty()) return id + "/" + *layoutId;
  return id;
}

}  // namespace quorvane
