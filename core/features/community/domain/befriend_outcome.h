#pragma once

namespace quorvane::community {

// The result of asking another member to be friends; `busy` when a request was already on its way.
enum class BefriendOutcome { requestSent, accepted, busy, failed };

}  // namespace quorvane::community
