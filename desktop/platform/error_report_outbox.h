#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/async/single_flight.h"
#include "desktop/platform/error_report_event.h"

class QNetworkAccessManager;

namespace quorvane::cloud {
class CloudObjectStorage;
}

namespace quorvane::desktop {

// Where delivered events go. send() fails (throws) when the event did not arrive.
class ErrorReportTransport {
 public:
  virtual ~ErrorReportTransport() = default;
  virtual QCoro::Task<void> send(std::string eventId, QByteArray body) = 0;
};

// Objects error_reports/<installation id>/<event id>.json in object storage
// (the embedded cloud's by default). The installation id is asked for at the
// first delivery, so an installation that never sends a report never gets one.
class ObjectStorageErrorReportTransport final : public ErrorReportTransport {
 public:
  ObjectStorageErrorReportTransport(std::shared_ptr<cloud::CloudObjectStorage> objects,
                                    std::function<std::string()> installationId);
  QCoro::Task<void> send(std::string eventId, QByteArray body) override;

 private:
  std::shared_ptr<cloud::CloudObjectStorage> objects_;
  std::function<std::string()> resolveInstallationId_;
  std::string installationId_;
};

// An HTTPS POST of the event's JSON to the reporting service named by an
// endpoint of the form https://<public key>@<host>/<project id>: the body goes to
// https://<host>/api/<project id>/store/ with the key in the X-Sentry-Auth header,
// never in the address. Plain http is accepted for a loopback host only.
class HttpsErrorReportTransport final : public ErrorReportTransport {
 public:
  // Throws std::invalid_argument for an endpoint that is not of that form.
  explicit HttpsErrorReportTransport(const std::string& endpoint);
  ~HttpsErrorReportTransport() override;
  QCoro::Task<void> send(std::string eventId, QByteArray body) override;

  const QUrl& storeUrl() const { return storeUrl_; }

 private:
  QUrl storeUrl_;
  QByteArray authHeader_;
  std::unique_ptr<QNetworkAccessManager> network_;
};

// The events waiting to leave: one JSON file per event in
// diagnostics/error_reports/, written whole (atomically), at most `capacity`
// of them, the oldest dropped first. Delivery sends them oldest first and
// deletes each one that arrived; on the first failure the rest wait for the
// next delivery. A file that cannot be read as an event is deleted unread.
// Main loop only; nothing here fails its caller.
class ErrorReportOutbox : public std::enable_shared_from_this<ErrorReportOutbox> {
 public:
  static constexpr std::size_t kDefaultCapacity = 200;

  explicit ErrorReportOutbox(std::filesystem::path folder, std::size_t capacity = kDefaultCapacity);
  ~ErrorReportOutbox();

  const std::filesystem::path& folder() const { return folder_; }

  // Writes the event; false when it could not be written.
  bool write(const ErrorReportEvent& event);
  // The waiting events' files, oldest first.
  std::vector<std::filesystem::path> pending() const;
  // Deletes every waiting event but bug-report feedback, which the user sent on purpose.
  void clear();

  // Where delivery sends events; none keeps them waiting.
  void setTransport(std::shared_ptr<ErrorReportTransport> transport);
  // Sends what waits; a call while a delivery runs joins it, and one more pass follows for what arrived meanwhile.
  QCoro::Task<void> deliver();

 private:
  // One pass over what waits; false when it stopped at a failure or had no transport.
  QCoro::Task<bool> deliverPass();

  std::filesystem::path folder_;
  std::size_t capacity_;
  std::shared_ptr<ErrorReportTransport> transport_;
  SingleFlight<bool> delivery_;
  bool again_ = false;
};

}  // namespace quorvane::desktop
