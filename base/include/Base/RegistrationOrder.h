#pragma once

// The modules' QML and meta-type registration routines run while the
// application object is constructed, in the order of their stages: each
// module after those it builds on, the application's own last. Qt runs the
// routines queued with qAddPreRoutine last-queued first, and static
// initialisation queues them in whatever order the linker chose, so the
// modules queue here instead.

namespace Base
{

enum class RegistrationStage
{
    Framework,
    Notifications,
    Feedback,
    Gui,
    GuiQml,
    Mvvm,
    SharedScreens,
    Application
};

// Runs the routine when the application object is constructed (at once when
// one exists already), after every routine of an earlier stage and those of
// its own stage queued before it.
void queueRegistration(RegistrationStage stage, void (*routine)());

} // namespace Base
