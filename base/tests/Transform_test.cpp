/*
 * Pins down the texts that Transform makes from counts, durations, dates, sizes, pictures and
 * emoji, mostly through tables of inputs with their exact expected output, and the way back where
 * there is one. Language-dependent results are checked under a default locale that lasts for one
 * scope. Clock style and distance units follow the system locale instead, so that test runs the
 * helper program with its own environment. Default locale and installed translators are shared by
 * the whole process, which is why tests that change them undo it before the next one starts. The
 * pixmap test needs the application object that the test environment creates.
 */
#include "Base/Transform.h"

#include <chrono>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTranslator>

#include "TestSupport.h"

namespace Base
{
namespace
{

// Sets the default locale for one test.
class DefaultLocale
{
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    // Goes back to the C locale, not to the previous default. Instances must therefore not nest:
    // the end of an inner one would leave the rest of the outer scope in C.
    ~DefaultLocale() { QLocale::setDefault(QLocale::c()); }
};

// Durations are in milliseconds, the unit timeToString() takes: 3723004 below reads as
// 01:02:03.004.
const qint64 kSecond = 1000;
const qint64 kMinute = 60 * kSecond;
const qint64 kHour = 60 * kMinute;
const qint64 kDay = 24 * kHour;

TEST(Transform, CountToString)
{
    // Digits are cut, not rounded: 1999 is 1.9k and 1099 just 1k, as a zero decimal is dropped.
    // From 100000 up to a million the decimal goes as well, so 999999 gives 999k and does not
    // become 1m. Negative counts stay unabbreviated.
    const std::pair<int, const char*> cases[] = {
        {999, "999"},     {1000, "1k"},     {1050, "1k"},      {1099, "1k"},
        {1100, "1.1k"},   {1999, "1.9k"},   {99999, "99.9k"},  {100000, "100k"},
        {999999, "999k"}, {1000000, "1m"},  {1250000, "1.2m"}, {2147483647, "2147.4m"},
        {-5000, "-5000"}, {-1500, "-1500"}, {0, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QString::fromLatin1(c.second), Transform::countToString(c.first)) << c.first;
}

TEST(Transform, CountToStringWithOrder)
{
    // Here orders 2 and 9 leave the number whole, 3 and 4 count in thousands and 6 to 8 in
    // millions, while 5 can yield either: 1000000 gives 1m, but 123456789 gives 123456k. A
    // fraction goes down rather than toward zero: 12345678 is 12345.678 thousand and ends as
    // 12345.6k, -1550 is -1.55 thousand and ends as -1.6k. The exponent form appears where the
    // thousands need more than six significant digits, as 1234567.89 does.
    const struct
    {
        int value;
        int order;
        const char* text;
    } cases[] = {
        {5000, 3, "5k"},
        {12345678, 3, "12345.6k"},
        {0, 3, "0k"},
        {1000000, 5, "1m"},
        {1000000, 9, "1000000"},
        {500, 9, "500"},
        {-1550, 3, "-1.6k"},
        {123456789, 5, "123456k"},
        {1234567890, 5, "1.23457e+06k"},
        {25000000, 4, "25000k"},
        {1000, 7, "0m"},
        {150, 6, "0m"},
        {1500, 8, "0m"},
        {987654321, 2, "987654321"},
        {2000000000, 8, "2000m"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.value) + " order " + std::to_string(c.order));
        EXPECT_EQ(QString::fromLatin1(c.text), Transform::countToString(c.value, c.order));
    }
}

TEST(Transform, DoubleToStringDropsOnlyAnAllZeroFraction)
{
    // The fraction is kept whole or dropped whole: 3.10 keeps its trailing zero, 3.0 loses
    // everything after the 3. With precision 0 there is no fraction to drop, so the zeros of 100
    // must survive. Separators follow the default locale, as in 1.234,5 for German.
    const struct
    {
        QLocale locale;
        double value;
        unsigned precision;
        const char* text;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), 3.0, 2, "3"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 3.10, 2, "3.10"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 2.0, 1, "2"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 2.5, 1, "2.5"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 1234.0, 0, "1,234"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 100.0, 0, "100"},
        {QLocale(QLocale::German, QLocale::Germany), 1234.5, 1, "1.234,5"},
        {QLocale(QLocale::German, QLocale::Germany), 7.0, 1, "7"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        DefaultLocale locale(c.locale);
        EXPECT_EQ(QString::fromUtf8(c.text), Transform::doubleToString(c.value, c.precision));
    }
}

TEST(Transform, DurationTexts)
{
    // The unit is chosen before rounding: 23 h 45 min becomes 24 hours, not a day. Hours go up
    // only past the half, so 5 h 30 min stays 5 and 5 h 31 min gives 6. Minutes go up too, 10 min
    // 31 s to 11, yet 59 min 45 s stays 59. Seconds from ten on are shown in tens: 12 gives 10, 13
    // gives 20, and 57 gives 50 instead of 60. The "(s)" is the untranslated source text, as no
    // translator is installed here.
    const struct
    {
        qint64 time;
        const char* remain;
        const char* left;
        const char* shortText;
    } cases[] = {
        {90061000, "1 day(s)", "1 day(s) ago", "1 d"},
        {5 * kHour + 31 * kMinute, "6 hour(s)", "6 hour(s) ago", "6 h"},
        {23 * kHour + 45 * kMinute, "24 hour(s)", "24 hour(s) ago", "24 h"},
        {5 * kHour + 30 * kMinute, "5 hour(s)", "5 hour(s) ago", "5 h"},
        {59 * kMinute + 45 * kSecond, "59 minute(s)", "59 minute(s) ago", "59 m"},
        {10 * kMinute + 31 * kSecond, "11 minute(s)", "11 minute(s) ago", "11 m"},
        {45 * kSecond, "50 second(s)", "50 second(s) ago", "50 s"},
        {42 * kSecond, "40 second(s)", "40 second(s) ago", "40 s"},
        {13 * kSecond, "20 second(s)", "20 second(s) ago", "20 s"},
        {12 * kSecond, "10 second(s)", "10 second(s) ago", "10 s"},
        {57 * kSecond, "50 second(s)", "50 second(s) ago", "50 s"},
        {7 * kSecond, "7 second(s)", "7 second(s) ago", "7 s"},
        {0, "0 second(s)", "0 second(s) ago", "0 s"},
        {400 * kDay, "400 day(s)", "400 day(s) ago", "400 d"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(QString::fromLatin1(c.remain), Transform::timeToString(c.time, QStringLiteral("remain")));
        EXPECT_EQ(QString::fromLatin1(c.left), Transform::timeToString(c.time, QStringLiteral("left")));
        EXPECT_EQ(QString::fromLatin1(c.shortText),
                  Transform::timeToString(c.time, QStringLiteral("remain-short")));
    }
}

TEST(Transform, DurationAsTimeOfDay)
{
    EXPECT_EQ(QStringLiteral("01:02:03.004"), Transform::timeToString(3723004));
    // One millisecond short of a day is the last duration that fits a time of day. Longer ones,
    // like negative ones, have no such time and give an empty string instead of wrapping around.
    EXPECT_EQ(QStringLiteral("23:59"), Transform::timeToString(kDay - 1, QStringLiteral("hh:mm")));
    EXPECT_EQ(QString(), Transform::timeToString(25 * kHour, QStringLiteral("hh:mm")));
    EXPECT_EQ(QString(), Transform::timeToString(-kSecond, QStringLiteral("hh:mm")));
    // The format names are case-sensitive: "Remain" is a time pattern.
    EXPECT_NE(QStringLiteral("1 day(s)"), Transform::timeToString(kDay, QStringLiteral("Remain")));
}

TEST(Transform, TranslationsComeFromTheQCoreApplicationContext)
{
    QTranslator translator;
    // The only ASSERT stands before the translator is installed, so a failed expectation further
    // down cannot skip its removal at the end.
    ASSERT_TRUE(translator.load(QStringLiteral(VELQUOR_BASE_TEST_QM)));
    QCoreApplication::installTranslator(&translator);
    // One and three days check that the count selects the plural form, which the English source
    // text leaves open as "day(s)".
    EXPECT_EQ(QStringLiteral("1 Tag"), Transform::timeToString(kDay, QStringLiteral("remain")));
    EXPECT_EQ(QStringLiteral("3 Tage"), Transform::timeToString(3 * kDay, QStringLiteral("remain")));
    EXPECT_EQ(QStringLiteral("vor 1 Stunde"), Transform::timeToString(kHour, QStringLiteral("left")));
    EXPECT_EQ(QStringLiteral("vor 2 Stunden"), Transform::timeToString(2 * kHour, QStringLiteral("left")));
    EXPECT_EQ(QStringLiteral("5 Min."), Transform::timeToString(5 * kMinute, QStringLiteral("remain-short")));
    // Only the QCoreApplication context counts.
    EXPECT_EQ(QStringLiteral("4 d"), Transform::timeToString(4 * kDay, QStringLiteral("remain-short")));
    // A translator serves the whole application; left in place, it would turn the English texts
    // other tests expect into German.
    QCoreApplication::removeTranslator(&translator);
}

TEST(Transform, DateTimeToStringCapitalisesNames)
{
    // A Monday, with single-digit hour and minute so that the zero padding of hh:mm shows.
    const QDateTime monday(QDate(2024, 1, 15), QTime(9, 5));
    {
        DefaultLocale locale(QLocale(QLocale::French, QLocale::France));
        // French writes lundi and janvier in lower case, so the capitals have to come from the
        // function. Short names are expected as three letters without a dot.
        const QString shortForm = Transform::dateTimeToString(monday, QStringLiteral("dddd, MMM d.yyyy"));
        EXPECT_EQ(QStringLiteral("Lundi, Jan 15.2024"), shortForm);
        EXPECT_EQ(QStringLiteral("Janvier 2024"),
                  Transform::dateTimeToString(monday, QStringLiteral("MMMM yyyy")));
        EXPECT_EQ(QStringLiteral("Lun 15"), Transform::dateTimeToString(monday, QStringLiteral("ddd d")));
        EXPECT_EQ(QStringLiteral("15.01.2024 09:05"),
                  Transform::dateTimeToString(monday, QStringLiteral("dd.MM.yyyy hh:mm")));
    }
    {
        DefaultLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(QStringLiteral("Monday, Jan 15"),
                  Transform::dateTimeToString(monday, QStringLiteral("dddd, MMM d")));
    }
    // An invalid date gives an empty string, whatever the pattern.
    EXPECT_EQ(QString(), Transform::dateTimeToString(QDateTime(), QStringLiteral("MMMM")));
}

TEST(Transform, Parsing)
{
    DefaultLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    // Without a pattern, day.month.year and a 24-hour time are expected. Text in another layout,
    // such as the slashes below, gives an invalid date.
    EXPECT_EQ(QDateTime(QDate(2024, 1, 15), QTime(13, 45)),
              Transform::parseDateTime(QStringLiteral("15.01.2024 13:45")));
    EXPECT_FALSE(Transform::parseDateTime(QStringLiteral("15/01/2024")).isValid());

    const QDateTime time = Transform::parseTime(QStringLiteral("13:45"));
    EXPECT_EQ(QTime(13, 45), time.time());
    // A bare time is completed with today's date, since the result is a full QDateTime.
    EXPECT_EQ(QDate::currentDate(), time.date());
    EXPECT_EQ(QTime(15, 0),
              Transform::parseTime(QStringLiteral("3:00 pm"), QStringLiteral("h:mm ap")).time());
    EXPECT_FALSE(Transform::parseTime(QStringLiteral("25:99")).isValid());
}

TEST(Transform, SizesAndSpeeds)
{
    DefaultLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    const qint64 kB = 1024;
    const qint64 MB = kB * kB;
    const qint64 GB = MB * kB;
    const qint64 TB = GB * kB;
    // Steps are 1024. Kilobytes are whole, so 1536 bytes, 1.5 kB, round to 2 kB, while megabytes
    // keep a decimal. A format letter of either case forces the unit: 5 GB as "m" is 5 * 1024 =
    // 5,120 MB. An unknown letter such as "x" acts like none. Terabytes are the largest unit, so
    // 2048 of them are not scaled further. Plain bytes carry no group separator, although the US
    // locale would write 1,023.
    const struct
    {
        qint64 size;
        const char* format;
        const char* text;
    } sizes[] = {
        {1023, "", "1023 b"},      {-5, "", "-5 b"},
        {1024, "", "1 kB"},        {1536, "", "2 kB"},
        {MB, "", "1 MB"},          {MB + MB / 2, "", "1.5 MB"},
        {5 * GB, "m", "5,120 MB"}, {5 * GB, "M", "5,120 MB"},
        {5 * GB, "", "5 GB"},      {5 * MB, "k", "5,120 kB"},
        {3 * TB, "", "3 TB"},      {3 * TB, "g", "3,072 GB"},
        {5 * GB, "x", "5 GB"},     {2048 * TB, "", "2,048 TB"},
    };
    for (const auto& c : sizes)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QString::fromLatin1(c.text),
                  Transform::storageSizeToString(c.size, QString::fromLatin1(c.format)));
    }
    // Speeds are whole numbers even in large units: 1.25 GB gives 1 Gbps.
    const std::pair<qint64, const char*> speeds[] = {
        {1023, "1023 bps"},      {1024, "1 Kbps"},   {MB, "1 Mbps"},
        {GB + GB / 4, "1 Gbps"}, {5 * TB, "5 Tbps"}, {3000 * TB, "3,000 Tbps"},
    };
    for (const auto& c : speeds)
        EXPECT_EQ(QString::fromLatin1(c.second), Transform::speedToString(c.first)) << c.second;
}

TEST(Transform, SystemLocaleDecidesClockAndDistances)
{
    const struct
    {
        const char* name;
        QStringList environment;
        // The helper's entire output: clock style, a sample time, then one line for each distance
        // argument in metres.
        QString expected;
    } cases[] = {
        {"US",
         {QStringLiteral("LC_TIME=en_US.UTF-8"), QStringLiteral("LC_MEASUREMENT=en_US.UTF-8")},
         QStringLiteral("am/pm\n3 pm\n5279 ft\n1 mi\n2 mi\n1.5 mi\n")},
        {"Germany",
         {QStringLiteral("LC_TIME=de_DE.UTF-8"), QStringLiteral("LC_MEASUREMENT=de_DE.UTF-8")},
         QStringLiteral("24h\n15:07\n1.6 km\n1.6 km\n3.2 km\n2.4 km\n")},
        {"metric edges",
         {QStringLiteral("LC_TIME=de_DE.UTF-8"), QStringLiteral("LC_MEASUREMENT=de_DE.UTF-8")},
         QStringLiteral("24h\n15:07\n1000 m\n1 km\n1 km\n1.1 km\n")},
    };
    // Row n belongs to case n, so a new case needs a row here as well. A mile is 1609.344 m: 1609
    // is still shown in feet, 1610 is the first whole mile. In metric, 1000 stays in metres and
    // kilometres are cut to one decimal, so 1099 gives 1 km and 1100 gives 1.1 km.
    const QStringList distances[] = {
        {QStringLiteral("1609"), QStringLiteral("1610"), QStringLiteral("3219"), QStringLiteral("2414")},
        {QStringLiteral("1609"), QStringLiteral("1610"), QStringLiteral("3219"), QStringLiteral("2414")},
        {QStringLiteral("1000"), QStringLiteral("1001"), QStringLiteral("1099"), QStringLiteral("1100")},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QStringList environment = c.environment;
        // LC_ALL would override the LC_TIME and LC_MEASUREMENT of the case, so it must not be
        // inherited from whoever runs the tests. LANG and LANGUAGE go too, leaving the case alone
        // to decide.
        environment << QStringLiteral("-LC_ALL") << QStringLiteral("-LANG") << QStringLiteral("-LANGUAGE");
        const test::ProcessResult result = test::runHelper(
            QStringList{QStringLiteral("format")} + distances[index++], test::helperEnvironment(environment));
        ASSERT_EQ(0, result.exitCode) << result.err.toStdString();
        EXPECT_EQ(c.expected, result.out);
    }
}

TEST(Transform, PixmapsRoundTripThroughBase64)
{
    QImage image(8, 6, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so the part not painted needs a defined value. Fully
    // transparent and fully opaque pixels also survive a conversion to premultiplied alpha
    // unchanged, which makes an exact comparison possible.
    image.fill(Qt::transparent);
    // The temporary painter ends with this statement, so painting is complete before the image is
    // read.
    QPainter(&image).fillRect(0, 0, 4, 3, QColor(200, 10, 30));
    const QString text = Transform::pixmapToBase64(QPixmap::fromImage(image));
    ASSERT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    const QPixmap back = Transform::base64ToPixmap(text);
    ASSERT_FALSE(back.isNull());
    // Image comparison includes the pixel format, and a pixmap may store another one than ARGB32.
    EXPECT_EQ(image, back.toImage().convertToFormat(QImage::Format_ARGB32));

    EXPECT_EQ(QString(), Transform::pixmapToBase64(QPixmap()));
    EXPECT_TRUE(Transform::base64ToPixmap(QString()).isNull());
    EXPECT_TRUE(Transform::base64ToPixmap(QStringLiteral("")).isNull());
    EXPECT_TRUE(Transform::base64ToPixmap(QStringLiteral("bm90IGEgcGl4bWFw")).isNull());
}

TEST(Transform, EscapeEmojiWrapsWholeSequencesOnce)
{
    const QString open = QStringLiteral("<font face=\"Noto Color Emoji\">");
    const QString close = QStringLiteral("</font>");
    const auto wrapped = [&](const char* emoji) { return open + QString::fromUtf8(emoji) + close; };
    // Each of these three is several code points that display as one sign: a thumb with a skin
    // tone, three people linked by U+200D joiners, and an asterisk turned into a key by U+FE0F and
    // U+20E3. Passing u8 literals as const char* works up to C++17; from C++20 they have type
    // char8_t.
    const char* const thumbTone = u8"\U0001F44D\U0001F3FB";
    const char* const family = u8"\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const char* const keycap = u8"*\uFE0F\u20E3";
    const char* const grin = u8"\U0001F600";
    // A sequence gets one wrapper as a whole, but neighbouring emoji get one each, even when
    // equal. Emoji already inside a span are left alone, and so is an asterisk without its keycap
    // marks.
    const struct
    {
        const char* name;
        QString text;
        QString escaped;
    } cases[] = {
        {"skin tone", QString::fromUtf8(thumbTone), wrapped(thumbTone)},
        {"family", QStringLiteral("a ") + QString::fromUtf8(family) + QStringLiteral(" b"),
         QStringLiteral("a ") + wrapped(family) + QStringLiteral(" b")},
        {"keycap", QString::fromUtf8(keycap), wrapped(keycap)},
        {"three equal",
         QString::fromUtf8(grin) + QStringLiteral("x") + QString::fromUtf8(grin) + QString::fromUtf8(grin),
         wrapped(grin) + QStringLiteral("x") + wrapped(grin) + wrapped(grin)},
        {"already in a span", QStringLiteral("<span>") + QString::fromUtf8(grin) + QStringLiteral("</span>"),
         QStringLiteral("<span>") + QString::fromUtf8(grin) + QStringLiteral("</span>")},
        {"no emoji", QStringLiteral("plain text :) 123 *"), QStringLiteral("plain text :) 123 *")},
        {"empty", QString(), QString()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString once = Transform::escapeEmoji(c.text);
        EXPECT_EQ(c.escaped, once);
        // A second pass must change nothing: emoji inside the font element added by the first are
        // not wrapped again.
        EXPECT_EQ(once, Transform::escapeEmoji(once));
    }
}

TEST(Transform, ContainsEmoji)
{
    EXPECT_FALSE(Transform::containsEmoji(QString()));
    // Digits and the asterisk can begin a keycap sequence but are plain text by themselves. The
    // last case counts only because the two keycap code points follow.
    EXPECT_FALSE(Transform::containsEmoji(QStringLiteral("plain text 123")));
    EXPECT_TRUE(Transform::containsEmoji(QString::fromUtf8(u8"fine \U0001F44D")));
    EXPECT_TRUE(Transform::containsEmoji(QString::fromUtf8(u8"*\uFE0F\u20E3")));
}

TEST(Transform, MonthNamesAndTimePoints)
{
    {
        // In a Russian date the month takes the genitive; on its own it needs the nominative
        // expected here. The block ends this locale before the English one is set.
        DefaultLocale locale(QLocale(QLocale::Russian, QLocale::Russia));
        EXPECT_EQ(QString::fromUtf8(u8"Январь"), Transform::standaloneMonthName(1));
    }
    DefaultLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(QStringLiteral("January"), Transform::standaloneMonthName(1));
    EXPECT_EQ(QStringLiteral("Dec"), Transform::standaloneMonthName(12, QLocale::ShortFormat));
    // Months run from 1 to 12; the numbers just outside give an empty name.
    EXPECT_EQ(QString(), Transform::standaloneMonthName(13));
    EXPECT_EQ(QString(), Transform::standaloneMonthName(0));

    using namespace std::chrono;
    // Almost a full second past 1700000000 must not round up to the next one. The cast is needed
    // because the tick of system_clock differs between standard libraries.
    const system_clock::time_point later =
        system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(1700000000999999999LL)));
    EXPECT_EQ(1700000000, Transform::timePointToDateTime(later).toSecsSinceEpoch());
    EXPECT_EQ(Qt::LocalTime, Transform::timePointToDateTime(later).timeSpec());
    // Before the epoch the seconds go toward zero: -1.5 s reads as -1, not -2.
    const system_clock::time_point before =
        system_clock::time_point(duration_cast<system_clock::duration>(milliseconds(-1500)));
    EXPECT_EQ(-1, Transform::timePointToDateTime(before).toSecsSinceEpoch());
}

} // namespace
} // namespace Base
