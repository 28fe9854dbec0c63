/*
 * Converts between raw values and the text shown to users: counts, durations, dates, sizes,
 * speeds, distances, pixmaps and emoji. The methods keep no state between calls apart from a few
 * constants and the cached clock style. Larger formatters build on smaller ones: counts go through
 * tenths(), sizes and speeds through doubleToString(), and dates through makeFirstLetterUpper().
 * Many results depend on the default or system locale, so the same input can read differently
 * elsewhere.
 */
#include "Base/Transform.h"

#include <cmath>

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QRegularExpression>
#include <QTime>

#include "velquor/emoji/Emoji.h"

namespace Base
{

namespace
{

// t tenths as a whole number or with exactly one decimal.
QString tenths(qint64 t)
{
    if (t % 10 == 0)
        return QString::number(t / 10);
    return QString::number(static_cast<double>(t) / 10.0, 'f', 1);
}

qint64 floorDiv(qint64 value, qint64 divisor)
{
    // Rounds towards minus infinity, where integer division would cut towards zero: -150 by 100
    // gives -2, not -1.
    return static_cast<qint64>(std::floor(static_cast<double>(value) / static_cast<double>(divisor)));
}

// Formats the matched run on its own to learn the localised name, then replaces that name in the
// finished text by its capitalised form. With the run MMMM, a locale that writes "mai" ends up
// with "Mai". A format without such a run leaves the text alone.
QString makeFirstLetterUpper(QString text, const QString& format, const QDateTime& time,
                             const QLocale& locale, const QString& pattern)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(format);
    if (!match.hasMatch())
        return text;
    const QString run = match.captured(0);
    const QString name = locale.toString(time, run);
    if (name.isEmpty())
        return text;
    QString capitalised = locale.toUpper(name.left(1)) + name.mid(1);
    // A three-letter run asks for the short name, which some locales write longer or with a dot:
    // "sept." becomes "Sep".
    if (run.size() == 3)
        capitalised = capitalised.left(3);
    return text.replace(name, capitalised, Qt::CaseSensitive);
}

} // namespace

// Cuts off rather than rounds: 1599 gives 15 tenths and "1.5k", 99999 gives "99.9k", 123456 gives
// "123k" and 1250000 gives "1.2m". Values up to 999, negative ones included, are written out in
// full.
QString Transform::countToString(int value)
{
    if (value <= 999)
        return QString::number(value);
    if (value < 100000)
        return QStringLiteral("%1k").arg(tenths(value / 100));
    if (value < 1000000)
        return QStringLiteral("%1k").arg(value / 1000);
    return QStringLiteral("%1m").arg(tenths(value / 100000));
}

QString Transform::countToString(int value, int cutomOrder)
{
    // The order is the power of ten: 1500000 has order 6. Values below 1 count as order 0, since
    // the logarithm is of no use there.
    const int order = value >= 1 ? static_cast<int>(std::floor(std::log10(static_cast<double>(value)))) : 0;
    // Near the requested order the value picks its own unit. Further away the requested one is
    // forced: 1500000 with order 3 becomes "1500k", and 50 with order 6 becomes "0m".
    if (std::abs(order - cutomOrder) <= 2)
        return countToString(value);
    switch (cutomOrder)
    {
    case 3:
    case 4:
        return QStringLiteral("%1k").arg(tenths(floorDiv(value, 100)));
    case 5:
        return QStringLiteral("%1k").arg(static_cast<double>(floorDiv(value, 1000)), 0, 'g');
    case 6:
    case 7:
        return QStringLiteral("%1m").arg(tenths(floorDiv(value, 100000)));
    case 8:
        return QStringLiteral("%1m").arg(static_cast<double>(floorDiv(value, 1000000)), 0, 'g');
    default:
        return QString::number(value);
    }
}

QString Transform::doubleToString(double value, unsigned int precision)
{
    QString text = QLocale().toString(value, 'f', static_cast<int>(precision));
    const int digits = static_cast<int>(precision);
    // Drops a fraction made up of zeros together with its separator: with precision 2, "3.00"
    // becomes "3" while "2.50" stays. The digits > 0 test is needed because with precision 0 the
    // empty suffix would match and a real digit would be cut off.
    if (digits > 0 && text.size() > digits && text.endsWith(QString(digits, QLatin1Char('0'))))
        text.chop(digits + 1);
    return text;
}

QString Transform::timeToString(qint64 time, const QString& format)
{
    // The time is in milliseconds. Hours are the total, not the rest after whole days, and the
    // smaller units are what remains after the larger ones.
    const qint64 days = time / 86400000;
    const qint64 hours = time / 3600000;
    const qint64 minutes = (time - hours * 3600000) / 60000;
    const qint64 seconds = (time - hours * 3600000 - minutes * 60000) / 1000;
    const qint64 milliseconds = time - hours * 3600000 - minutes * 60000 - seconds * 1000;

    const int style = format == QLatin1String("remain")         ? 0
                      : format == QLatin1String("left")         ? 1
                      : format == QLatin1String("remain-short") ? 2
                                                                : -1;
    // Any other format string is taken as a QTime pattern. QTime holds less than one day, so from
    // 24 hours on the result is empty.
    if (style < 0)
        return QTime(int(hours), int(minutes), int(seconds), int(milliseconds)).toString(format);

    // The plural forms are literal source texts so that lupdate finds them.
    int unit;
    qint64 count;
    if (days > 0)
    {
        unit = 0;
        count = days;
    }
    else if (hours > 0)
    {
        unit = 1;
        // More than half an hour rounds up: 1 h 31 min counts as 2, 1 h 30 min as 1.
        count = hours + (minutes > 30 ? 1 : 0);
    }
    else if (minutes > 0)
    {
        unit = 2;
        // Rounds up past 30 seconds except at 59 minutes, which would otherwise read as 60
        // minutes.
        count = minutes + (seconds > 30 && minutes != 59 ? 1 : 0);
    }
    else
    {
        unit = 3;
        // Below 10 the seconds are exact, above that they go in steps of ten: 22 gives 20 and 23
        // gives 30. From 50 on they only round down, so 60 never appears.
        if (seconds < 10)
            count = seconds;
        else if (seconds % 10 >= 3 && seconds < 50)
            count = seconds - seconds % 10 + 10;
        else
            count = seconds - seconds % 10;
    }
    const int n = static_cast<int>(count);
    // Folds style and unit into one number, four units to a style: "left" (1) with minutes (2)
    // gives case 6.
    switch (style * 4 + unit)
    {
    case 0:
        return QCoreApplication::translate("QCoreApplication", "%n day(s)", "", n);
    case 1:
        return QCoreApplication::translate("QCoreApplication", "%n hour(s)", "", n);
    case 2:
        return QCoreApplication::translate("QCoreApplication", "%n minute(s)", "", n);
    case 3:
        return QCoreApplication::translate("QCoreApplication", "%n second(s)", "", n);
    case 4:
        return QCoreApplication::translate("QCoreApplication", "%n day(s) ago", "", n);
    case 5:
        return QCoreApplication::translate("QCoreApplication", "%n hour(s) ago", "", n);
    case 6:
        return QCoreApplication::translate("QCoreApplication", "%n minute(s) ago", "", n);
    case 7:
        return QCoreApplication::translate("QCoreApplication", "%n second(s) ago", "", n);
    case 8:
        return QCoreApplication::translate("QCoreApplication", "%1 d").arg(count);
    case 9:
        return QCoreApplication::translate("QCoreApplication", "%1 h").arg(count);
    case 10:
        return QCoreApplication::translate("QCoreApplication", "%1 m").arg(count);
    default:
        return QCoreApplication::translate("QCoreApplication", "%1 s").arg(count);
    }
}

QString Transform::dateTimeToString(const QDateTime& time, const QString& format)
{
    const QLocale locale;
    QString text = locale.toString(time, format);
    // Month and weekday need a pass each, because a pass handles only the first run its pattern
    // finds.
    text = makeFirstLetterUpper(text, format, time, locale, QStringLiteral("M{3,4}"));
    return makeFirstLetterUpper(text, format, time, locale, QStringLiteral("d{3,4}"));
}

QString Transform::timeToString(const QDateTime& time)
{
    return QLocale().toString(time, usingAmPmFormat() ? QStringLiteral("h ap") : QStringLiteral("hh:mm"));
}

bool Transform::usingAmPmFormat()
{
    // Read once, so a later change of the system's clock style shows only after a restart. Qt's
    // time formats mark the twelve-hour clock with AP or ap.
    static const bool amPm =
        QLocale::system().timeFormat(QLocale::ShortFormat).contains(QLatin1String("ap"), Qt::CaseInsensitive);
    return amPm;
}

QDateTime Transform::parseDateTime(const QString& str, const QString& format)
{
    return QLocale().toDateTime(str, format);
}

QDateTime Transform::parseTime(const QString& str, const QString& format)
{
    const QTime time = QLocale().toTime(str, format);
    // Without this check an unreadable time would come out as midnight today instead of an invalid
    // value.
    if (!time.isValid())
        return QDateTime();
    return QDateTime(QDate::currentDate(), time);
}

// Divides by 1024 until the value drops below 1024 or the unit named by format is reached. K, M or
// G, in either case, caps the unit: 5242880 bytes give 5 MB, but with K they stay at 5120 kB,
// grouped as the locale does. Any other format sets no cap.
QString Transform::storageSizeToString(qint64 size, const QString& format)
{
    if (size <= 1023)
        return QStringLiteral("%1 b").arg(size);
    const QString cap = format.toUpper();
    double value = static_cast<double>(size) / 1024.0;
    if (value < 1024.0 || cap == QLatin1String("K"))
        return QStringLiteral("%1 kB").arg(doubleToString(value, 0));
    value /= 1024.0;
    if (value < 1024.0 || cap == QLatin1String("M"))
        return QStringLiteral("%1 MB").arg(doubleToString(value, 1));
    value /= 1024.0;
    if (value < 1024.0 || cap == QLatin1String("G"))
        return QStringLiteral("%1 GB").arg(doubleToString(value, 1));
    return QStringLiteral("%1 TB").arg(doubleToString(value / 1024.0, 1));
}

QString Transform::speedToString(qint64 size)
{
    if (size <= 1023)
        return QStringLiteral("%1 bps").arg(size);
    static const char* const units[] = {"%1 Kbps", "%1 Mbps", "%1 Gbps"};
    double value = static_cast<double>(size);
    // Each round moves up one unit: 2097152 becomes 2048, then 2, and stops at Mbps. A value that
    // passes all three rounds is still counted in the last unit, hence the further division below.
    for (const char* unit : units)
    {
        value /= 1024.0;
        if (value < 1024.0)
            return QString::fromLatin1(unit).arg(doubleToString(value, 0));
    }
    return QStringLiteral("%1 Tbps").arg(doubleToString(value / 1024.0, 0));
}

QString Transform::distanceToString(int meters)
{
    switch (QLocale::system().measurementSystem())
    {
    case QLocale::MetricSystem:
        if (meters <= 1000)
            return QCoreApplication::translate("QCoreApplication", "%1 m").arg(meters);
        // The decimal is left out when it would be below one tenth: 2050 m gives "2 km", 2100 m
        // gives "2.1 km".
        return QCoreApplication::translate("QCoreApplication", "%1 km")
            .arg(QString::number(meters / 1000.0, 'f', meters % 1000 <= 99 ? 0 : 1));
    case QLocale::ImperialUSSystem:
    case QLocale::ImperialUKSystem:
    {
        // 2000 m are 6562 ft, more than a mile of 5280 ft. The rest of 1282 ft is above 527, just
        // under a tenth of a mile, so the result is "1.2 mi".
        const qint64 feet = qRound64(meters * 3.28084);
        if (feet <= 5280)
            return QCoreApplication::translate("QCoreApplication", "%1 ft").arg(feet);
        return QCoreApplication::translate("QCoreApplication", "%1 mi")
            .arg(QString::number(feet / 5280.0, 'f', feet % 5280 <= 527 ? 0 : 1));
    }
    }
    return QString();
}

QPixmap Transform::base64ToPixmap(const QString& base64)
{
    if (base64.isNull())
        return QPixmap();
    const QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
    if (bytes.isEmpty())
        return QPixmap();
    QPixmap pixmap;
    // The bytes are in QDataStream's form of a pixmap, as pixmapToBase64() writes it, not a bare
    // image file. Both sides use the stream's default version, so changing it in one place means
    // changing it in the other.
    QDataStream in(bytes);
    in >> pixmap;
    return pixmap;
}

QString Transform::pixmapToBase64(const QPixmap& pixmap)
{
    if (pixmap.isNull())
        return QString();
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << pixmap;
    }
    if (bytes.isEmpty())
        return QString();
    return QString::fromLatin1(bytes.toBase64());
}

QString Transform::escapeEmoji(QString str)
{
    static const QString open = QStringLiteral("<font face=\"Noto Color Emoji\">");
    static const QString close = QStringLiteral("</font>");
    static const QString closeSpan = QStringLiteral("</span>");
    // One pass over the text: each emoji the recogniser finds is wrapped
    // whole, so a shorter emoji inside a sequence is never split off.
    QString result;
    const QChar* const begin = str.constData();
    const QChar* const end = begin + str.size();
    int position = 0;
    while (position < str.size())
    {
        int length = 0;
        // The length test guarantees progress: a match of no length would keep the loop at the
        // same position.
        if (velquor::Emoji::FindImpl(begin + position, end, &length) && length > 0)
        {
            const QStringRef after = str.midRef(position + length);
            const QStringRef emoji = str.midRef(position, length);
            // An emoji directly before a closing tag counts as wrapped already, so escaping the
            // same text twice adds no second font tag.
            if (after.startsWith(close) || after.startsWith(closeSpan))
                result += emoji;
            else
                result += open + emoji + close;
            position += length;
            continue;
        }
        // Copies one UTF-16 unit at a time; both halves of a surrogate pair still arrive in order.
        result += str.at(position++);
    }
    return result;
}

bool Transform::containsEmoji(const QString& str)
{
    velquor::Emoji::Init();
    return !velquor::Emoji::splitEmoji(str.toStdString()).empty();
}

QString Transform::standaloneMonthName(int month, QLocale::FormatType type)
{
    QString name = QLocale().standaloneMonthName(month, type);
    // Qt gives an empty name for a month outside its range, and the first character must not be
    // touched then.
    if (name.isEmpty())
        return QString();
    name[0] = name.at(0).toUpper();
    return name;
}

QDateTime Transform::timePointToDateTime(const std::chrono::system_clock::time_point& timePoint)
{
    // Signed 64-bit nanoseconds reach about 292 years to either side of 1970. The division then
    // drops the fraction of a second.
    const qint64 nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(timePoint.time_since_epoch()).count();
    return QDateTime::fromSecsSinceEpoch(nanoseconds / 1000000000, Qt::LocalTime);
}

} // namespace Base
