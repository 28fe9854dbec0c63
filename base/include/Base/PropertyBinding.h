#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <Base/PropertyChangedSignalArgs.h>
#include <Base/PropertyValueConverter.h>

namespace Base
{

// Keeps a property of the destination in step with a property of the source,
// learning of changes from NOTIFY signals or a NotifyObject's propertyChanged.
// Values written into the destination go out with its signals blocked, which
// ends the echo of a two-way binding. Either object's destruction resets it.
class PropertyBinding : public QObject
{
    Q_OBJECT

public:
    enum Mode
    {
        TwoWay,
        OneWay,
        OneWayToSource,
    };
    Q_ENUM(Mode)

    // A null converter means values pass unchanged (the binding then owns a
    // plain one); a converter passed in is never deleted by the binding.
    PropertyBinding(QObject* destination, const QString& destinationProperty, QObject* source,
                    const QString& sourceProperty, Mode mode, PropertyValueConverter* converter = nullptr,
                    QObject* parent = nullptr);
    ~PropertyBinding() override;

    // Copy one value; false when the mode forbids it or nothing valid was read.
    bool updateSource() const;
    bool updateDestination() const;

private slots:
    void propertyChanged();
    void propertyChanged(const Base::PropertyChangedSignalArgs& args);
    void reset();

private:
    void observe(QObject* object, const QString& property);

    QObject* m_source = nullptr;
    QObject* m_destination = nullptr;
    QString m_sourceProperty;
    QString m_destinationProperty;
    const Mode m_mode;
    QPointer<PropertyValueConverter> m_converter;
};

} // namespace Base
