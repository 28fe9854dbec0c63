#pragma once

// The search stage that reads one post's comments: the post's page once,
// then the GraphQL comment pages by cursor, each parsed on the processing
// pool, one report per comment. Authors on the account's black list are
// skipped. The cursor that fetched the current page is the resumable state
// ("search.comments.lastId"). Every step runs on the engine main thread.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/exception_ptr.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/http/HttpSimpleRequest.h>
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagramcommunity/services/SearchPagedAsync.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class Comment;
class WorkerServices;

// How the stage repeats a request Instagram refused as too many: after a
// pause that doubles with each repetition, at most `attempts` times; then
// the refusal is final. A stage takes its Core's options (commentsRetry*).
struct CommentsRetrySettings
{
    std::chrono::nanoseconds pause = std::chrono::seconds(60);
    int attempts = 3;
};

class ParseCommentsAsync : public SearchPagedAsync
{
public:
    static const char* const kLastIdKey;       // "search.comments.lastId"
    static const char* const kPageSizeKey;     // "search.comments.queryCommentsCount"
    static const char* const kIgnoreBlackList; // settings: "ignore_black_list"

    static boost::shared_ptr<ParseCommentsAsync> create(const boost::shared_ptr<WorkerServices>& core,
                                                        const boost::shared_ptr<Account>& account,
                                                        const std::string& shortCode,
                                                        const KeyValueMap& state);
    // The settings are not read here; they come through applySettings.
    static boost::shared_ptr<ParseCommentsAsync>
    create(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
           const std::string& shortCode, const KeyValueMap& settings, const KeyValueMap& state);
    ~ParseCommentsAsync() override;

    int pageSize() const { return pageSize_; }

protected:
    ParseCommentsAsync(const boost::shared_ptr<WorkerServices>& core,
                       const boost::shared_ptr<Account>& account, const std::string& shortCode,
                       const KeyValueMap& state);

    void restartImpl() override;
    void writeStateImpl(KeyValueMap& state) const override;
    void applySettingsImpl(const KeyValueMap& settings) override;

private:
    void run(const boost::shared_ptr<WorkerServices>& core, const Callback& callback) override;
    void stepFailed(const WorkerServices& core, const std::string& diagnostic) override;
    // Builds the request of the current step and sends it.
    void send(const boost::shared_ptr<WorkerServices>& core, const Callback& callback);
    void waitBeforeRetry(const boost::shared_ptr<WorkerServices>& core, const Callback& callback);
    void parsePage(const Callback& callback);
    bool blackListed(const boost::shared_ptr<WorkerServices>& core, const std::string& authorId) const;
    static void handle(const Callback& callback, const boost::shared_ptr<Comment>& comment,
                       const boost::system::error_code& error, bool final);

    const std::string shortCode_;
    bool postPagePending_ = true;
    std::vector<instagram::CommentDescription> comments_;
    std::size_t position_ = 0;
    instagram::PageInfoDescription pageInfo_;
    std::string cursor_;
    std::string replyText_;
    int pageSize_ = 40;
    bool ignoreBlackList_ = false;
    boost::exception_ptr parseFailure_;
    const CommentsRetrySettings retry_;
    // Repetitions of the current request after a refusal.
    int retries_ = 0;
};

} // namespace instagramcommunity
} // namespace velquor
