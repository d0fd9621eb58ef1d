#pragma once

#include <QUrl>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::camera {

// Where a GoPro in networked USB mode may answer: the camera gives the host an address 172.X.Y.Z
// (X from 20 to 29) on a new interface and serves HTTP at 172.X.Y.51, port 8080. "http://172.X.Y.51:8080"
// for such an address, none for anything else (not four dotted parts of 0..255, or another range).
std::optional<QUrl> goProUsbCandidateBaseUriFor(const std::string& address);
// Every address's candidate, each distinct one once, in the order first met.
std::vector<QUrl> candidatesForGoProUsbAddresses(const std::vector<std::string>& addresses);

// Finds the base URIs at which a wired camera may answer.
class GoProUsbCameraScanner {
 public:
  virtual ~GoProUsbCameraScanner() = default;
  virtual std::vector<QUrl> candidateBaseUris() = 0;
  // Ends a scan.
  virtual void release() {}
};

// One host interface and its IPv4 addresses as dotted text, in the host's order.
struct HostInterfaceAddresses {
  std::string name;
  std::vector<std::string> ipv4Addresses;
};

// The scanner over the host's network interfaces. Logs under "gopro_usb". Polled only while an import
// dialog is open; tests give it a listing of their own.
class NetworkInterfaceGoProUsbCameraScanner final : public GoProUsbCameraScanner {
 public:
  using ListInterfaces = std::function<std::vector<HostInterfaceAddresses>()>;

  explicit NetworkInterfaceGoProUsbCameraScanner(ListInterfaces listInterfaces = defaultListInterfaces)
      : listInterfaces_(std::move(listInterfaces)) {}

  std::vector<QUrl> candidateBaseUris() override;

  // The host's interfaces (QNetworkInterface), IPv4 entries only.
  static std::vector<HostInterfaceAddresses> defaultListInterfaces();

 private:
  ListInterfaces listInterfaces_;
};

}  // namespace quorvane::camera
