#pragma once

#include <stdexcept>
#include <string>

namespace quorvane::community {

// Nobody is signed in where a community operation needs a member.
class CommunityNotSignedInException : public std::runtime_error {
 public:
  CommunityNotSignedInException() : std::runtime_error("CommunityNotSignedInException") {}
};

// The handle belongs to another member.
class HandleUnavailableException : public std::runtime_error {
 public:
  explicit HandleUnavailableException(std::string handle)
      : std::runtime_error("HandleUnavailableException(" + handle + ")"), handle_(std::move(handle)) {}
  const std::string& handle() const { return handle_; }

 private:
  std::string handle_;
};

// An argument a community operation refuses before touching the store: its name, the message and the value.
class CommunityArgumentError : public std::invalid_argument {
 public:
  CommunityArgumentError(std::string name, std::string message, std::string value)
      : std::invalid_argument(message + " (" + name + "): " + value),
        name_(std::move(name)),
        message_(std::move(message)),
        value_(std::move(value)) {}
  const std::string& name() const { return name_; }
  const std::string& message() const { return message_; }
  const std::string& value() const { return value_; }

 private:
  std::string name_;
  std::string message_;
  std::string value_;
};

}  // namespace quorvane::community
