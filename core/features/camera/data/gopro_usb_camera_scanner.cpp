/*
 * Works out where a wired camera might answer from the host's own IPv4 addresses, without
 * contacting anything. A scan lists the interfaces, gathers their addresses into one list,
 * converts each address to a candidate URL and drops repeats. The results are therefore only
 * candidates, and whether a camera answers there is for the caller to find out. The interface
 * listing is a replaceable function, with Qt's interface list as the default.
 */
#include "core/features/camera/data/gopro_usb_camera_scanner.h"

#include <QNetworkInterface>
#include <algorithm>
#include <charconv>
#include <exception>

#include "core/platform/logging/app_log.h"

namespace quorvane::camera {

namespace {

std::optional<int> octet(std::string_view part) {
  int value = 0;
  const auto* end = part.data() + part.size();
  const auto [next, error] = std::from_chars(part.data(), end, value);
  // from_chars reports text without digits and overflow as errors, and `next != end` rejects
  // trailing characters such as "12a". A minus sign does parse, so the range check is what turns
  // "-1" away.
  if (part.empty() || error != std::errc() || next != end || value < 0 || value > 255) return std::nullopt;
  return value;
}

}  // namespace

std::optional<QUrl> goProUsbCandidateBaseUriFor(const std::string& address) {
  std::vector<std::string_view> parts;
  std::string_view rest(address);
  while (true) {
    const auto dot = rest.find('.');
    // Empty pieces are kept, so "172.20..1" still splits into four parts and is then refused by
    // octet. At the last piece `dot` is npos and substr takes all that is left.
    parts.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (parts.size() != 4) return std::nullopt;
  std::vector<int> numbers;
  for (const auto part : parts) {
    const auto number = octet(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  if (numbers[0] != 172 || numbers[1] < 20 || numbers[1] > 29) return std::nullopt;
  return QUrl(QStringLiteral("http://172.%1.%2.51:8080").arg(numbers[1]).arg(numbers[2]));
}

std::vector<QUrl> candidatesForGoProUsbAddresses(const std::vector<std::string>& addresses) {
  std::vector<QUrl> candidates;
  for (const auto& address : addresses) {
    const auto candidate = goProUsbCandidateBaseUriFor(address);
    if (candidate && std::find(candidates.begin(), candidates.end(), *candidate) == candidates.end()) {
      candidates.push_back(*candidate);
    }
  }
  return candidates;
}

std::vector<QUrl> NetworkInterfaceGoProUsbCameraScanner::candidateBaseUris() {
  const AppLogger& log = AppLog::of("gopro_usb");
  std::vector<HostInterfaceAddresses> interfaces;
  try {
    interfaces = listInterfaces_();
  } catch (const std::exception& error) {
    // A failed listing is logged and then looks to the caller like a scan that found nothing, so a
    // later scan can simply try again.
    log.warning("Network interface enumeration failed during wired GoPro scan.", {{"error", std::string(error.what())}});
    return {};
  }
  std::vector<std::string> addresses;
  for (const auto& entry : interfaces) {
    addresses.insert(addresses.end(), entry.ipv4Addresses.begin(), entry.ipv4Addresses.end());
  }
  auto candidates = candidatesForGoProUsbAddresses(addresses);
  const auto interfaceCount = static_cast<std::int64_t>(interfaces.size());
  if (candidates.empty()) {
    log.debug("No wired GoPro candidate interfaces found.", {{"interfaces", interfaceCount}});
  } else {
    std::string hosts;
    // Only the hosts are joined, separated by commas; the scheme and port are the same for each
    // candidate.
    for (const auto& candidate : candidates) hosts += (hosts.empty() ? "" : ",") + candidate.host().toStdString();
    log.info("Found wired GoPro candidate endpoint(s).", {{"interfaces", interfaceCount}, {"candidates", hosts}});
  }
  return candidates;
}

std::vector<HostInterfaceAddresses> NetworkInterfaceGoProUsbCameraScanner::defaultListInterfaces() {
  std::vector<HostInterfaceAddresses> listed;
  for (const QNetworkInterface& networkInterface : QNetworkInterface::allInterfaces()) {
    HostInterfaceAddresses entry{networkInterface.name().toStdString(), {}};
    for (const QNetworkAddressEntry& address : networkInterface.addressEntries()) {
      if (address.ip().protocol() == QAbstractSocket::IPv4Protocol) {
        entry.ipv4Addresses.push_back(address.ip().toString().toStdString());
      }
    }
    // An interface without IPv4 addresses is listed too, so it counts in the logged number of
    // interfaces.
    listed.push_back(std::move(entry));
  }
  return listed;
}

}  // namespace quorvane::camera
