#pragma once

// Helpers of the QML kit's tests: readable QStrings, captured log records,
// answering modal dialogs, views over QML text.

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "../../base/tests/LogCapture.h"

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace Gui
{
namespace test
{

// Bounds every wait; a correct program never comes near it.
constexpr int kTimeout = 30000;

using LogRecord = velquor::test::LogRecord;
using LogCapture = velquor::test::LogCapture;

// Calls answer with the active modal widget once one appears (from inside
// the code under test's nested loop); false when none came. Answers alive
// together take the modal widgets in the order they were made. A further
// modal widget that no answer waits for (a box the answered dialog opens
// itself, a second dialog) fails the test at once and is closed, so that the
// run goes on instead of hanging.
class ModalAnswer
{
public:
    explicit ModalAnswer(std::function<void(QWidget*)> answer);
    ~ModalAnswer();
    bool answered() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// Writes text to a file in a temporary folder that lives as long as the test
// program; returns its URL text.
QString qmlFile(const QString& name, const QByteArray& text);

} // namespace test
} // namespace Gui
