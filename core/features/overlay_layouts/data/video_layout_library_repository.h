#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <vector>

#include "core/features/overlay_layouts/domain/session_video_layout_library.h"

namespace quorvane::overlay_layouts {

// A watch on the stored library: it lasts as long as the caller keeps the handle.
using VideoLayoutLibraryListener = std::function<void(const SessionVideoLayoutLibraryPtr&)>;
using VideoLayoutLibraryWatch = std::shared_ptr<VideoLayoutLibraryListener>;

// The listeners of one repository. A library is delivered to those listening when it is announced; a
// listener added later does not get it. Main loop only.
class VideoLayoutLibraryWatchers {
 public:
  VideoLayoutLibraryWatch add(VideoLayoutLibraryListener listener);
  void announce(const SessionVideoLayoutLibraryPtr& library);

 private:
  std::vector<std::weak_ptr<VideoLayoutLibraryListener>> listeners_;
};

// The one way screens and services read, replace and follow the user's layout library. The local
// repository keeps it in the preferences; a syncing one also mirrors it to the account.
class VideoLayoutLibraryRepository {
 public:
  using Ptr = std::shared_ptr<VideoLayoutLibraryRepository>;

  virtual ~VideoLayoutLibraryRepository() = default;

  // The current local copy; the empty library when there is none or it cannot be read.
  virtual QCoro::Task<SessionVideoLayoutLibraryPtr> loadLibrary() = 0;
  // Stores the library as given (nothing in it is touched), then announces it to the watchers. A failing
  // store reaches the caller and announces nothing.
  virtual QCoro::Task<void> saveLibrary(SessionVideoLayoutLibraryPtr library) = 0;
  // Every library stored from now on, in the order of storing; the current one is not repeated, so a
  // caller loads first and then follows.
  virtual VideoLayoutLibraryWatch watchLibrary(VideoLayoutLibraryListener listener) = 0;
};

}  // namespace quorvane::overlay_layouts
