#pragma once

// Short texts for counts, durations, dates, sizes, speeds and distances;
// date and time parsing; pixmaps as Base64. Also the QML singleton Transform.

#include <chrono>

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QPixmap>
#include <QString>

namespace Base
{

class Transform : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool usingAmPmFormat READ usingAmPmFormat CONSTANT)
public:
    explicit Transform(QObject* parent = nullptr) : QObject(parent) {}

    // 999, 1.1k, 100k, 1.2m: cut, not rounded.
    Q_INVOKABLE static QString countToString(int value);
    // For axis labels: the precision follows the grid step's order of magnitude.
    Q_INVOKABLE static QString countToString(int value, int cutomOrder);
    // An all-zero fraction is dropped: 2.0 gives "2", 2.50 stays "2.50".
    Q_INVOKABLE static QString doubleToString(double value, unsigned int precision = 0);
    // time in milliseconds; format "remain", "left", "remain-short" or a Qt
    // time pattern (empty for 24 hours or more).
    Q_INVOKABLE static QString timeToString(qint64 time,
                                            const QString& format = QStringLiteral("hh:mm:ss.zzz"));
    // Month and day names with a capital first letter.
    Q_INVOKABLE static QString dateTimeToString(const QDateTime& time, const QString& format);
    // The time of day, "3 pm" or "15:00" as the system's clock goes.
    Q_INVOKABLE static QString timeToString(const QDateTime& time);
    // Decided once per process from the system locale.
    static bool usingAmPmFormat();
    Q_INVOKABLE static QDateTime parseDateTime(const QString& str,
                                               const QString& format = QStringLiteral("dd.MM.yyyy hh:mm"));
    // Today at the parsed time of day.
    Q_INVOKABLE static QDateTime parseTime(const QString& str,
                                           const QString& format = QStringLiteral("hh:mm"));
    // format names the largest unit allowed: "K", "M" or "G" (any case).
    Q_INVOKABLE static QString storageSizeToString(qint64 size, const QString& format = QString());
    Q_INVOKABLE static QString speedToString(qint64 size);
    // Metric or imperial as the system locale measures; empty otherwise.
    Q_INVOKABLE static QString distanceToString(int meters);
    Q_INVOKABLE static QPixmap base64ToPixmap(const QString& base64);
    Q_INVOKABLE static QString pixmapToBase64(const QPixmap& pixmap);
    // Sets every emoji in the colour emoji font for rich-text labels; emoji
    // already so set stay as they are.
    Q_INVOKABLE static QString escapeEmoji(QString str);
    Q_INVOKABLE static bool containsEmoji(const QString& str);
    Q_INVOKABLE static QString standaloneMonthName(int month, QLocale::FormatType type = QLocale::LongFormat);

    static QDateTime timePointToDateTime(const std::chrono::system_clock::time_point& timePoint);
};

} // namespace Base
