#pragma once

#include <stdexcept>
#include <string>

namespace quorvane::db {

// An operation that is not allowed in the object's current state (for example a
// statement on a closed database). The text starts with "Bad state: ".
class StateError : public std::logic_error {
 public:
  explicit StateError(const std::string& message) : std::logic_error("Bad state: " + message), message_(message) {}

  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

}  // namespace quorvane::db
