#pragma once

// Query parameters on links to the maker's site that tell it where the
// visitor comes from: source id, interface language, system, architecture,
// package kind, download flag.

#include <QObject>
#include <QString>

namespace Feedback
{

class UrlParams : public QObject
{
    Q_OBJECT
public:
    enum Option
    {
        SourceOption = 1,
        LocaleOption = 2,
        OsOption = 4,
        ArchitectureOption = 8,
        PackageOption = 16,
        DownloadOption = 32
    };
    Q_DECLARE_FLAGS(Options, Option)
    Q_FLAG(Options)

    // Installs a new object and deletes the earlier one. An empty locale
    // code takes the system locale's.
    static void initialize(const QString& sourceId, const QString& localeCode);
    // Null before initialize().
    static UrlParams* instance();

    // The parameters go after "?" or, when the URL has a query already,
    // after "&"; values are not encoded.
    Q_INVOKABLE QString addParams(const QString& url,
                                  Feedback::UrlParams::Options options = Options(SourceOption |
                                                                                 LocaleOption)) const;

    QString sourceId() const { return sourceId_; }
    // "de" for de_DE; "pt-br", "zh-cn" and "zh-tw" are kept whole.
    QString localeCode() const { return localeCode_; }

private:
    UrlParams(const QString& sourceId, const QString& localeCode);

    QString sourceId_;
    QString localeCode_;
};

} // namespace Feedback

Q_DECLARE_OPERATORS_FOR_FLAGS(Feedback::UrlParams::Options)
