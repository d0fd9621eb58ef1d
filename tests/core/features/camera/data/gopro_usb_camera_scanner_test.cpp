/*
 * Checks how host addresses become base addresses of wired cameras, first through the plain
 * functions and then through the scanner with a scripted interface listing. An accepted address
 * keeps its first three octets and gets 51 as the last, with port 8080.
 */
#include "core/features/camera/data/gopro_usb_camera_scanner.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/scoped_app_logging.h"

namespace quorvane::camera {
namespace {

TEST(GoProUsbCameraScannerTest, OnlyTheCamerasUsbSubnetsGiveACandidateEach) {
  // The second octet must lie in 20 to 29, so 19 and 30 just miss. A missing octet and the value
  // 300 are refused too. The last address shares its subnet with the first and adds no second
  // candidate.
  const std::vector<std::string> addresses{"172.20.110.53", "172.29.0.7",   "172.19.1.2",   "172.30.1.2",
                                           "192.168.1.2",   "172.20.1",     "172.20.300.2", "172.20.110.9"};
  const auto candidates = candidatesForGoProUsbAddresses(addresses);
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].toString().toStdString(), "http://172.20.110.51:8080");
  EXPECT_EQ(candidates[1].toString().toStdString(), "http://172.29.0.51:8080");

  // Each text breaks the form of four plain decimal octets: too many parts, an empty part, a sign,
  // a letter or nothing at all.
  for (const std::string bad : {"172.20.1.2.3", "172.20..2", "172.20.1.-1", "172.2x.1.2", "", "172.020.1.2x"}) {
    EXPECT_FALSE(goProUsbCandidateBaseUriFor(bad)) << bad;
  }
}

TEST(GoProUsbCameraScannerTest, ListsIpv4AddressesInInterfaceOrderAndSurvivesAFailingListing) {
  testing::ScopedAppLogging logging;
  NetworkInterfaceGoProUsbCameraScanner scanner([] {
    return std::vector<HostInterfaceAddresses>{{"eth0", {"192.168.1.20"}},
                                               {"usb1", {"172.25.7.60"}},
                                               {"usb2", {"172.21.3.2", "172.25.7.61"}}};
  });
  const auto candidates = scanner.candidateBaseUris();
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].host().toStdString(), "172.25.7.51");
  EXPECT_EQ(candidates[1].host().toStdString(), "172.21.3.51");
  const auto found = logging.recordsOf("gopro_usb", "Found wired GoPro candidate endpoint(s).");
  ASSERT_EQ(found.size(), 1u);
  // Counts all listed interfaces, including eth0, which gave no candidate.
  EXPECT_EQ(*found[0].fields->find("interfaces"), LogValue(std::int64_t{3}));

  NetworkInterfaceGoProUsbCameraScanner failing([]() -> std::vector<HostInterfaceAddresses> {
    throw std::runtime_error("netlink refused");
  });
  // The listing's exception stays inside the scanner: the caller sees an empty list and the log
  // one record.
  EXPECT_TRUE(failing.candidateBaseUris().empty());
  EXPECT_EQ(logging.recordsOf("gopro_usb", "Network interface enumeration failed during wired GoPro scan.").size(), 1u);
}

}  // namespace
}  // namespace quorvane::camera
