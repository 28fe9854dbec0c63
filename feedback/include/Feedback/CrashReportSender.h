#pragma once

// At start-up: when the last run left a crash report, offers to mail it and
// then moves it aside, so that it is offered once.

#include <QObject>

namespace Feedback
{
namespace Windows
{

class WinCoreDumpSender : public QObject
{
    Q_OBJECT
public:
    // GUI thread, before the main window exists; blocks while the box is open.
    Q_INVOKABLE static void check();
};

} // namespace Windows
} // namespace Feedback
