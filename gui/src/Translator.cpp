/*
 * Finds the translation files in a directory, offers their languages as a list and installs the
 * catalogues of the chosen language in the application. The constructor fills the language codes
 * and the catalogue names before its first setLanguage() call, which needs both. Later choices
 * come by a direct setLanguage() call or through the index of the list, whose signal leads to the
 * same method. The rows, language codes and file codes run in parallel, so one index serves the
 * three. The shared instance is null until initialize() has run.
 */
#include "Gui/Translator.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTranslator>

#include "Base/Logger.h"
#include "Gui/ListModelWithIndex.h"
#include "Gui/LogChannel.h"

namespace Gui
{

namespace
{

std::unique_ptr<Translator>& singleton()
{
    static std::unique_ptr<Translator> translator;
    return translator;
}

const char* const kLocaleKey = "locale";

} // namespace

Translator::Translator(const QString& applicationCatalogue, const QString& locale, const QString& directory,
                       const QLocale& systemLocale, QObject* parent)
    : QObject(parent),
      m_directory(directory.isEmpty()
                      ? QCoreApplication::applicationDirPath() + QStringLiteral("/translation")
                      : directory),
      m_systemLocale(systemLocale)
{
    QStringList rows{tr("System", "language")};
    // Row 0 is the system language. Its code is empty in both code lists, which keeps them in step
    // with the rows.
    m_languageCodes.append(QString());
    m_fileCodes.append(QString());
    const QStringList files = m_directory.entryList(
        {applicationCatalogue + QStringLiteral("_??.qm"), applicationCatalogue + QStringLiteral("_??_??.qm")},
        QDir::Files | QDir::Readable | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString& file : files)
    {
        const QString base = file.section(QLatin1Char('.'), 0, 0);
        // "app_pt_BR.qm" has three parts and gives the file code "pt_BR"; "app_de.qm" has two and
        // gives "de". The language code is the same text in lower case.
        const QString fileCode = base.split(QLatin1Char('_')).size() == 3 ? base.right(5) : base.right(2);
        const QString code = fileCode.toLower();
        m_languageCodes.append(code);
        m_fileCodes.append(fileCode);
        rows.append(displayName(code));
    }
    m_languageList = new ListModelWithIndex(QVariantList(rows.cbegin(), rows.cend()), this);
    connect(m_languageList, &ListModelWithIndex::indexChanged, this,
            [this]
            {
                const int row = m_languageList->index();
                // An index outside the list, such as -1, changes nothing.
                if (row >= 0 && row < m_languageCodes.size())
                    setLanguage(m_languageCodes.at(row), false);
            });

    // A catalogue is found by its English file: "app_en.qm" gives "app". That file is also the
    // last resort when setLanguage() loads the catalogue.
    for (const QString& file :
         m_directory.entryList({QStringLiteral("*_en.qm")}, QDir::Files | QDir::Readable, QDir::NoSort))
        m_catalogues.append(file.section(QLatin1Char('.'), 0, 0).remove(QStringLiteral("_en")));

    // Forced, because the requested code may equal the initial value of the current language, and
    // the early return would then leave the application without its catalogues.
    setLanguage(locale.isEmpty() ? QSettings().value(kLocaleKey).toString() : locale, true);
}

Translator::~Translator()
{
    // The application holds plain pointers to the translators, so they are taken out before they
    // are destroyed as children of this object.
    removeTranslators();
}

void Translator::initialize(const QString& applicationCatalogue, const QString& locale,
                            const QString& directory)
{
    // The old one goes first: its catalogues leave the application before
    // the new one installs its own.
    singleton().reset();
    singleton().reset(new Translator(applicationCatalogue, locale, directory));
}

Translator* Translator::instance()
{
    return singleton().get();
}

QObject* Translator::languageList() const
{
    return m_languageList;
}

void Translator::removeTranslators()
{
    for (QTranslator* translator : m_installed)
        QCoreApplication::removeTranslator(translator);
    m_installed.clear();
}

void Translator::setLanguage(const QString& language, bool force)
{
    if (language == m_currentLanguage && !force)
        return;
    if (!m_languageCodes.contains(language))
    {
        // An unknown code such as "xx" falls back to English if that is listed; otherwise the
        // current language stays. The inner call cannot come back here, since its code is known.
        if (m_languageCodes.contains(QStringLiteral("en")))
            setLanguage(QStringLiteral("en"), force);
        return;
    }
    // The old translators go first; left installed, they would still answer for texts that the new
    // ones lack.
    removeTranslators();
    // Stores the code, empty for the system language. The constructor reads it back when it is
    // given no locale.
    QSettings().setValue(kLocaleKey, language);

    // File names are case-sensitive here: a chosen "pt_br" loads the file's "pt_BR".
    const QString localeName =
        language.isEmpty() ? m_systemLocale.name() : m_fileCodes.value(m_languageCodes.indexOf(language));
    const QString directory = m_directory.absolutePath();
    for (const QString& catalogue : m_catalogues)
    {
        auto* translator = new QTranslator(this);
        const QString prefix = catalogue + QLatin1Char('_');
        // Tries the full name, then the two-letter language, then English. For "de_AT" and the
        // catalogue "app" that means "app_de_AT", "app_de" and "app_en".
        if (!translator->load(prefix + localeName, directory))
            if (!translator->load(prefix + localeName.left(2), directory))
                translator->load(prefix + QStringLiteral("en"), directory);
        QCoreApplication::installTranslator(translator);
        m_installed.append(translator);
    }

    // Pairs the chosen language with the country of the system: "de" on a system set to "en_US"
    // asks for German with the United States.
    QLocale::setDefault(QLocale(QLocale(localeName).language(), m_systemLocale.country()));
    static const Base::Logger<LogChannel, Translator> logger;
    logger.write(QStringLiteral("Using locale ") + (language.isEmpty() ? localeName : language),
                 Base::Log::InfoLevel);

    // Set before the index changes, because the index signal calls setLanguage() again with the
    // same code and has to meet the early return there.
    m_currentLanguage = language;
    m_languageList->setIndex(m_languageCodes.indexOf(language));
    emit languageChanged();
}

QString Translator::displayName(const QString& code)
{
    static const struct
    {
        const char* code;
        const char* name;
    } names[] = {
        {"en", "English"},        {"ru", "Русский"},         {"de", "Deutsch"},
        {"fr", "Français"},       {"it", "Italiano"},        {"nl", "Nederlands"},
        {"sv", "Svenska"},        {"es", "Español"},         {"da", "Dansk"},
        {"pt", "Português"},      {"no", "Norsk"},           {"he", "עברית"},
        {"ja", "日本語"},         {"ar", "العربية"},         {"fi", "Suomi"},
        {"el", "ελληνικά"},       {"mt", "Malti"},           {"tr", "Türkçe"},
        {"hr", "Hrvatski jezik"}, {"zh", "中文（简体）"},    {"zh_tw", "汉语"},
        {"ur", "اردو"},           {"hi", "हिन्दी"},           {"th", "ไทย"},
        {"ko", "한국어"},         {"lt", "Lietuvių kalba"},  {"pl", "Język polski"},
        {"hu", "Magyar"},         {"et", "Eesti keel"},      {"lv", "Latviešu valoda"},
        {"fo", "Føroyskt"},       {"sq", "Gjuha shqipe"},    {"ro", "Limba română"},
        {"cs", "Čeština"},        {"sk", "Slovenčina"},      {"sl", "Slovenščina"},
        {"yi", "ייִדיש"},          {"sr", "Српски језик"},    {"mk", "Македонски јазик"},
        {"bg", "Български език"}, {"uk", "Українська мова"}, {"be", "Беларуская мова"},
    };
    // Compares whole codes in the lower case that the constructor builds, so "zh" and "zh_tw" are
    // separate entries.
    for (const auto& name : names)
        if (code == QLatin1String(name.code))
            return QString::fromUtf8(name.name);
    return QString();
}

} // namespace Gui
