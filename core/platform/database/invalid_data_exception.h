#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::db {

// A write refused before any SQL ran because it breaks a column's declared rules.
// Each problem names the field by its program-side name, e.g. "phase: required and missing".
class InvalidDataException : public std::invalid_argument {
 public:
  InvalidDataException(const std::string& table, std::vector<std::string> problems);

  const std::vector<std::string>& problems() const { return problems_; }

 private:
  std::vector<std::string> problems_;
};

}  // namespace quorvane::db
