#pragma once

// What every search stage shares. A chain's first stage (a source) pages
// through replies; each further stage wraps the one below and filters,
// enriches or paces what comes up. A stage answers each continueProcess with
// exactly one callback, later and on a thread of its choosing, and serves
// one request at a time.

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/accounts/TaskState.h>

namespace velquor
{
namespace instagramcommunity
{

class SearchResult;

// (result, error, finished). A result with zero error and false: one
// result, more may follow. An empty result with an error and false: the
// request failed, the caller may ask again. finished true: the stage's last
// report; the error tells why it ended (zero when it ran out).
typedef boost::function<void(const boost::shared_ptr<SearchResult>&, const boost::system::error_code&, bool)>
    SearchStageCallback;

// (result, the task's state, replayed): replayed is false on every live
// report and true on what a task replays from the database.
typedef boost::function<void(boost::shared_ptr<SearchResult>, TaskState, bool)> SearchTaskCallback;

class SearchAsyncBase
{
public:
    typedef SearchStageCallback Callback;

    virtual ~SearchAsyncBase();

    // Back to the first result; cursors and counts forgotten.
    void restart() { restartImpl(); }
    // False when the stage will not answer (ended, or the engine is gone).
    bool continueProcess(const Callback& callback) { return continueProcessImpl(callback); }
    // The resumable position under the stage's own keys.
    void writeState(KeyValueMap& state) const { writeStateImpl(state); }
    void applySettings(const KeyValueMap& settings) { applySettingsImpl(settings); }

protected:
    virtual void restartImpl() = 0;
    virtual bool continueProcessImpl(const Callback& callback) = 0;
    virtual void writeStateImpl(KeyValueMap& state) const = 0;
    virtual void applySettingsImpl(const KeyValueMap& settings) = 0;
};

// The counting face of the result filter stage. Only ever held through a
// pointer that shares ownership with the stage, hence no virtual destructor.
class SearchResultFilter
{
public:
    static constexpr int kNoMaximum = 2147483647;

    virtual int maxResults() const = 0;
    virtual void maxResults(int n) = 0;
    // Distinct results delivered so far.
    virtual int currentResultsCount() const = 0;
    // Registers a result as delivered without counting it; true when it was
    // new (a null or empty result never is).
    virtual bool add(const boost::shared_ptr<SearchResult>& result) = 0;

protected:
    ~SearchResultFilter() = default;
};

} // namespace instagramcommunity
} // namespace velquor
