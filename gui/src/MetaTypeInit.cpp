/*
 * Queues the registration of the kit's value and pointer types with Qt's meta-type system when the
 * first MetaTypeInit object is constructed. Further objects only raise the shared count.
 */
#include "Gui/MetaTypeInit.h"

#include <Base/RegistrationOrder.h>

#include "Gui/About.h"
#include "Gui/ListModelWithIndex.h"
#include "Gui/RangeModel.h"
#include "Gui/SortFilterModel.h"
#include "Gui/Translator.h"

namespace Gui
{

namespace
{

// A pointer type under its own name, then under the name the views use.
template <class T> void registerAlias(const char* name)
{
    // Lookup by string needs the exact spelling, so both names have to be known.
    qRegisterMetaType<T>();
    qRegisterMetaType<T>(name);
}

void registerTypes()
{
    qRegisterMetaType<About>("Gui::About");
    registerAlias<AdvancedFilters*>("AdvancedFilters *");
    registerAlias<BasicFilters*>("BasicFilters *");
    qRegisterMetaType<Filter*>("Gui::Filter *");
    qRegisterMetaType<FilterDescription>("Gui::FilterDescription");
    qRegisterMetaType<ListModelWithIndex*>("Gui::ListModelWithIndex *");
    registerAlias<RangeModel*>("Gui::RangeSliderModel");
    qRegisterMetaType<SliderModel*>("Gui::SliderModel *");
    qRegisterMetaType<Sorter*>("Gui::Sorter *");
    qRegisterMetaType<SortFilterModel*>("Gui::SortFilterModel *");
    qRegisterMetaType<Translator*>("Gui::Translator *");
}

} // namespace

int MetaTypeInit::initCount = 0;

MetaTypeInit::MetaTypeInit()
{
    // The count before the increment decides, so once it has fallen back to 0 the next object
    // queues the registration again.
    if (initCount++ == 0)
        Base::queueRegistration(Base::RegistrationStage::Gui, registerTypes);
}

MetaTypeInit::~MetaTypeInit()
{
    --initCount;
}

} // namespace Gui
