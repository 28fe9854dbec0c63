// The bound of every wait in the QML tests, as the context property
// "deadline" (milliseconds): the test kit's, since Qt's own 5 s default
// passes on a loaded machine before a correct program gets there.
#pragma once

#include <QQmlContext>
#include <QQmlEngine>
#include <QString>

#include <velquor/testkit/Waiting.h>

namespace velquor
{
namespace test
{

inline void exposeDeadline(QQmlEngine& engine)
{
    engine.rootContext()->setContextProperty(QStringLiteral("deadline"),
                                             static_cast<int>(testkit::kDeadline.count()));
}

} // namespace test
} // namespace velquor
