#include "core/platform/database/error_text.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "core/platform/database/invalid_data_exception.h"
#include "core/platform/database/sqlite_exception.h"
#include "core/platform/database/state_error.h"

namespace quorvane::db {

namespace {

std::string unqualifiedName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  // Drop namespaces but keep template arguments intact.
  const auto templateStart = name.find('<');
  const auto lastColon = name.rfind("::", templateStart);
  if (lastColon != std::string::npos) name = name.substr(lastColon + 2);
  return name;
}

}  // namespace

std::string errorTypeName(const std::exception_ptr& error) {
  if (!error) return "none";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return unqualifiedName(typeid(e));
  } catch (...) {
    return "unknown";
  }
}

std::string errorMessage(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string describeError(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const SqliteException& e) {
    return e.what();
  } catch (const StateError& e) {
    return e.what();
  } catch (const InvalidDataException& e) {
    return e.what();
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::invalid_argument& e) {
    return std::string("Invalid argument(s): ") + e.what();
  } catch (const std::exception& e) {
    return unqualifiedName(typeid(e)) + ": " + e.what();
  } catch (...) {
    return "UnknownError:";
  }
}

std::string errorTypeAndMessage(const std::exception_ptr& error) {
  return errorTypeName(error) + ": " + errorMessage(error);
}

}  // namespace quorvane::db
