#include "core/platform/database/invalid_data_exception.h"

namespace quorvane::db {

namespace {
std::string describe(const std::string& table, const std::vector<std::string>& problems) {
  std::string text = "InvalidDataException: invalid write to " + table + ": ";
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (i > 0) text += "; ";
    text += problems[i];
  }
  return text;
}
}  // namespace

InvalidDataException::InvalidDataException(const std::string& table, std::vector<std::string> problems)
    : std::invalid_argument(describe(table, problems)), problems_(std::move(problems)) {}

}  // namespace quorvane::db
