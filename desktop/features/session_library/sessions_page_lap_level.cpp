// The lap level of the sessions page: the lap analysis of the open session's open lap.

#include <QPointer>

#include "core/features/session/domain/track_layout_best_laps.h"
#include "desktop/features/import/desktop_session_footage_flow.h"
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
    // "Add footage" in the band runs the session's footage import over the page; footage that arrived makes
    // the band look for the session's clips again.
    QPointer<DesktopLapAnalysisPage> shown(page.get());
    page->setOnAddFootage([self = QPointer<SessionsPage>(this), shown, imports = inputs_.footageImports,
                           session = *session]() {
      if (!self) return;
      DesktopSessionFootageFlow flow;
      flow.context = shown ? QPointer<QWidget>(shown.data()) : QPointer<QWidget>(self.data());
      flow.importer = imports;
      flow.session = session;
      flow.showMessage = self->inputs_.showMessage;
      auto running = [](DesktopSessionFootageFlow flow, QPointer<DesktopLapAnalysisPage> shown) -> QCoro::Task<void> {
        auto importing = importDesktopSessionVideo(std::move(flow));
        const bool imported = co_await std::move(importing);
        if (imported && shown) shown->setFootageRevision(shown->footageRevision() + 1);
      }(std::move(flow), shown);
    });
  }
  return page.release();
}

}  // namespace quorvane::desktop
