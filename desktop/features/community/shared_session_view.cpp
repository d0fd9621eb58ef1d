/*
 * Stacks a session page and the analysis of an open lap in one widget, both fed by one playback
 * source taken for the owner's uid. The constructor and showSession each store the inputs, start a
 * route load where one is needed and set up the session page, and only then pick the visible
 * layer, because that choice falls back to the session page. Opening or closing a lap in the pages
 * changes nothing here directly: it goes out through onSelectLap, and the view follows once
 * showSession is called with the new lap.
 */
#include "desktop/features/community/shared_session_view.h"

#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/lap_analysis/desktop_lap_analysis_page.h"
#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/features/session_page/session_detail_page_state.h"

namespace quorvane::desktop {
namespace {

const AppLogger& viewLog() { return AppLog::of("desktop.community"); }

}  // namespace

SharedSessionView::SharedSessionView(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("community-shared-session-view"));
  // Without dataShares the source stays null; the route then settles without a value and a
  // requested lap leaves the session page in front.
  if (inputs_.access.dataShares) source_ = inputs_.access.dataShares->playbackDataSourceFor(inputs_.ownerUid);
  route_ = new SessionRouteSamples(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  layers_ = new QStackedWidget(this);
  column->addWidget(layers_);
  noLap_ = new QWidget(layers_);
  showSessionPage();
  layers_->addWidget(noLap_);
  // Dropping the task does not cancel the coroutine: it runs on by itself, which is why loadRoute
  // checks for the view after its wait.
  auto loading = loadRoute();
  showLap();
}

SharedSessionView::~SharedSessionView() { *alive_ = false; }

DesktopLapAnalysisPage* SharedSessionView::lapPage() const { return lapPage_.data(); }

void SharedSessionView::showSession(SessionRecordingSummary session, std::optional<SessionLapSummary> lap) {
  // Compared before the move below overwrites the stored session. The same id keeps the route
  // already loaded, so switching laps does not read it again.
  const bool another = session.id != inputs_.session.id;
  inputs_.session = std::move(session);
  inputs_.lap = std::move(lap);
  if (another) {
    // Not "no route" while the other session's route is read.
    route_->reset();
    auto loading = loadRoute();
  }
  showSessionPage();
  showLap();
}

void SharedSessionView::showSessionPage() {
  SessionDetailPageInputs in;
  in.session = std::make_shared<const SessionRecordingSummary>(inputs_.session);
  in.routeSamples = route_;
  in.layoutStore = inputs_.access.layoutStore;
  in.showMessage = inputs_.showMessage;
  QPointer<SharedSessionView> self(this);
  // The page may call back later, so the guarded pointer turns a call after the view's end into a
  // no-op.
  in.onOpenLap = [self](const SessionLapSummary& lap) {
    if (self && self->inputs_.onSelectLap) self->inputs_.onSelectLap(lap);
  };
  if (sessionPage_ == nullptr) {
    sessionPage_ = new SessionDetailPage(std::move(in), layers_);
    layers_->insertWidget(0, sessionPage_);
  } else {
    sessionPage_->setInputs(std::move(in));
  }
}

// The lap analysis is made afresh for each lap and dropped when the lap closes.
void SharedSessionView::showLap() {
  // Without a source there is nothing for the lap analysis to read.
  if (!inputs_.lap || !source_) {
    // The guarded pointer clears itself only on actual deletion, which deleteLater postpones, so
    // it is nulled by hand to keep lapPage() from returning a closed page.
    if (lapPage_) {
      layers_->removeWidget(lapPage_);
      lapPage_->deleteLater();
      lapPage_ = nullptr;
    }
    layers_->setCurrentWidget(sessionPage_);
    return;
  }
  // Lap 3 of session "s1" started at 1200 has the key "s1/3-1200"; a call with the same key keeps
  // the page and its state. The key set below must be built the same way.
  if (lapPage_ && lapPage_->property("lapKey").toString() ==
                      QString::fromStdString(inputs_.session.id + "/" + std::to_string(inputs_.lap->number) + "-" + std::to_string(inputs_.lap->startedAtMs))) {
    layers_->setCurrentWidget(lapPage_);
    return;
  }
  if (lapPage_) {
    layers_->removeWidget(lapPage_);
    lapPage_->deleteLater();
  }
  DesktopLapAnalysisPageInputs in;
  in.session = inputs_.session;
  in.lap = *inputs_.lap;
  // Captures copies rather than the view, so making the view model does not depend on the view's
  // lifetime.
  in.createViewModel = [source = source_, units = inputs_.access.units,
                        owner = inputs_.ownerUid](SessionRecordingSummary session) {
    lap_analysis::DesktopLapAnalysisViewModelOptions options;
    options.sessionOwnerUid = owner;
    return std::make_unique<lap_analysis::DesktopLapAnalysisViewModel>(source, std::move(session), units,
                                                                       std::move(options));
  };
  in.addSources = inputs_.access.comparisonLapSources;
  in.layoutStore = inputs_.access.layoutStore;
  QPointer<SharedSessionView> self(this);
  in.onBack = [self] {
    if (self && self->inputs_.onSelectLap) self->inputs_.onSelectLap(std::nullopt);
  };
  lapPage_ = new DesktopLapAnalysisPage(std::move(in), layers_);
  lapPage_->setObjectName(QStringLiteral("community-shared-lap-analysis"));
  lapPage_->setProperty("lapKey",
                        QString::fromStdString(inputs_.session.id + "/" + std::to_string(inputs_.lap->number) + "-" + std::to_string(inputs_.lap->startedAtMs)));
  layers_->addWidget(lapPage_);
  layers_->setCurrentWidget(lapPage_);
}

QCoro::Task<void> SharedSessionView::loadRoute() {
  if (!source_) {
    route_->settleWithoutValue();
    co_return;
  }
  // The coroutine holds its own reference to the flag, so it can still be read after the view is
  // destroyed.
  auto alive = alive_;
  auto source = source_;
  const int generation = ++routeGeneration_;
  // Made before it is awaited: no temporary inside the awaited expression.
  auto loading = source->loadGpsSamples(inputs_.session);
  auto loaded = co_await settle(std::move(loading));
  // The flag comes first, since routeGeneration_ is a member of a view that may be gone. If
  // session A's load took generation 1 and B's took 2, A's late result sees 1 against 2 and is
  // dropped, failure or not.
  if (!*alive || generation != routeGeneration_) co_return;
  if (loaded.failed()) {
    viewLog().warning("Loading a shared session route failed.", {{"errorType", db::errorTypeName(loaded.error)}});
    route_->settleWithoutValue();
    co_return;
  }
  auto samples = std::move(loaded).get();
  // Counted before the samples are moved away; a null result counts as 0 rows.
  const auto rows = samples ? static_cast<std::int64_t>(samples->size()) : 0;
  route_->setValue(std::move(samples));
  viewLog().info("Loaded a shared session route.", {{"rows", rows}});
}

}  // namespace quorvane::desktop
