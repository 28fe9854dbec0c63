#pragma once

// The engine's UTF-8 strings as the view models show them. One definition
// for the view models that share a unity batch.

#include <string>

#include <QString>

namespace TandrelBase
{
namespace ViewModel
{

inline QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace ViewModel
} // namespace TandrelBase
