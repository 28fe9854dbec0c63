/*
 * Gives tests list items, a recorder for calls from QML, and helpers that build and print lists.
 * Item and NotifyItem carry the same name and rank but announce changes differently: by NOTIFY
 * signals, or by property name with the new and old value. Their setters for these two ignore an
 * equal value, so one announcement means one real change. The helpers identify items by
 * objectName, which the constructors fill.
 */
#pragma once

#include <algorithm>
#include <ostream>

#include <QObject>
#include <QSharedPointer>
#include <QStringList>

#include <Base/NotifyList.h>
#include <Base/NotifyObject.h>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace BaseTest
{

// An item that announces its properties through NOTIFY signals; note has none.
class Item : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(int rank READ rank WRITE setRank NOTIFY rankChanged)
    Q_PROPERTY(QString note READ note WRITE setNote)

public:
    explicit Item(const QString& name = QString(), int rank = 0) : m_name(name), m_rank(rank)
    {
        // Set here alone: setName() leaves objectName as it was, so names() still prints the
        // original name after a rename.
        setObjectName(name);
    }

    QString name() const { return m_name; }
    void setName(const QString& name)
    {
        if (name == m_name)
            return;
        m_name = name;
        emit nameChanged();
    }
    int rank() const { return m_rank; }
    void setRank(int rank)
    {
        if (rank == m_rank)
            return;
        m_rank = rank;
        emit rankChanged();
    }
    QString note() const { return m_note; }
    // Emits nothing, so a QML binding that has read note keeps its old result until something else
    // re-evaluates it.
    void setNote(const QString& note) { m_note = note; }

signals:
    void nameChanged();
    void rankChanged();

private:
    QString m_name;
    int m_rank = 0;
    QString m_note;
};

// An item that announces its properties by name, without NOTIFY signals.
class NotifyItem : public Base::NotifyObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(int rank READ rank WRITE setRank)

public:
    explicit NotifyItem(const QString& name = QString(), int rank = 0) : m_name(name), m_rank(rank)
    {
        setObjectName(name);
    }

    QString name() const { return m_name; }
    void setName(const QString& name)
    {
        if (name == m_name)
            return;
        // Saved first because the announcement goes out after the member has changed: a listener
        // that reads name() gets the new value and learns the old one only from the argument.
        const QString old = m_name;
        m_name = name;
        emitPropertyChanged(QStringLiteral("name"), name, old);
    }
    int rank() const { return m_rank; }
    void setRank(int rank)
    {
        if (rank == m_rank)
            return;
        const int old = m_rank;
        m_rank = rank;
        emitPropertyChanged(QStringLiteral("rank"), rank, old);
    }

private:
    QString m_name;
    int m_rank = 0;
};

// Records which delegate evaluated which binding.
class Probe : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE void read(const QString& binding, QObject* delegate) { reads.append({binding, delegate}); }
    QList<QPair<QString, QObject*>> take()
    {
        // The swap leaves reads empty, so the next take() starts afresh. Sorting by binding, then
        // delegate address, hides the evaluation order; repeated reads stay separate entries.
        QList<QPair<QString, QObject*>> taken;
        taken.swap(reads);
        std::sort(taken.begin(), taken.end());
        return taken;
    }

    QList<QPair<QString, QObject*>> reads;
};

inline QSharedPointer<QObject> item(const QString& name, int rank = 0)
{
    return QSharedPointer<Item>::create(name, rank);
}

// Object names joined by commas: "A,B,C".
inline QString names(const QList<QSharedPointer<QObject>>& items)
{
    QStringList result;
    for (const auto& i : items)
        result << (i ? i->objectName() : QStringLiteral("<null>"));
    return result.join(',');
}

// Needs a list without null entries, unlike the overload above, which prints a marker for them.
inline QString names(const Base::NotifyList& list)
{
    QStringList result;
    for (const auto& i : list)
        result << i->objectName();
    return result.join(',');
}

// A list holding one Item per letter of letters ("ABC").
inline void fill(Base::NotifyList& list, const QString& letters)
{
    for (const QChar c : letters)
        list.append(item(QString(c)));
}

} // namespace BaseTest
