#include "SoftwareUpdate/Parameters.h"

#include <QCommandLineParser>

namespace SoftwareUpdate
{

struct Parameters::Impl
{
    QCommandLineParser parser;
};

Parameters::Parameters(const QStringList& arguments, QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>())
{
    for (const QString& name : {installParameter(), nolaunchParameter(), updatedParameter()})
        impl_->parser.addOption(QCommandLineOption(name, QString(), name, QString()));
    // The application's own options share the list: unknown ones and parse
    // errors are not ours to report.
    impl_->parser.parse(arguments);
}

Parameters::~Parameters() = default;

// Without a folder there is nothing to install into: an empty path would
// name the working folder.
bool Parameters::isInstall() const
{
    return !installPath().isEmpty();
}

QString Parameters::installPath() const
{
    return impl_->parser.isSet(installParameter()) ? impl_->parser.value(installParameter()) : QString();
}

bool Parameters::isNoLaunch() const
{
    return impl_->parser.isSet(nolaunchParameter());
}

bool Parameters::isUpdated() const
{
    return impl_->parser.isSet(updatedParameter());
}

QString Parameters::installParameter()
{
    return QStringLiteral("suinstall");
}

QString Parameters::nolaunchParameter()
{
    return QStringLiteral("sunolaunch");
}

QString Parameters::updatedParameter()
{
    return QStringLiteral("suupdated");
}

} // namespace SoftwareUpdate
