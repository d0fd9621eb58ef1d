#pragma once

#include <stdexcept>
#include <string>

namespace quorvane::agent_access {

// A refusal meant for the agent: one complete English sentence saying why an answer is not given. The
// server answers it as a tool error carrying `message()`; any other exception counts as an internal failure.
class McpToolFailure : public std::runtime_error {
 public:
  explicit McpToolFailure(std::string message)
      : std::runtime_error("McpToolFailure: " + message), message_(std::move(message)) {}

  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

}  // namespace quorvane::agent_access
