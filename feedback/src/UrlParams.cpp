/*
 * Appends query parameters about the installation to links: source, locale, system, architecture,
 * package and download. The process-wide instance holds the source id and locale, which are fixed
 * at initialize(); the remaining values are worked out in each addParams() call, and the options
 * choose which are added.
 */
#include "Feedback/UrlParams.h"

#include <memory>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include "Base/Platform.h"

namespace Feedback
{

namespace
{

std::unique_ptr<UrlParams>& installedParams()
{
    static std::unique_ptr<UrlParams> instance;
    return instance;
}

// Site languages that need their country.
const QStringList& exceptionLanguages()
{
    static const QStringList languages{QStringLiteral("pt-br"), QStringLiteral("zh-cn"),
                                       QStringLiteral("zh-tw")};
    return languages;
}

} // namespace

// Shortens the locale to its language unless the site needs the country: "de-DE" becomes "de",
// while "pt-BR" matches the list whatever its case and stays whole.
UrlParams::UrlParams(const QString& sourceId, const QString& localeCode) : sourceId_(sourceId)
{
    const QString code = localeCode.isEmpty() ? QLocale::system().name() : localeCode;
    localeCode_ = exceptionLanguages().contains(code, Qt::CaseInsensitive) ? code : code.left(2);
}

void UrlParams::initialize(const QString& sourceId, const QString& localeCode)
{
    // Deletes the earlier instance, so pointers got from instance() before this call must no
    // longer be used.
    installedParams().reset(new UrlParams(sourceId, localeCode));
}

UrlParams* UrlParams::instance()
{
    return installedParams().get();
}

QString UrlParams::addParams(const QString& url, Options options) const
{
    QStringList params;
    // An address that already names a source keeps it.
    if (options.testFlag(SourceOption) && !url.contains(QLatin1String("source=")))
        params << QStringLiteral("source=%1").arg(sourceId_);
    // English is left out, as is an empty code.
    if (options.testFlag(LocaleOption) && !localeCode_.isEmpty() && localeCode_ != QLatin1String("en"))
        params << QStringLiteral("redirect-locale=%1").arg(localeCode_);
    if (options.testFlag(OsOption))
        params << QStringLiteral("os=%1").arg(Base::Platform::os());
    if (options.testFlag(ArchitectureOption))
        params << QStringLiteral("architecture=%1")
                      .arg(Base::Platform::architecture() == Base::Platform::X64 ? QStringLiteral("x64")
                                                                                 : QStringLiteral("x86"));
    if (options.testFlag(PackageOption))
    {
        // Looks for an entry named "portable" in the current working directory, so the answer
        // depends on where the process runs.
        const bool portable =
            QFileInfo::exists(QDir(QDir::currentPath()).filePath(QStringLiteral("portable")));
        params << QStringLiteral("package=%1")
                      .arg(portable ? QStringLiteral("portable") : QStringLiteral("installer"));
    }
    if (options.testFlag(DownloadOption))
        params << QStringLiteral("download=true");

    QString result = url;
    for (const QString& param : params)
    {
        // The first parameter of an address without a query gets ?, later ones &: "page" becomes
        // "page?source=a&download=true".
        result += result.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
        result += param;
    }
    return result;
}

} // namespace Feedback
