#pragma once

// The app.db storages never throw to their callers: each failure becomes one
// error record "Error: <diagnostic text>" on the shared screens' channel.

#include <boost/exception/diagnostic_information.hpp>

#include <QString>

#include <Base/Logger.h>

#include "TandrelBase/LogChannel.h"

namespace TandrelBase
{
namespace details
{

template <class Class> class StorageLog
{
public:
    // Call inside a catch block.
    void error() const
    {
        logger_.write(QStringLiteral("Error: %1")
                          .arg(QString::fromStdString(boost::current_exception_diagnostic_information())),
                      Base::Log::ErrorLevel);
    }

    void write(const QString& message, Base::Log::Level level) const { logger_.write(message, level); }

private:
    Base::Logger<AppTandrelChannel, Class> logger_;
};

} // namespace details
} // namespace TandrelBase
