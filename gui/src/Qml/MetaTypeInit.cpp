/*
 * Makes the kit's C++ types known to QML: value types for the meta-type system, and items, models
 * and singletons under their module names. The first MetaTypeInit object queues registerTypes in
 * the GuiQml stage; later objects only raise the count. The registrations have to run before an
 * engine loads QML that imports these modules.
 */
#include "Gui/Qml/MetaTypeInit.h"

#include <QAction>
#include <QQmlEngine>

#include <Base/RegistrationOrder.h>

#include "Gui/ListModelWithIndex.h"
#include "Gui/Qml/GlobalCursorShape.h"
#include "Gui/Qml/Plots/DatePlotModel.h"
#include "Gui/Qml/RangeFunction.h"
#include "Gui/Win/WinScale.h"
#include "Qml/Plots/PlotItems.h"
#include "Qml/TooltipArea.h"

namespace Gui
{
namespace Qml
{

namespace
{

// These must match the import statements in the QML sources letter for letter.
const char* const kGui = "velquor.gui";
const char* const kPlots = "velquor.gui.plots";

// One object per engine, owned by the engine.
template <class T> QObject* newSingleton(QQmlEngine*, QJSEngine*)
{
    return new T();
}

void registerTypes()
{
    // Pulls the resource objects into programs that link the library statically.
    qInitResources_guiqml();
    qInitResources_guiimages();

    qRegisterMetaType<Plots::ActivityPlotModel::Activities>("Gui::Qml::Plots::ActivityPlotModel::Activities");
    qRegisterMetaType<Plots::HighlightedPoint>("Gui::Qml::Plots::HighlightedPoint");
    qRegisterMetaType<Plots::Plot::ScaleMode>("Gui::Qml::Plots::Plot::ScaleMode");
    qRegisterMetaType<Plots::DatePoint*>();
    qRegisterMetaType<Plots::DatePoint>("Gui::Qml::Plots::DatePoint");

    // The two numbers are the module version: an import of 1.0 does not see the two curve types
    // below, which arrive with 1.1.
    qmlRegisterType<TooltipArea>(kGui, 1, 0, "TooltipArea");
    qmlRegisterType<SlowGrowthHyperbole>(kGui, 1, 1, "SlowGrowthHyperbole");
    qmlRegisterType<LinearFunc>(kGui, 1, 1, "LinearFunc");
    // The engine calls the factory when QML first uses the singleton, not here.
    qmlRegisterSingletonType<Win::WinScale>(kGui, 1, 0, "WinScale", newSingleton<Win::WinScale>);
    // QML may name an uncreatable type and use its enums and objects handed over from C++; trying
    // to instantiate it reports the given text.
    qmlRegisterUncreatableType<QAction>(kGui, 1, 0, "QAction", QStringLiteral("Cant'create QAction!"));
    qmlRegisterSingletonType<GlobalCursorShape>(kGui, 1, 0, "GlobalCursorShape",
                                                newSingleton<GlobalCursorShape>);
    qmlRegisterUncreatableType<ListModelWithIndex>("velquor.base", 1, 0, "ListModelWithIndex",
                                                   QStringLiteral("Cant'create ListModelWithIndex!"));
    qmlRegisterUncreatableType<Plots::DatePlotModel>(kPlots, 1, 0, "DatePlotModel",
                                                     QStringLiteral("Can't create DatePlotModel!"));
    qmlRegisterUncreatableType<Plots::ActivityPlotModel>(kPlots, 1, 0, "ActivityPlotModel",
                                                         QStringLiteral("Can't create ActivityPlotModel!"));
    qmlRegisterType<Plots::DashedLine>(kPlots, 1, 0, "DashedLine");
    qmlRegisterType<Plots::Line>(kPlots, 1, 0, "Line");
    qmlRegisterType<Plots::Plot>(kPlots, 1, 0, "Plot");
    qmlRegisterType<Plots::XDateLegend>(kPlots, 1, 0, "XDateLegend");
    qmlRegisterType<Plots::YLegend>(kPlots, 1, 0, "YLegend");
}

} // namespace

int MetaTypeInit::initCount = 0;

MetaTypeInit::MetaTypeInit()
{
    // Tests the count before the increment, so only a rise from 0 queues the registration.
    if (initCount++ == 0)
        Base::queueRegistration(Base::RegistrationStage::GuiQml, registerTypes);
}

MetaTypeInit::~MetaTypeInit()
{
    --initCount;
}

} // namespace Qml
} // namespace Gui
