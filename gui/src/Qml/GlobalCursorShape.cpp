/*
 * Pushes and pops Qt's application-wide override cursor; Qt stacks these overrides, so each set
 * call needs one matching restore call.
 */
#include "Gui/Qml/GlobalCursorShape.h"

#include <QCursor>
#include <QGuiApplication>

namespace Gui
{
namespace Qml
{

GlobalCursorShape::GlobalCursorShape(QObject* parent) : QObject(parent) {}

void GlobalCursorShape::setGlobalCursorShape(Qt::CursorShape shape)
{
    QGuiApplication::setOverrideCursor(QCursor(shape));
}

void GlobalCursorShape::restoreCursorShape()
{
    QGuiApplication::restoreOverrideCursor();
}

} // namespace Qml
} // namespace Gui
