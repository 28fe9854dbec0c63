#pragma once

#include <string>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception_ptr.hpp>

namespace velquor
{
namespace details
{

// Boost's diagnostic text of the exception being handled, "<empty>" when
// none can be captured. Only meaningful inside a catch block.
inline std::string currentExceptionText()
{
    if (!boost::current_exception())
        return "<empty>";
    return boost::current_exception_diagnostic_information();
}

} // namespace details
} // namespace velquor
