/*
 * Turns a type's runtime name into its bare class name, without the namespaces in front.
 */
#include "Base/Logger.h"

#include <cstdlib>
#include <memory>

#include <cxxabi.h>

namespace Base
{
namespace details
{

std::string shortClassName(const std::type_info& type)
{
    int status = 0;
    // __cxa_demangle allocates the text with malloc, hence std::free.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    const std::string name =
        status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
    // The last colon of Base::Log is at 5, so substr(6) leaves Log.
    const std::string::size_type colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

} // namespace details
} // namespace Base
