#pragma once

// The session page's video section: the session video panel over the session's footage, with the track map
// and lap times under it in review mode. The section owns the panel controller for its life.

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/features/video/desktop_session_import.h"
#include "desktop/features/video/session_video_clip_resolver.h"

namespace quorvane::session_audio {
class SessionAudioRuntime;
}

namespace quorvane::desktop {

struct SessionVideoSectionServices {
  std::shared_ptr<SessionVideoClipResolver> clipResolver;
  // Deletes the session's footage or removes its links; none: no delete button.
  std::function<QCoro::Task<void>(SessionRecordingSummary)> deleteVideo;
  QPointer<DesktopSessionImport> sessionImport;
  std::shared_ptr<session_audio::SessionAudioRuntime> audioRuntime;
};

// The factory the page calls on every build; none without a clip resolver.
SessionVideoSectionFactory makeSessionVideoSectionFactory(SessionVideoSectionServices services);

}  // namespace quorvane::desktop
