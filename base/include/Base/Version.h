#pragma once

// Numeric comparison of "1.0.1.370" version strings and their short form;
// also the QML singleton Version.

#include <array>

#include <QObject>
#include <QString>

namespace Base
{

class Version : public QObject
{
    Q_OBJECT
public:
    explicit Version(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE static bool isLess(const QString& version1, const QString& version2);
    // "1.0.1" for 1.0.1.370, "1.2" when the third part is 0.
    Q_INVOKABLE static QString minimize(const QString& version);

    // The four parts; missing or unreadable ones are 0.
    static std::array<int, 4> parse(const QString& version);
};

} // namespace Base
