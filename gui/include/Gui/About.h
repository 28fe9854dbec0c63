#pragma once

// What the about box shows: the application's name, version (with the
// release stage), the current year and the company.

#include <QMetaType>
#include <QObject>
#include <QString>

namespace Gui
{

class About
{
    Q_GADGET
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString years READ years CONSTANT)
    Q_PROPERTY(QString company READ company CONSTANT)
    Q_PROPERTY(QString stage READ stage CONSTANT)

public:
    explicit About(const QString& stage = QString()) : m_stage(stage) {}

    QString name() const;
    // "1.0.1 beta" with a stage, "1.0.1" without.
    QString version() const;
    QString years() const;
    // The organisation that also names the settings store.
    QString company() const;
    QString stage() const { return m_stage; }

private:
    QString m_stage;
};

} // namespace Gui

Q_DECLARE_METATYPE(Gui::About)
