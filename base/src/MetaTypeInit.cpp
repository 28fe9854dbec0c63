/*
 * Registers several of this namespace's value types with Qt's meta-type system under their full
 * names, so that queued connections can find them by name. A count of living instances lets only a
 * construction that finds it at zero do the registering.
 */
#include "Base/MetaTypeInit.h"

#include <QMetaType>

#include "Base/ListChangedSignalArgs.h"
#include "Base/NotifyListModel.h"
#include "Base/NotifySelectionModel.h"
#include "Base/Platform.h"
#include "Base/PropertyBinding.h"
#include "Base/PropertyChangedSignalArgs.h"
#include "Base/SignalArgs.h"

namespace Base
{

int MetaTypeInit::initCount = 0;

MetaTypeInit::MetaTypeInit()
{
    if (initCount++ != 0)
        return;
    qRegisterMetaType<PropertyBinding::Mode>("Base::PropertyBinding::Mode");
    qRegisterMetaType<ListChangedSignalArgs>("Base::ListChangedSignalArgs");
    qRegisterMetaType<ListChangedSignalArgs::Action>("Base::ListChangedSignalArgs::Action");
    qRegisterMetaType<Platform::Architecture>("Base::Platform::Architecture");
    qRegisterMetaType<Platform::WindowsVersion>("Base::Platform::WindowsVersion");
    qRegisterMetaType<PropertyChangedSignalArgs>("Base::PropertyChangedSignalArgs");
    qRegisterMetaType<SignalArgs>("Base::SignalArgs");
    qRegisterMetaType<NotifyListModel::Role>("Base::NotifyListModel::Role");
    qRegisterMetaType<NotifySelectionModel::NotifySelectionFlags>(
        "Base::NotifySelectionModel::NotifySelectionFlags");
}

// Registrations last for the whole process.
MetaTypeInit::~MetaTypeInit()
{
    // Once back at zero, the next instance registers again; for a name already bound to the same
    // type Qt just returns the existing id.
    --initCount;
}

} // namespace Base
