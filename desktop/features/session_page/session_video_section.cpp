#include "desktop/features/session_page/session_video_section.h"

#include <QVBoxLayout>

#include "desktop/features/video/session_video_panel.h"

namespace quorvane::desktop {

namespace {

// Holds the controller for as long as the section shows; the panel goes first.
class SessionVideoSection final : public QWidget {
 public:
  SessionVideoSection(const SessionVideoSectionInputs& in, const SessionVideoSectionServices& services)
      : controller_(std::make_unique<SessionVideoPanelController>()) {
    setObjectName(QStringLiteral("desktop-session-video-section"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    SessionVideoPanelInputs inputs;
    inputs.model.summary = *in.session;
    inputs.model.clipResolver = services.clipResolver;
    inputs.model.sessionImport = services.sessionImport;
    inputs.model.onDelete = services.deleteVideo;
    inputs.model.allowDelete = true;
    inputs.model.controller = controller_.get();
    inputs.stage.audioRuntime = services.audioRuntime;
    panel_ = new SessionVideoPanel(std::move(inputs));
    layout->addWidget(panel_);
    if (in.controller && in.controller->mode() == SessionVideoWorkspaceTab::view && in.buildMapArea) {
      if (auto* map = in.buildMapArea()) layout->addWidget(map);
    }
  }
  ~SessionVideoSection() override {
    delete panel_;
    controller_->dispose();
  }

 private:
  std::unique_ptr<SessionVideoPanelController> controller_;
  SessionVideoPanel* panel_ = nullptr;
};

}  // namespace

SessionVideoSectionFactory makeSessionVideoSectionFactory(SessionVideoSectionServices services) {
  if (!services.clipResolver) return {};
  return [services](const SessionVideoSectionInputs& in) -> QWidget* {
    if (!in.session) return nullptr;
    return new SessionVideoSection(in, services);
  };
}

}  // namespace quorvane::desktop
