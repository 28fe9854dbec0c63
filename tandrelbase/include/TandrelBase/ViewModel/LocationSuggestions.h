#pragma once

// Sources of the suggestions under the post editor's location field, and the
// list that merges their answers.

#include <vector>

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <boost/shared_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{
class Account;
class ApplicationContext;
class Place;
} // namespace instagramcommunity
} // namespace velquor

namespace Base
{
class NotifyList;
class NotifyListModel;
} // namespace Base

namespace TandrelBase
{
namespace ViewModel
{

// After makeSuggestions(q) a source emits suggestionsReady(q) exactly once,
// at once or later, possibly after answering a newer text; suggestions()
// then gives the answer (location view models).
class ILocationSuggestionsSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void makeSuggestions(const QString& query) = 0;
    // At most limit locations when limit is positive.
    virtual QList<QSharedPointer<QObject>> suggestions(int limit) const = 0;

signals:
    void suggestionsReady(const QString& query);
};

// Instagram's places by name, searched with the account's login. Every
// search starts at once; each answer replaces the last one.
class InstagramLocationSuggestions : public ILocationSuggestionsSource
{
public:
    InstagramLocationSuggestions(
        const boost::shared_ptr<velquor::instagramcommunity::ApplicationContext>& engine,
        const boost::shared_ptr<velquor::instagramcommunity::Account>& account, QObject* parent = nullptr);

    void makeSuggestions(const QString& query) override;
    // New view models on every call.
    QList<QSharedPointer<QObject>> suggestions(int limit) const override;

private:
    void locationSuggestionsFound(
        const std::string& query,
        const std::vector<boost::shared_ptr<velquor::instagramcommunity::Place>>& places);

    boost::shared_ptr<velquor::instagramcommunity::ApplicationContext> engine_;
    boost::shared_ptr<velquor::instagramcommunity::Account> account_;
    std::vector<boost::shared_ptr<velquor::instagramcommunity::Place>> places_;
};

// Asks every source for the typed text and, once all have answered that
// text, lists at most eight locations: each source in turn up to its limit.
class PickLocationViewModel : public QObject
{
    Q_OBJECT

public:
    enum State
    {
        DefaultState = 0,
        SearchingState = 1
    };
    Q_ENUM(State)

signals:
    void stateChanged();
    void locationSuggestionsAvailable();

private:
    Q_PROPERTY(State state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(Base::NotifyListModel* suggestions READ suggestionsModel CONSTANT)

public:
    struct LocationSuggestionsSource
    {
        QSharedPointer<ILocationSuggestionsSource> source;
        int limit = 0;
    };

    static constexpr int maxSuggestions = 8;

    explicit PickLocationViewModel(QObject* parent = nullptr);
    ~PickLocationViewModel() override;

    Q_INVOKABLE void makeSuggestions(const QString& query);

    State state() const { return state_; }
    void setState(State state);
    Base::NotifyListModel* suggestionsModel() const { return model_; }
    Base::NotifyList* suggestionList() const { return list_; }

    void addSuggestionsSource(const QSharedPointer<ILocationSuggestionsSource>& source, int limit);
    void removeSuggestionSources();

private:
    void sourceSuggestionsReady(const QString& query);

    State state_ = DefaultState;
    QString query_;
    std::vector<LocationSuggestionsSource> sources_;
    int answered_ = 0;
    Base::NotifyList* list_;
    Base::NotifyListModel* model_;
};

} // namespace ViewModel
} // namespace TandrelBase
