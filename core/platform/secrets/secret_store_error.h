#pragma once

#include <stdexcept>

namespace quorvane {

// Thrown when the credential store cannot read, write or remove an entry.
class SecretStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quorvane
