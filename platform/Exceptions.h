#pragma once

#include <stdexcept>
#include <string>

// Run-time error types. Each carries the exact message the user or the
// error display sees; `Message()` returns it.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// Index outside a list's range.
class EArgumentOutOfRangeException : public Exception {
public:
    using Exception::Exception;
};

// Index outside a string list's range.
class EStringListError : public Exception {
public:
    using Exception::Exception;
};

// Text that is not a valid value of the wanted type.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The message of a list index error: "List index out of bounds (i)" followed
// by ".  <ListClass> is empty" or ".  <ListClass> range is 0..<count-1>".
std::string ListIndexErrorMessage(int index, int count, const std::string& listClassName);
