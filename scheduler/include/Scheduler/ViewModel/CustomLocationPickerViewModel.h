#pragma once

// The scheduler's location picker: a "Manual" page of places found by
// scanning a map area and a "Recent" page of locations attached before; the
// apply step records the chosen place as recent and attaches it to the
// post editor's location slot.

#include <QSharedPointer>

#include <TandrelBase/ViewModel/CustomLocationPickerViewModel.h>
#include <TandrelBase/ViewModel/LocationViewModel.h>
#include <TandrelBase/ViewModel/RecentLocationsViewModel.h>

namespace ViewModel
{

// A place picked in the picker.
class ManualLocationViewModel : public TandrelBase::ViewModel::LocationSuggestionViewModel
{
public:
    using TandrelBase::ViewModel::LocationSuggestionViewModel::LocationSuggestionViewModel;
    TandrelBase::Model::LocationTypeNamespace::LocationType type() const override;
};

// Stores a picked place as a one-place record; a record without a place (an
// area) is not listed.
class RecentLocationsViewModel : public TandrelBase::ViewModel::RecentLocationsViewModel
{
    Q_OBJECT
    // Zero or one row: the selected location, for the map's pin.
    Q_PROPERTY(Base::NotifyListModel* selectedLocationModel READ selectedLocationModel CONSTANT)

public:
    explicit RecentLocationsViewModel(const boost::shared_ptr<TandrelBase::Model::LocationStorage>& storage,
                                      QObject* parent = nullptr);
    ~RecentLocationsViewModel() override;

    Base::NotifyListModel* selectedLocationModel() const { return selectedModel_; }

protected:
    QSharedPointer<TandrelBase::ViewModel::LocationViewModel>
    restoreLocationFromDb(const TandrelBase::Model::LocationStorage::Location& record) override;
    TandrelBase::Model::LocationStorage::Location
    createDbLocation(const QSharedPointer<TandrelBase::ViewModel::LocationViewModel>& location) override;

private:
    void onSelectedIndexChanged();

    Base::NotifyList* selectedList_;
    Base::NotifyListModel* selectedModel_;
};

class CustomLocationPickerViewModel : public TandrelBase::ViewModel::CustomLocationPickerViewModel
{
    Q_OBJECT

public:
    enum Page
    {
        ManualPage = 0,
        RecentPage = 1
    };
    Q_ENUM(Page)

signals:
    void applyAvailableChanged();
    void pageChanged();

public:
    // Records the chosen location as recent and attaches it to the slot
    // given by attachLocationViewModel; without one nothing happens.
    Q_INVOKABLE void apply();
    // Starts afresh for an editor's slot, listing its place as selected.
    Q_INVOKABLE void
    attachLocationViewModel(TandrelBase::ViewModel::LocationContainerViewModel* value) override;
    Q_INVOKABLE void clear() override;

private:
    Q_PROPERTY(Page page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool applyAvailable READ applyAvailable NOTIFY applyAvailableChanged)

public:
    CustomLocationPickerViewModel(
        const boost::shared_ptr<velquor::instagramcommunity::ApplicationContext>& engine,
        const boost::shared_ptr<TandrelBase::Model::LocationStorage>& storage,
        const QSharedPointer<TandrelBase::ViewModel::MapViewModel>& mapViewModel, QObject* parent = nullptr);
    ~CustomLocationPickerViewModel() override;

    Page page() const { return page_; }
    void setPage(Page page);
    // Manual: exactly one row selected; Recent: a selected location.
    bool applyAvailable() const;
    RecentLocationsViewModel* recent() const;

private:
    void resetPage();

    Page page_ = ManualPage;
};

} // namespace ViewModel
