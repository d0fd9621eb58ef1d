#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace quorvane::samples {

// Extra per-sample values kept from an import, by key.
using SampleCustomValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;
using SampleCustomFields = std::map<std::string, SampleCustomValue>;

}  // namespace quorvane::samples
