/*
 * Collects place suggestions from several sources into one list for picking a location.
 * PickLocationViewModel passes the query to its sources, counts their suggestionsReady signals
 * and, once all have answered, fetches the results and fills the list.
 * InstagramLocationSuggestions is one such source: it searches through the engine and keeps the
 * places found until suggestions() asks for them. Sources must be registered before
 * makeSuggestions, since the count of answers is compared with the number of sources.
 */
#include "TandrelBase/ViewModel/LocationSuggestions.h"

#include <algorithm>

#include <Base/Dispatch.h>
#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>

#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/instagramcommunity/records/Place.h>

#include "TandrelBase/ViewModel/LocationViewModel.h"

namespace TandrelBase
{
namespace ViewModel
{

InstagramLocationSuggestions::InstagramLocationSuggestions(
    const boost::shared_ptr<velquor::instagramcommunity::ApplicationContext>& engine,
    const boost::shared_ptr<velquor::instagramcommunity::Account>& account, QObject* parent)
    : ILocationSuggestionsSource(parent), engine_(engine), account_(account)
{
}

// Old places go first, so suggestions() cannot return results of an earlier query while this one
// is under way.
void InstagramLocationSuggestions::makeSuggestions(const QString& query)
{
    places_.clear();
    if (!engine_)
        return;
    engine_->searchPlaces(
        account_, query.toStdString(), false,
        Base::Dispatch::executableInContextThread(
            this, Base::Dispatch::bind(&InstagramLocationSuggestions::locationSuggestionsFound, this)));
}

// A limit of 0 or less means no limit: with 5 places stored, limit 3 gives 3, while 0 or 8 gives
// 5. Each call builds new view models.
QList<QSharedPointer<QObject>> InstagramLocationSuggestions::suggestions(int limit) const
{
    const int stored = static_cast<int>(places_.size());
    const int n = limit > 0 && limit < stored ? limit : stored;
    QList<QSharedPointer<QObject>> result;
    for (int i = 0; i < n; ++i)
        result.append(QSharedPointer<LocationSuggestionViewModel>(
            new LocationSuggestionViewModel(places_[i], nullptr)));
    return result;
}

// The places are stored before the signal because a directly connected listener calls
// suggestions() from inside it. The query goes along so that the listener can recognise a late
// answer.
void InstagramLocationSuggestions::locationSuggestionsFound(
    const std::string& query,
    const std::vector<boost::shared_ptr<velquor::instagramcommunity::Place>>& places)
{
    places_ = places;
    emit suggestionsReady(QString::fromStdString(query));
}

PickLocationViewModel::PickLocationViewModel(QObject* parent)
    : QObject(parent), list_(new Base::NotifyList(this)), model_(new Base::NotifyListModel(list_, {}, this))
{
}

PickLocationViewModel::~PickLocationViewModel()
{
    removeSuggestionSources();
}

void PickLocationViewModel::setState(State state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged();
}

// The order of registration is the order of the results, and earlier sources take up room first. A
// source added twice gets two records but one connection.
void PickLocationViewModel::addSuggestionsSource(const QSharedPointer<ILocationSuggestionsSource>& source,
                                                 int limit)
{
    if (!source)
        return;
    sources_.push_back({source, limit});
    connect(source.data(), &ILocationSuggestionsSource::suggestionsReady, this,
            &PickLocationViewModel::sourceSuggestionsReady, Qt::UniqueConnection);
}

// The count is cleared with the sources, so answers from the old set are not counted towards a new
// one.
void PickLocationViewModel::removeSuggestionSources()
{
    for (const auto& record : sources_)
        disconnect(record.source.data(), &ILocationSuggestionsSource::suggestionsReady, this,
                   &PickLocationViewModel::sourceSuggestionsReady);
    sources_.clear();
    answered_ = 0;
}

// The query and the count are set before any source is asked, because a source may answer inside
// the call.
void PickLocationViewModel::makeSuggestions(const QString& query)
{
    query_ = query;
    state_ = SearchingState;
    emit stateChanged();
    list_->clear();
    answered_ = 0;
    // A copy: a source answering inside the call may lead its owner to
    // register the sources anew.
    const auto sources = sources_;
    for (const auto& record : sources)
        record.source->makeSuggestions(query);
}

// Drops answers to an earlier query. With two sources, the first answer raises the count to 1 and
// returns; the second makes it 2 and the list is built.
void PickLocationViewModel::sourceSuggestionsReady(const QString& query)
{
    if (query != query_)
        return;
    if (++answered_ != static_cast<int>(sources_.size()))
        return;
    list_->clear();
    Base::NotifyList::Items items;
    for (const auto& record : sources_)
    {
        // If the maximum were 10 and the first source gave 7, room would be 3, and a second source
        // with limit 5 would be asked for 3.
        const int room = maxSuggestions - items.size();
        if (room <= 0)
            break;
        const auto answer = record.source->suggestions(std::min(record.limit, room));
        for (const auto& item : answer)
        {
            // Still needed after the limit above: a record limit of 0 passes through std::min as
            // 0, which a source may take as no limit.
            if (items.size() >= maxSuggestions)
                break;
            items.append(item);
        }
    }
    list_->append(items);
    answered_ = 0;
    emit locationSuggestionsAvailable();
}

} // namespace ViewModel
} // namespace TandrelBase
