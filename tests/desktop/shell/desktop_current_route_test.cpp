/*
 * Drives a route through sequences of destination, place, gate and overlay calls and checks the
 * labels it hands to its callback. Each test has its own recorder that collects the labels in
 * order, so the comparisons also catch a call that publishes when it should stay silent.
 */
#include "desktop/shell/desktop_current_route.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::desktop {
namespace {

struct Recorder {
  std::vector<std::string> published;
  // The callback keeps this recorder's address, so a copied or moved recorder would still append
  // to the old list. The list is declared first so that it exists before the route.
  DesktopCurrentRoute route{[this](const std::string& label) { published.push_back(label); }};
};

TEST(DesktopCurrentRoute, PlacesFollowTheirDestination) {
  Recorder r;
  r.route.showDestination("sessions");
  r.route.showPlace("sessions", "day");
  r.route.showDestination("tasks");
  r.route.showDestination("sessions");
  EXPECT_EQ(r.published, (std::vector<std::string>{"sessions", "sessions/day", "tasks", "sessions/day"}));
}

TEST(DesktopCurrentRoute, APlaceOfAHiddenDestinationWaitsUntilItIsShown) {
  Recorder r;
  r.route.showDestination("sessions");
  r.route.showPlace("community", "profile");
  EXPECT_EQ(r.published, std::vector<std::string>{"sessions"});
  r.route.showDestination("community");
  EXPECT_EQ(r.published.back(), "community/profile");
}

TEST(DesktopCurrentRoute, TheGateHidesTheShellAndCarriesTheOverlay) {
  Recorder r;
  r.route.showGate("auth.signedOut");
  r.route.showDestination("sessions");
  // Both calls are remembered behind the gate without publishing, so lifting it later yields
  // sessions/day.
  r.route.showPlace("sessions", "day");
  r.route.showOverlay("ConsentDialog");
  EXPECT_EQ(r.published, (std::vector<std::string>{"auth.signedOut", "auth.signedOut > ConsentDialog"}));
  r.route.showGate(std::nullopt);
  EXPECT_EQ(r.published.back(), "sessions/day > ConsentDialog");
}

TEST(DesktopCurrentRoute, ForgettingTheShellWithoutAGateKeepsTheLastLabel) {
  Recorder r;
  r.route.showDestination("tasks");
  r.route.forgetShell();
  EXPECT_EQ(r.published, std::vector<std::string>{"tasks"});
  EXPECT_EQ(r.route.lastPublished(), "tasks");
  r.route.showDestination("sessions");  // the places are gone
  EXPECT_EQ(r.published.back(), "sessions");
}

TEST(DesktopCurrentRoute, RepeatsPublishOnce) {
  Recorder r;
  r.route.showDestination("sessions");
  r.route.showPlace("sessions", "day");
  r.route.showPlace("sessions", "day");
  // The remembered place makes this sessions/day again, equal to the last label, so nothing is
  // added.
  r.route.showDestination("sessions");
  EXPECT_EQ(r.published.size(), 2u);
}

}  // namespace
}  // namespace quorvane::desktop
