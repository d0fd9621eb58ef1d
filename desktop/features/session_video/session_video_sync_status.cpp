#include "desktop/features/session_video/session_video_sync_status.h"

#include "desktop/features/session_video/session_video_view_model.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations.h"

namespace quorvane::desktop {

namespace {

QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

}  // namespace

const char* sessionVideoSyncStatusName(SessionVideoSyncStatus status) {
  switch (status) {
    case SessionVideoSyncStatus::native: return "native";
    case SessionVideoSyncStatus::autoChirp: return "autoChirp";
    case SessionVideoSyncStatus::autoGps: return "autoGps";
    case SessionVideoSyncStatus::autoRpm: return "autoRpm";
    case SessionVideoSyncStatus::estimated: return "estimated";
    case SessionVideoSyncStatus::manual: return "manual";
    case SessionVideoSyncStatus::unverified: return "unverified";
    case SessionVideoSyncStatus::unsynced: return "unsynced";
  }
  return "unsynced";
}

SessionVideoSyncStatus sessionVideoSyncStatusFor(const SessionVideoSyncStatusInputs& in) {
  using Stored = session_video::SessionVideoClipSyncStatus;
  if (!in.storedStatus) return SessionVideoSyncStatus::unsynced;
  if (in.autoOffsetMs && *in.autoOffsetMs == in.offsetMs) {
    const std::string source = in.autoSource.value_or("");
    if (source == "chirp") return SessionVideoSyncStatus::autoChirp;
    if (source == "goproGps") return SessionVideoSyncStatus::autoGps;
    if (source == "rpm") return SessionVideoSyncStatus::autoRpm;
    return in.workingSource == "manual" ? SessionVideoSyncStatus::manual : SessionVideoSyncStatus::estimated;
  }
  if (in.unsaved) return SessionVideoSyncStatus::manual;
  switch (*in.storedStatus) {
    case Stored::nativelyAligned: return SessionVideoSyncStatus::native;
    case Stored::estimated: return SessionVideoSyncStatus::estimated;
    case Stored::manual: return SessionVideoSyncStatus::manual;
    case Stored::autoMeasured: return SessionVideoSyncStatus::unverified;
    case Stored::unsynced: break;
  }
  return in.offsetMs == 0 ? SessionVideoSyncStatus::unsynced : SessionVideoSyncStatus::unverified;
}

SessionVideoSyncStatus sessionVideoSyncStatusOf(const SessionVideoViewModel& model,
                                                const session_video::SessionVideoSegment& clip) {
  namespace sources = session_video::SessionVideoSyncSources;
  SessionVideoSyncStatusInputs in;
  const auto& reference = model.referenceSegment();
  const std::int64_t savedMs = reference && reference->groupId == clip.groupId
                                   ? std::chrono::duration_cast<std::chrono::milliseconds>(model.referenceVideoSyncOffset()).count()
                                   : clip.syncOffsetMs.value_or(0);
  const bool selected = model.selectedVideoGroupId() == clip.groupId;
  if (selected) {
    const auto segment = model.selectedVideoSegment();
    if (!segment) return SessionVideoSyncStatus::unsynced;
    in.storedStatus = model.videoSyncClipStatusFor(*segment);
    in.offsetMs = model.videoSyncOffset().count();
    const auto& autoSync = model.videoAutoSyncController();
    in.autoOffsetMs = autoSync.autoOffsetMs();
    in.autoSource = autoSync.autoSource();
    in.workingSource = autoSync.workingSource();
    in.unsaved = model.hasUnsavedVideoSyncOffset();
  } else {
    in.storedStatus = model.videoSyncClipStatusFor(clip);
    in.offsetMs = savedMs;
  }
  const auto measured = clip.restorableAutoSyncSource();
  if (!in.autoOffsetMs && in.storedStatus == session_video::SessionVideoClipSyncStatus::autoMeasured && measured &&
      sources::isMeasured(*measured)) {
    in.autoOffsetMs = savedMs;
    in.autoSource = *measured;
  }
  return sessionVideoSyncStatusFor(in);
}

QString sessionVideoSyncStatusLabel(SessionVideoSyncStatus status, const l10n::AppLocalizations& texts) {
  switch (status) {
    case SessionVideoSyncStatus::native: return text(texts.videoSyncStatusInSync());
    case SessionVideoSyncStatus::autoChirp: return text(texts.videoSyncAutoButton());
    case SessionVideoSyncStatus::autoGps: return text(texts.videoSyncStatusAutoGps());
    case SessionVideoSyncStatus::autoRpm: return text(texts.videoSyncStatusAutoRpm());
    case SessionVideoSyncStatus::estimated: return text(texts.videoSyncStatusEstimated());
    case SessionVideoSyncStatus::manual: return text(texts.videoSyncStatusManual());
    case SessionVideoSyncStatus::unverified: return text(texts.videoSyncStatusUnverified());
    case SessionVideoSyncStatus::unsynced: return text(texts.videoSyncStatusUnsynced());
  }
  return text(texts.videoSyncStatusUnsynced());
}

QColor sessionVideoSyncStatusColor(SessionVideoSyncStatus status) {
  const auto& colors = desktopTheme().colors();
  switch (status) {
    case SessionVideoSyncStatus::native:
    case SessionVideoSyncStatus::autoChirp:
    case SessionVideoSyncStatus::autoGps:
    case SessionVideoSyncStatus::autoRpm: return colors.primary;
    case SessionVideoSyncStatus::estimated: return colors.tertiary;
    case SessionVideoSyncStatus::unverified:
    case SessionVideoSyncStatus::manual: return colors.mutedText;
    case SessionVideoSyncStatus::unsynced: return colors.error;
  }
  return colors.mutedText;
}

namespace {

// Compact at a large text scale, the label then in the tooltip.
SessionVideoSyncChipLook compactedChipLook(SessionVideoSyncChipLook look, double textScale,
                                           const l10n::AppLocalizations& texts) {
  look.compact = 14.0 * textScale >= 21.0;
  look.tooltip = look.compact ? look.label + QStringLiteral(" · ") + text(texts.videoSyncButton())
                              : text(texts.videoSyncButton());
  return look;
}

}  // namespace

SessionVideoSyncChipLook sessionVideoSyncChipLook(SessionVideoSyncStatus status, bool unsaved, bool running,
                                                  double textScale, const l10n::AppLocalizations& texts) {
  SessionVideoSyncChipLook look;
  look.inProgress = running && !unsaved;
  if (unsaved) {
    look.color = kUnsavedAlignmentAmber;
    look.label = text(texts.desktopSessionUnsavedAlignment());
  } else if (look.inProgress) {
    look.color = desktopTheme().colors().mutedText;
    look.label = text(texts.videoSyncStatusInProgress());
  } else {
    look.color = sessionVideoSyncStatusColor(status);
    look.label = sessionVideoSyncStatusLabel(status, texts);
  }
  return compactedChipLook(std::move(look), textScale, texts);
}

SessionVideoSyncChipLook sessionVideoSyncChipPendingLook(double textScale, const l10n::AppLocalizations& texts) {
  SessionVideoSyncChipLook look;
  look.inProgress = true;
  look.color = desktopTheme().colors().mutedText;
  look.label = text(texts.loading());
  return compactedChipLook(std::move(look), textScale, texts);
}

}  // namespace quorvane::desktop
