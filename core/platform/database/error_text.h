#pragma once

#include <exception>
#include <string>

namespace quorvane::db {

// The unqualified class name of the error held by `error` ("SqliteException",
// "StateError", ...), as log records name error types.
std::string errorTypeName(const std::exception_ptr& error);

// The error's own text (what()); "unknown error" for one that is not a std::exception, "" for none.
std::string errorMessage(const std::exception_ptr& error);

// "<type name>: <what()>", the form log records give a failure in their "error" field.
std::string errorTypeAndMessage(const std::exception_ptr& error);

// The text of an error that escaped a worker: the error's own text for the
// database errors, otherwise a text that starts with the error kind's fixed
// prefix ("Out of memory", "Invalid argument(s): ") or its type name and a colon.
std::string describeError(const std::exception_ptr& error);

}  // namespace quorvane::db
