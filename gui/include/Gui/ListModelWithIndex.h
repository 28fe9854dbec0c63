#pragma once

// A list of values with one current row: the model behind a selector whose
// choice a view model owns. QML binds the rows to `list` and the current row
// to `index`.

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace Gui
{

class ListModelWithIndex : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(QVariant value READ value NOTIFY valueChanged)
    Q_PROPERTY(QStringList list READ list NOTIFY listChanged)
    Q_PROPERTY(QVariantList variantList READ variantList NOTIFY variantListChanged)

public:
    explicit ListModelWithIndex(const QVariantList& rows = QVariantList(), QObject* parent = nullptr);

    int index() const { return m_index; }
    // Ignored for the current row and for rows outside -1 .. count - 1.
    void setIndex(int index);
    // Invalid while no row is current.
    QVariant value() const;
    QStringList list() const;
    QVariantList variantList() const { return m_rows; }
    // Equal rows change nothing; new rows select the first (or none when empty).
    void setList(const QVariantList& rows);

signals:
    void indexChanged();
    void listChanged();
    void variantListChanged();
    void valueChanged();

private:
    int m_index = -1;
    QVariantList m_rows;
};

} // namespace Gui
