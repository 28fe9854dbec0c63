#pragma once

// Chooses the user-interface language among the installed catalogues, offers
// them as a selector list, installs the chosen language's catalogues and
// remembers the choice in the setting "locale".

#include <memory>

#include <QDir>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

class QTranslator;

namespace Gui
{

class ListModelWithIndex;

class Translator : public QObject
{
    Q_OBJECT
    // Always empty; views append it to translated texts so that bindings are
    // evaluated again when the language changes.
    Q_PROPERTY(QString emptyStr READ emptyStr NOTIFY languageChanged)
    Q_PROPERTY(QObject* languageList READ languageList CONSTANT)
    Q_PROPERTY(QString currentLanguage READ currentLanguage WRITE setCurrentLanguage NOTIFY languageChanged)

public:
    // directory: the catalogues' folder, by default "translation" beside the
    // executable. systemLocale: what the empty language code follows.
    Translator(const QString& applicationCatalogue, const QString& locale,
               const QString& directory = QString(), const QLocale& systemLocale = QLocale::system(),
               QObject* parent = nullptr);
    ~Translator() override;

    // Replaces the process-wide translator (destroying the previous one).
    static void initialize(const QString& applicationCatalogue, const QString& locale,
                           const QString& directory = QString());
    // Null before initialize.
    static Translator* instance();

    QString emptyStr() const { return QString(); }
    QObject* languageList() const;
    QString currentLanguage() const { return m_currentLanguage; }
    void setCurrentLanguage(const QString& language) { setLanguage(language, false); }
    // The code of each row of the language list; row 0 is "" (the system's).
    QStringList languageCodes() const { return m_languageCodes; }
    // Catalogues loaded for every language (those present in English).
    QStringList catalogues() const { return m_catalogues; }

    // An unknown code switches to "en" when English is installed, else
    // nothing happens.
    void setLanguage(const QString& language, bool force);

    // The language's own name for a code ("de" gives "Deutsch"); empty when unknown.
    static QString displayName(const QString& code);

signals:
    void languageChanged();

private:
    void removeTranslators();

    QDir m_directory;
    QLocale m_systemLocale;
    QStringList m_languageCodes;
    // The code as its file spells it ("pt_BR" for "pt_br"), for loading.
    QStringList m_fileCodes;
    QStringList m_catalogues;
    QString m_currentLanguage;
    ListModelWithIndex* m_languageList = nullptr;
    QList<QTranslator*> m_installed;
};

} // namespace Gui
