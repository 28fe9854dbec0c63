/*
 * Builds small translation catalogues with lrelease in a temporary folder and checks which of them
 * a Translator picks and loads. The result is observed from outside, through
 * QCoreApplication::translate(), the default QLocale and the stored "locale" setting. All three
 * are shared by the whole process, so the fixture clears the setting around each test and resets
 * the default locale afterwards. Tests call install() before constructing a Translator that should
 * find languages.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Gui/ListModelWithIndex.h"
#include "Gui/Translator.h"
#include "KitTestSupport.h"

namespace Gui
{
namespace
{

// One message of the test context, translated as the catalogue's language.
QByteArray ts(const char* language, const char* context, const char* source, const char* translation)
{
    // The arguments go into the XML unescaped, so they must not contain markup characters.
    return QByteArray(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"") +
           language + "\">\n<context><name>" + context + "</name>\n<message><source>" + source +
           "</source><translation>" + translation + "</translation></message>\n</context>\n</TS>\n";
}

// Looked up anew at each call, so it shows what is installed at that moment. Without a matching
// catalogue the source text "Schedule" comes back.
QString fixture()
{
    return QCoreApplication::translate("Fixture", "Schedule");
}

// The same probe for the separate "qt" catalogue, with "Cancel" as its untranslated result.
QString qtFixture()
{
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}

// The installation's "translation" folder with catalogues compiled by lrelease.
class TranslatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        // A choice left by an earlier run would win over the system language that the tests pass
        // in.
        QSettings().remove("locale");
    }

    void TearDown() override
    {
        QSettings().remove("locale");
        QLocale::setDefault(QLocale::c());
    }

    void catalogue(const QString& name, const char* language, const char* context, const char* text)
    {
        const QString source = folder_.filePath(name + ".ts");
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The source text has to equal the one fixture() or qtFixture() asks for, or the lookup
        // would miss. Wrapping the name in QByteArray compares the characters, not the pointers.
        file.write(ts(language, context, context == QByteArray("Fixture") ? "Schedule" : "Cancel", text));
        // Closing writes out the buffered text before lrelease reads the file.
        file.close();
        QProcess lrelease;
        lrelease.start(VELQUOR_LRELEASE, {"-silent", source, "-qm", folder_.filePath(name + ".qm")});
        ASSERT_TRUE(lrelease.waitForFinished(test::kTimeout));
        ASSERT_EQ(0, lrelease.exitCode()) << lrelease.readAllStandardError().toStdString();
        QFile::remove(source);
    }

    // The four catalogues of an installation with German, English and Brazilian Portuguese.
    void install()
    {
        catalogue("quillmoor_de", "de", "Fixture", "Zeitplan");
        // Differs from the source text on purpose, so a loaded English catalogue can be told from
        // no catalogue at all.
        catalogue("quillmoor_en", "en", "Fixture", "Schedule (en)");
        catalogue("quillmoor_pt_BR", "pt_BR", "Fixture", "Agenda");
        // The only "qt" catalogue, so the other languages have to fall back to English for these
        // texts.
        catalogue("qt_en", "en", "QPlatformTheme", "Cancel (en)");
    }

    QString dir() const { return folder_.path(); }

    QTemporaryDir folder_;
};

TEST_F(TranslatorTest, ListsTheInstalledLanguagesAndCatalogues)
{
    install();
    const Translator translator("quillmoor", QString(), dir(), QLocale("de_DE"));
    const QStringList codes = translator.languageCodes();
    // The empty code for the system language comes first, followed by one code for each of the
    // three quillmoor files.
    ASSERT_EQ(4, codes.size());
    EXPECT_EQ("", codes[0]);
    // Compared as sets because the order after the first entry is not part of the check. The code
    // is lower case although the file is named pt_BR.
    EXPECT_EQ(QSet<QString>({"de", "en", "pt_br"}), QSet<QString>(codes.begin() + 1, codes.end()));
    auto* list = qobject_cast<ListModelWithIndex*>(translator.languageList());
    ASSERT_TRUE(list);
    const QStringList rows = list->list();
    EXPECT_EQ("System", rows[0]);
    for (int i = 1; i < 4; ++i)
    {
        // Row i belongs to code i. "pt_br" has no display name, so its row is expected to be
        // empty.
        const QString expected = codes[i] == "de" ? "Deutsch" : codes[i] == "en" ? "English" : "";
        EXPECT_EQ(expected, rows[i]) << codes[i].toStdString();
    }
    QStringList catalogues = translator.catalogues();
    catalogues.sort();
    // Four files give two names, since the language suffix is cut off and repeats are merged.
    EXPECT_EQ(QStringList({"qt", "quillmoor"}), catalogues);
}

TEST_F(TranslatorTest, SystemLanguageLoadsTheClosestCatalogueOfEach)
{
    install();
    {
        const Translator translator("quillmoor", QString(), dir(), QLocale("de_DE"));
        EXPECT_EQ("", translator.currentLanguage());
        EXPECT_EQ(0, qobject_cast<ListModelWithIndex*>(translator.languageList())->index());
        // quillmoor_de_DE is missing: de; qt has only English.
        EXPECT_EQ("Zeitplan", fixture());
        EXPECT_EQ("Cancel (en)", qtFixture());
        EXPECT_EQ(QLocale::German, QLocale().language());
        EXPECT_EQ(QLocale::Germany, QLocale().country());
        EXPECT_TRUE(QSettings().contains("locale"));
        // Following the system is stored too, as an empty value, so the key exists even though it
        // names no language.
        EXPECT_EQ("", QSettings().value("locale").toString());
    }
    // Gone with the translator.
    EXPECT_EQ("Schedule", fixture());
}

TEST_F(TranslatorTest, UnofferedLanguageFallsBackToEnglish)
{
    install();
    Translator translator("quillmoor", QString(), dir(), QLocale("de_DE"));
    QSignalSpy changed(&translator, &Translator::languageChanged);
    translator.setLanguage("fr", false);
    EXPECT_EQ("en", translator.currentLanguage());
    EXPECT_EQ("en", QSettings().value("locale").toString());
    EXPECT_EQ("Schedule (en)", fixture());
    EXPECT_EQ(QLocale::English, QLocale().language());
    // Only the language changes; the country still comes from the system locale, so de_DE with
    // "en" gives English in Germany.
    EXPECT_EQ(QLocale::Germany, QLocale().country());
    // The fallback counts as one change: "fr" is not announced before "en".
    EXPECT_EQ(1, changed.count());

    // The stored choice wins at the next start; a command-line locale over it.
    const Translator restarted("quillmoor", QString(), dir(), QLocale("de_DE"));
    EXPECT_EQ("en", restarted.currentLanguage());
    const Translator commanded("quillmoor", "de", dir(), QLocale("de_DE"));
    EXPECT_EQ("de", commanded.currentLanguage());
}

TEST_F(TranslatorTest, SelectorRowsSwitchTheLanguageOnce)
{
    install();
    Translator translator("quillmoor", "de", dir(), QLocale("en_US"));
    auto* list = qobject_cast<ListModelWithIndex*>(translator.languageList());
    QSignalSpy changed(&translator, &Translator::languageChanged);
    // The current row and the current code change nothing.
    list->setIndex(translator.languageCodes().indexOf("de"));
    translator.setCurrentLanguage("de");
    EXPECT_EQ(0, changed.count());

    // Selecting a row drives the translator through the list model. Rows and codes share their
    // indexes, so the code's position is the row to select.
    list->setIndex(translator.languageCodes().indexOf("pt_br"));
    EXPECT_EQ(1, changed.count());
    EXPECT_EQ("pt_br", translator.currentLanguage());
    // The file's own spelling, on a file system that tells cases apart.
    EXPECT_EQ("Agenda", fixture());
    // There is no Brazilian "qt" catalogue, so English stays in use for these texts.
    EXPECT_EQ("Cancel (en)", qtFixture());
    EXPECT_EQ(QLocale::Portuguese, QLocale().language());
}

TEST_F(TranslatorTest, WithoutCataloguesOnlyTheSystemRowRemains)
{
    // Stored before construction, as if chosen in an earlier run when the German catalogue was
    // present.
    QSettings().setValue("locale", "de");
    const Translator missing("quillmoor", QString(), dir() + "/missing", QLocale("de_DE"));
    EXPECT_EQ(QStringList({""}), missing.languageCodes());
    EXPECT_TRUE(missing.catalogues().isEmpty());
    // "de" is not offered and there is no English to fall back to.
    EXPECT_EQ("", missing.currentLanguage());
    // Falling back to the system language must not overwrite the stored choice.
    EXPECT_EQ("de", QSettings().value("locale").toString());
    EXPECT_EQ("Schedule", fixture());
}

TEST_F(TranslatorTest, ProcessWideTranslatorDefaultsToTheApplicationFolder)
{
    // Holds only as long as nothing else in the process has called initialize() before this test.
    EXPECT_EQ(nullptr, Translator::instance());
    Translator::initialize("quillmoor", QString());
    ASSERT_TRUE(Translator::instance());
    // No folder was passed, so the application's own is searched; it is expected to hold no
    // quillmoor catalogues.
    EXPECT_EQ(QStringList({""}), Translator::instance()->languageCodes());
    install();
    Translator::initialize("quillmoor", "de", dir());
    EXPECT_EQ("de", Translator::instance()->currentLanguage());
    EXPECT_EQ("Zeitplan", fixture());
    // Each initialize() replaces the previous translator. This one finds no catalogues, so the
    // German text must be gone again.
    Translator::initialize("quillmoor", QString(), dir() + "/missing");
    EXPECT_EQ("Schedule", fixture());
}

TEST(TranslatorNames, LanguagesNameThemselves)
{
    // Codes are matched in lower case, so "DE" is as unknown as "pt_br", and both give an empty
    // name.
    const std::pair<const char*, const char*> names[] = {{"de", "Deutsch"}, {"zh", "中文（简体）"},
                                                         {"zh_tw", "汉语"}, {"he", "עברית"},
                                                         {"pt_br", ""},     {"DE", ""}};
    for (const auto& name : names)
        EXPECT_EQ(QString::fromUtf8(name.second), Translator::displayName(name.first)) << name.first;
}

} // namespace
} // namespace Gui
