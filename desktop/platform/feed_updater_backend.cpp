/*
 * Checks an update feed, on a timer or on request, and reports the result to listeners. Both ways
 * go through checkForUpdates, where a single flight lets overlapping calls share one runCheck,
 * which fetches the feed, compares it with the running build and tells each listener. A failed
 * fetch or an unreadable feed becomes an error outcome rather than an exception for the caller.
 * The feed address must be set before the first check. One flag remembers across joined calls that
 * a user is waiting for the result.
 */
#include "desktop/platform/feed_updater_backend.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <stdexcept>

#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {
namespace {

constexpr std::string_view kNoNewerBuild = "No newer build in the update feed.";

// Shared by the coroutine and the reply's signal handlers. A refusal means that this code stopped
// the transfer itself, and says why.
struct FetchState {
  QByteArray body;
  std::optional<std::string> refusal;
};

}  // namespace

FeedUpdaterBackend::FeedUpdaterBackend(FeedUpdaterOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), network_(new QNetworkAccessManager(this)) {
  schedule_.setSingleShot(false);
  connect(&schedule_, &QTimer::timeout, this, &FeedUpdaterBackend::checkOnSchedule);
}

FeedUpdaterBackend::~FeedUpdaterBackend() = default;

// A rejected address leaves the earlier feed in place. As this is a coroutine, the exception
// reaches the caller when the task is awaited.
QCoro::Task<void> FeedUpdaterBackend::setFeedURL(std::string address) {
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!isAllowedUpdateAddress(url)) throw std::invalid_argument("the update feed must be https (or http on loopback)");
  feed_ = url;
  co_return;
}

QCoro::Task<void> FeedUpdaterBackend::setScheduledCheckInterval(int seconds) {
  if (seconds <= 0) throw std::invalid_argument("the check interval must be positive");
  // Starting a running timer replaces its interval. The first check comes after one full interval,
  // not at once.
  schedule_.start(std::chrono::seconds(seconds));
  co_return;
}

std::optional<std::chrono::seconds> FeedUpdaterBackend::scheduledInterval() const {
  if (!schedule_.isActive()) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::seconds>(schedule_.intervalAsDuration());
}

// The pointers are not owned and nothing here removes them, so a listener must outlive the checks.
// One added twice is told twice.
void FeedUpdaterBackend::addListener(AutoUpdaterListener* listener) {
  if (listener != nullptr) listeners_.push_back(listener);
}

QCoro::Task<void> FeedUpdaterBackend::checkForUpdates(bool inBackground) {
  // Thrown before the flag is set, so a failed start leaves no waiting user behind for a later
  // background check. This is no coroutine, so the exception comes straight from the call.
  if (feed_.isEmpty()) throw std::logic_error("no update feed is set");
  // A user who asks while a background check runs gets that check's answer shown.
  if (!inBackground) userWaiting_ = true;
  return checking_.run([this] { return runCheck(); });
}

void FeedUpdaterBackend::checkOnSchedule() {
  // The object is passed as a parameter because parameters are copied into the coroutine's frame.
  // A capture would live in the temporary lambda, which is gone once the coroutine first suspends.
  [](FeedUpdaterBackend* self) -> QCoro::Task<void> {
    try {
      co_await self->checkForUpdates(true);
    } catch (const std::exception& error) {
      AppLog::of("updater").warning("Scheduled update check could not start.", {{"error", error.what()}});
    }
  }(this);
}

QCoro::Task<void> FeedUpdaterBackend::runCheck() {
  DesktopUpdateCheckOutcome outcome;
  outcome.currentVersion = options_.displayVersion;
  std::string failure;
  try {
    const QByteArray body = co_await fetch(feed_);
    const DesktopAppcastReading reading = readDesktopAppcast(body, options_.buildId);
    outcome.kind = reading.newer ? DesktopUpdateCheckOutcome::Kind::updateAvailable
                                 : DesktopUpdateCheckOutcome::Kind::upToDate;
    // Filled exactly when the kind is updateAvailable, which is what lets the loop below
    // dereference it.
    outcome.item = reading.newer;
  } catch (const std::exception& error) {
    outcome.kind = DesktopUpdateCheckOutcome::Kind::failed;
    failure = error.what();
  }

  // Copies: a listener may add another while being told.
  const std::vector<AutoUpdaterListener*> listeners = listeners_;
  for (AutoUpdaterListener* listener : listeners) {
    switch (outcome.kind) {
      case DesktopUpdateCheckOutcome::Kind::updateAvailable:
        listener->onUpdaterUpdateAvailable({outcome.item->version, outcome.item->displayVersion});
        break;
      case DesktopUpdateCheckOutcome::Kind::upToDate:
        listener->onUpdaterUpdateNotAvailable({std::string(kNoNewerBuild)});
        break;
      case DesktopUpdateCheckOutcome::Kind::failed:
        listener->onUpdaterError({failure});
        break;
    }
  }
  // Reading and clearing the flag in one step shows the result once; the next background check
  // stays silent unless a user asks again.
  if (std::exchange(userWaiting_, false) && options_.presentUserCheck) options_.presentUserCheck(outcome);
}

QCoro::Task<QByteArray> FeedUpdaterBackend::fetch(QUrl address) {
  QNetworkRequest request(address);
  // With this policy each redirect waits until redirectAllowed is emitted, which lets the handler
  // below judge its target first.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  request.setTransferTimeout(static_cast<int>(options_.transferTimeout.count()));
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Quorvane updater"));

  // The coroutine can resume from inside the reply's own finished signal, so the reply is deleted
  // later, from the event loop, and not while it is still emitting.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(network_->get(request),
                                                                  [](QNetworkReply* r) { r->deleteLater(); });
  auto state = std::make_shared<FetchState>();
  QNetworkReply* raw = reply.get();
  const bool startedSecure = address.scheme() == QLatin1String("https");
  connect(raw, &QNetworkReply::redirected, raw, [raw, state, startedSecure](const QUrl& target) {
    // A feed that began on https may only move to https. One that began on loopback http may move
    // to any allowed address.
    const bool allowed = target.scheme() == QLatin1String("https") || (!startedSecure && isAllowedUpdateAddress(target));
    if (allowed) {
      emit raw->redirectAllowed();
      return;
    }
    // Recorded before the abort, which finishes the reply and can lead straight to the code that
    // reads the refusal.
    state->refusal = "the update feed redirected off https";
    raw->abort();
  });
  auto take = [raw, state] {
    if (state->refusal) return;
    const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
    // A declared length over the limit stops the transfer early. The count of received bytes below
    // covers replies that declare no length or a wrong one. A body of exactly the limit passes
    // both.
    if (length.isValid() && length.toLongLong() > kDesktopUpdateFeedMaxBytes) {
      state->refusal = "the update feed is larger than 1 MiB";
      raw->abort();
      return;
    }
    state->body += raw->readAll();
    if (state->body.size() > kDesktopUpdateFeedMaxBytes) {
      state->refusal = "the update feed is larger than 1 MiB";
      raw->abort();
    }
  };
  connect(raw, &QNetworkReply::metaDataChanged, raw, take);
  connect(raw, &QNetworkReply::readyRead, raw, take);

  // A reply that has already finished does not emit the signal again, and waiting for it would
  // never end.
  if (!raw->isFinished()) co_await qCoro(raw, &QNetworkReply::finished);
  // Collects the bytes that arrived after the last readyRead.
  take();
  // Tested before the reply's error, since an abort also leaves a general cancellation error that
  // would hide the real reason.
  if (state->refusal) throw DesktopUpdateFeedError(*state->refusal);
  if (raw->error() != QNetworkReply::NoError) {
    throw DesktopUpdateFeedError("the update feed could not be fetched: " + raw->errorString().toStdString());
  }
  // A reply without a status code reads as 0 and is refused like any other code outside 200 to
  // 299.
  const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status < 200 || status > 299) {
    throw DesktopUpdateFeedError("the update feed answered HTTP " + std::to_string(status));
  }
  co_return state->body;
}

}  // namespace quorvane::desktop
