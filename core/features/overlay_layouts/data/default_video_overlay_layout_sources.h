#pragma once

// Where the default layouts come from: the application's assets (always) and, once somebody is signed
// in, the operator's configuration documents "appConfig/videoOverlayDefaultLayout[Portrait]". Every
// source absorbs its failures: an asset falls back to the built-in default, a remote one to none.

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/features/account/data/auth_repository.h"
#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/overlay_layouts/domain/session_video_layout_document.h"

namespace quorvane::overlay_layouts {

// Reads an asset of the application's bundle (by its logical path) as text; none when it is missing.
using VideoLayoutAssetReader = std::function<std::optional<std::string>(const std::string& path)>;

// The application's own assets: Qt resources under ":/" followed by the logical path.
VideoLayoutAssetReader bundledVideoLayoutAssetReader();

class DefaultVideoOverlayLayoutSource {
 public:
  virtual ~DefaultVideoOverlayLayoutSource() = default;
  // Never fails.
  virtual QCoro::Task<SessionVideoLayoutDocumentPtr> load() = 0;
};

// The shipped default of one orientation. An asset that is missing, no JSON or no layout gives the
// built-in default (the landscape one for both orientations; installing re-orients it).
class AssetDefaultVideoOverlayLayoutSource final : public DefaultVideoOverlayLayoutSource {
 public:
  static constexpr std::string_view kLandscapePath =
      "packages/quorvane_core/assets/data/default_video_overlay_layout.json";
  static constexpr std::string_view kPortraitPath =
      "packages/quorvane_core/assets/data/default_video_overlay_layout_portrait.json";

  AssetDefaultVideoOverlayLayoutSource(std::string assetPath, VideoLayoutAssetReader reader)
      : assetPath_(std::move(assetPath)), reader_(std::move(reader)) {}

  QCoro::Task<SessionVideoLayoutDocumentPtr> load() override;

 private:
  std::string assetPath_;
  VideoLayoutAssetReader reader_;
};

// A default layout the service operator published in the cloud; none when there is none, it is no layout,
// or reading it failed (the failure is reported).
class FirestoreDefaultVideoOverlayLayoutSource {
 public:
  // The configuration document's fields, or none when it does not exist.
  using Fetch = std::function<QCoro::Task<std::optional<cloud::CloudMap>>()>;

  static constexpr std::string_view kCollection = "appConfig";
  static constexpr std::string_view kLandscapeDocument = "videoOverlayDefaultLayout";
  static constexpr std::string_view kPortraitDocument = "videoOverlayDefaultLayoutPortrait";

  FirestoreDefaultVideoOverlayLayoutSource(Fetch fetch, std::string document)
      : fetch_(std::move(fetch)), document_(std::move(document)) {}

  // Reads "appConfig/<document>" from the document store.
  static std::shared_ptr<FirestoreDefaultVideoOverlayLayoutSource> create(
      std::shared_ptr<cloud::CloudDocumentStore> documents, std::string document = std::string(kLandscapeDocument));

  QCoro::Task<SessionVideoLayoutDocumentPtr> loadOrNull();

 private:
  QCoro::Task<void> reportFailure(std::exception_ptr error);

  Fetch fetch_;
  std::string document_;
};

// The start-up step that installs the published defaults once a signed-in identity exists. Until then it
// waits and the shipped defaults stay in force.
class RemoteDefaultVideoOverlayLayoutStartupLoader {
 public:
  // Yields true once a signed-in identity is available, false when there will be none.
  using IdentityAvailable = std::function<QCoro::Task<bool>()>;

  RemoteDefaultVideoOverlayLayoutStartupLoader(IdentityAvailable identity,
                                               std::shared_ptr<FirestoreDefaultVideoOverlayLayoutSource> landscape,
                                               std::shared_ptr<FirestoreDefaultVideoOverlayLayoutSource> portrait)
      : identity_(std::move(identity)), landscape_(std::move(landscape)), portrait_(std::move(portrait)) {}

  // A failure of the identity wait reaches the caller; everything else is absorbed.
  QCoro::Task<void> load();

 private:
  QCoro::Task<void> installBoth();

  IdentityAvailable identity_;
  std::shared_ptr<FirestoreDefaultVideoOverlayLayoutSource> landscape_;
  std::shared_ptr<FirestoreDefaultVideoOverlayLayoutSource> portrait_;
};

// The identity the remote loader waits for: true at once when somebody is signed in, else at the first
// signed-in session; false when the session stream ends first.
QCoro::Task<bool> firstSignedInSession(std::shared_ptr<account::AuthRepository> auth);

// Start-up's first step for layouts: the landscape asset default, then the portrait one, each installed.
QCoro::Task<void> installAssetDefaultVideoOverlayLayouts(VideoLayoutAssetReader reader);

}  // namespace quorvane::overlay_layouts
