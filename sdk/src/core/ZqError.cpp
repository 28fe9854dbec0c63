/*
 * Defines the SDK's exception types around a base that stores a message. The derived types hand
 * the base a fixed text and also return that same constant from their own what(), so only zq_error
 * itself can carry a caller's message.
 */
#include "velquor/ZqError.h"

#include <utility>

namespace velquor
{
namespace errors
{

namespace
{
const char* const kDefaultMessage = "velquor sdk error";
const char* const kInvalidOperation = "invalid operation";
const char* const kUnexpected = "unexpected";
} // namespace

zq_error::zq_error() : message_(kDefaultMessage) {}

zq_error::zq_error(std::string message) : message_(std::move(message)) {}

zq_error::~zq_error() noexcept = default;

const char* zq_error::what() const noexcept
{
    // This pointer lives only as long as the exception object, unlike the static literals the
    // derived types return.
    return message_.c_str();
}

error::error() : zq_error() {}

error::~error() noexcept = default;

const char* error::what() const noexcept
{
    return kDefaultMessage;
}

invalid_operation::invalid_operation() : zq_error(kInvalidOperation) {}

invalid_operation::~invalid_operation() noexcept = default;

const char* invalid_operation::what() const noexcept
{
    return kInvalidOperation;
}

unexpected::unexpected() : zq_error(kUnexpected) {}

unexpected::~unexpected() noexcept = default;

const char* unexpected::what() const noexcept
{
    return kUnexpected;
}

} // namespace errors
} // namespace velquor
