#pragma once

// An application-wide cursor override for QML (a slider handle being
// dragged). Overrides nest: every set needs its own restore.

#include <QObject>

namespace Gui
{
namespace Qml
{

class GlobalCursorShape : public QObject
{
    Q_OBJECT

public:
    explicit GlobalCursorShape(QObject* parent = nullptr);

    Q_INVOKABLE void setGlobalCursorShape(Qt::CursorShape shape);
    Q_INVOKABLE void restoreCursorShape();
};

} // namespace Qml
} // namespace Gui
