#pragma once

// A class's logger on one channel: lines carry the channel and the class's
// short name. Channel provides `static const char* name()`.

#include <string>
#include <typeinfo>

#include <QString>

#include "Base/Log.h"
#include "velquor/Logger.h"

namespace Base
{

namespace details
{
// The demangled type name after its last ":" ("Model::Storage" gives "Storage").
std::string shortClassName(const std::type_info& type);
} // namespace details

template <class Channel, class Class, bool Tag = false, bool ThreadSafe = false>
class Logger : public velquor::Logger<Channel, Class, Tag, ThreadSafe>
{
public:
    Logger() : velquor::Logger<Channel, Class, Tag, ThreadSafe>(details::shortClassName(typeid(Class))) {}

    void write(const QString& message, Log::Level level) const
    {
        this->impl_->write(message.toStdString(), static_cast<boost::log::trivial::severity_level>(level));
    }
};

} // namespace Base
