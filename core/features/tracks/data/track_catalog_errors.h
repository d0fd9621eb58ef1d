#pragma once

// The two ways a catalogue document fails. Callers treat them differently:
// custom tracks catch only the format error around a start/finish line.

#include <stdexcept>
#include <string>

namespace quorvane {

// A required value is missing or not a number; the message says which.
class TrackCatalogFormatError : public std::runtime_error {
 public:
  explicit TrackCatalogFormatError(const std::string& message) : std::runtime_error(message) {}
};

// A value that is present has the wrong type.
class TrackCatalogTypeError : public std::runtime_error {
 public:
  explicit TrackCatalogTypeError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace quorvane
