// The lap level of the sessions page: the lap analysis of the open session's open lap.

#include <QPointer>
#include <QTimer>

#include "core/features/session/domain/track_layout_best_laps.h"
#include "desktop/features/lap_analysis/desktop_lap_analysis_page.h"
#include "desktop/features/session_library/sessions_page.h"

namespace quorvane::desktop {

QWidget* SessionsPage::buildLapLevel() {
  const auto* session = state_.openSession();
  const auto* lap = state_.openLap();
  if (!session || !lap || !inputs_.createLapAnalysisViewModel) return nullptr;
  DesktopLapAnalysisPageInputs in;
  in.session = *session;
  in.lap = *lap;
  in.createViewModel = inputs_.createLapAnalysisViewModel;
  // The session owns the all-time best when its best lap is the best of its layout.
  if (const auto best = state_.bestLaps()) {
    for (const auto& l : session->laps) {
      if (l.isBest && best->isAllTimeBest(*session, l)) in.ownsAllTimeBestLap = true;
    }
  }
  in.addSources = inputs_.comparisonLapSources;
  in.layoutStore = inputs_.layoutStore;
  in.clipResolver = inputs_.footage;
  in.audioRuntime = inputs_.sessionAudioRuntime;
  in.createVideoViewModel = inputs_.createSessionVideoViewModel;
  in.chaseMapLayerBuilder = inputs_.chaseMapLayerBuilder;
  in.onBack = [self = QPointer<SessionsPage>(this)] {
    if (!self) return;
    self->state_.returnToSession();
    self->refresh();
  };
  auto page = std::make_unique<DesktopLapAnalysisPage>(std::move(in));
  if (inputs_.footageImports) {
    // "Add footage" in the band is the session page's Add media: its video section imports the footage and
    // syncs it, as when the driver starts there.
    page->setOnAddFootage([self = QPointer<SessionsPage>(this), id = session->id] {
      if (self) self->addFootageFromLap(id);
    });
  }
  return page.release();
}

void SessionsPage::addFootageFromLap(const std::string& sessionId) {
  // The session page built next starts its Add media once; later builds pass no request.
  addFootageSessionId_ = sessionId;
  QTimer::singleShot(0, this, [self = QPointer<SessionsPage>(this)] {
    if (self) self->addFootageSessionId_.reset();
  });
  state_.returnToSession();
  refresh();
}

}  // namespace quorvane::desktop
