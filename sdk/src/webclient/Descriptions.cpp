/*
 * Owns an optional JSON value through a pointer and copies it deeply, so no two holders share one.
 * Absent and JSON null count as the same state.
 */
#include "velquor/instagram/Descriptions.h"

#include <nlohmann/json.hpp>

namespace velquor
{
namespace instagram
{

JsonValueHolder::JsonValueHolder() = default;

JsonValueHolder::JsonValueHolder(const nlohmann::json& value)
{
    set(value);
}

JsonValueHolder::JsonValueHolder(const JsonValueHolder& other)
    : value_(other.value_ ? new nlohmann::json(*other.value_) : nullptr)
{
}

JsonValueHolder::JsonValueHolder(JsonValueHolder&& other) noexcept = default;

JsonValueHolder& JsonValueHolder::operator=(const JsonValueHolder& other)
{
    // The copy is made before the old value is freed, so a failed allocation leaves the holder as
    // it was.
    if (this != &other)
        value_.reset(other.value_ ? new nlohmann::json(*other.value_) : nullptr);
    return *this;
}

JsonValueHolder& JsonValueHolder::operator=(JsonValueHolder&& other) noexcept = default;

JsonValueHolder::~JsonValueHolder() = default;

bool JsonValueHolder::isNull() const
{
    return !value_ || value_->is_null();
}

const nlohmann::json& JsonValueHolder::get() const
{
    // Static, so the returned reference outlives the call.
    static const nlohmann::json null;
    return value_ ? *value_ : null;
}

void JsonValueHolder::set(const nlohmann::json& value)
{
    if (value.is_null())
        value_.reset();
    else
        value_.reset(new nlohmann::json(value));
}

void JsonValueHolder::reset()
{
    value_.reset();
}

} // namespace instagram
} // namespace velquor
