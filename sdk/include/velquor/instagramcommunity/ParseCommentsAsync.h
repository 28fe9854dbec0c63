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
#include <velquor/instagramcommunity/SearchAsyncBase.h>

namespace boost
{
namespace asio
{
class coroutine;
} // namespace asio
} // namespace boost

namespace velquor
{
namespace instagramcommunity
{

class Account;
class Comment;
class Core;

// How the stage repeats a request Instagram refused as too many: after a
// pause that doubles with each repetition, at most `attempts` times; then
// the refusal is final.
struct CommentsRetrySettings
{
    std::chrono::nanoseconds pause = std::chrono::seconds(60);
    int attempts = 3;
};

// Process-wide; a stage takes the values current at its construction.
void setCommentsRetrySettings(const CommentsRetrySettings& settings);
CommentsRetrySettings commentsRetrySettings();

class ParseCommentsAsync : public SearchAsyncBase, public boost::enable_shared_from_this<ParseCommentsAsync>
{
public:
    static const char* const kLastIdKey;       // "search.comments.lastId"
    static const char* const kPageSizeKey;     // "search.comments.queryCommentsCount"
    static const char* const kIgnoreBlackList; // settings: "ignore_black_list"

    static boost::shared_ptr<ParseCommentsAsync> create(const boost::shared_ptr<Core>& core,
                                                        const boost::shared_ptr<Account>& account,
                                                        const std::string& shortCode,
                                                        const KeyValueMap& state);
    // The settings are not read here; they come through applySettings.
    static boost::shared_ptr<ParseCommentsAsync>
    create(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account,
           const std::string& shortCode, const KeyValueMap& settings, const KeyValueMap& state);
    ~ParseCommentsAsync() override;

    int pageSize() const { return pageSize_; }

protected:
    ParseCommentsAsync(const boost::shared_ptr<Core>& core, const boost::shared_ptr<Account>& account,
                       const std::string& shortCode, const KeyValueMap& state);

    void restartImpl() override;
    // Posts the next step to the engine main thread; false once the run
    // ended or the engine is gone.
    bool continueProcessImpl(const Callback& callback) override;
    void writeStateImpl(KeyValueMap& state) const override;
    void applySettingsImpl(const KeyValueMap& settings) override;

private:
    void process(const Callback& callback);
    void run(const boost::shared_ptr<Core>& core, const Callback& callback);
    void send(const boost::shared_ptr<Core>& core, const Callback& callback);
    void waitBeforeRetry(const boost::shared_ptr<Core>& core, const Callback& callback);
    void parsePage(const Callback& callback);
    bool blackListed(const boost::shared_ptr<Core>& core, const std::string& authorId) const;
    // Reports and releases the run.
    void finish(const Callback& callback, const boost::system::error_code& error);
    static void handle(const Callback& callback, const boost::shared_ptr<Comment>& comment,
                       const boost::system::error_code& error, bool final);

    const boost::weak_ptr<Core> core_;
    const boost::shared_ptr<Account> account_;
    const std::string shortCode_;
    boost::shared_ptr<boost::asio::coroutine> coroutine_;
    bool postPagePending_ = true;
    http::HttpSimpleRequest request_;
    http::HttpSimpleResponse response_;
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
