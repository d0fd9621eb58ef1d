#pragma once

#include <optional>
#include <string_view>

namespace quorvane::session_video {

// The source of a camera clip in a session's video; each has a wire name equal to its identifier.
enum class CameraSourceId { gopro, bleSecondary, phoneRear, phoneFront, imported, dji, insta360 };

std::string_view wireNameOf(CameraSourceId id);
// The value whose wire name equals the text exactly (letter case counts); none otherwise.
std::optional<CameraSourceId> cameraSourceIdFromWireName(std::string_view name);
// Like cameraSourceIdFromWireName, with gopro for an unknown name.
CameraSourceId resolveCameraSourceId(std::string_view name);

// The same identifiers as plain text, for code that keeps source ids as text.
namespace CameraSourceIds {
inline constexpr std::string_view gopro = "gopro";
inline constexpr std::string_view bleSecondary = "bleSecondary";
inline constexpr std::string_view phoneRear = "phoneRear";
inline constexpr std::string_view phoneFront = "phoneFront";
inline constexpr std::string_view imported = "imported";
inline constexpr std::string_view dji = "dji";
inline constexpr std::string_view insta360 = "insta360";

bool isKnown(std::string_view id);
bool isPhone(std::string_view id);
}  // namespace CameraSourceIds

}  // namespace quorvane::session_video
