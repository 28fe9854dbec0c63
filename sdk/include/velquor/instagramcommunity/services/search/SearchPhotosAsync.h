#pragma once

// The post source: for one account it walks the posts of one user, one
// hashtag or one place, page by page as the site lists them, one post per
// request. It reads the site's front page, then the subject's page, then
// the GraphQL post pages by cursor. Posts older than the date limit are
// passed over; a page holding only such posts, two empty pages in a row or
// the last page end the search. The cursor of the last post handed out is
// the resumable state ("search.photos.lastId"). Only a valid user name goes
// into a user's address.

#include <chrono>
#include <cstddef>
#include <set>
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
class WorkerServices;
class Photo;

class SearchPhotosAsync : public SearchPagedAsync
{
public:
    static const char* const kLastIdKey;       // "search.photos.lastId"
    static const char* const kIgnoreBlackList; // settings: "ignore_black_list"

    // "loc:<id>" (any case) a place, "#<tag>" a hashtag, anything else a
    // user name. A date limit at or before the epoch passes over nothing.
    static boost::shared_ptr<SearchPhotosAsync> create(const boost::shared_ptr<WorkerServices>& core,
                                                       const boost::shared_ptr<Account>& account,
                                                       const std::string& query,
                                                       std::chrono::system_clock::time_point dateLimit,
                                                       const KeyValueMap& state);
    // A user (with the tags and the place as filters), else the place (with
    // the tags as filter), else the first of the comma-separated tags.
    static boost::shared_ptr<SearchPhotosAsync>
    create(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
           const std::string& userName, const std::string& hashtagsText,
           const instagram::SimpleLocation& location, std::chrono::system_clock::time_point dateLimit,
           const KeyValueMap& state);
    ~SearchPhotosAsync() override;

    // The tags of a comma-separated text: pieces trimmed of blanks and "#",
    // empty ones dropped, in order.
    static std::vector<std::string> parseHashtags(const std::string& text);

    instagram::SearchPhotosType type() const { return type_; }
    const std::string& query() const { return query_; }
    const std::set<std::string>& hashtags() const { return hashtags_; }
    const instagram::SimpleLocation& location() const { return location_; }

protected:
    SearchPhotosAsync(const boost::shared_ptr<WorkerServices>& core,
                      const boost::shared_ptr<Account>& account,
                      std::chrono::system_clock::time_point dateLimit, const KeyValueMap& state);

    // From the first page again; query, filters and settings stay.
    void restartImpl() override;
    void writeStateImpl(KeyValueMap& state) const override;
    // "ignore_black_list" (non-zero: on); a value that is not an integer
    // throws boost::bad_lexical_cast.
    void applySettingsImpl(const KeyValueMap& settings) override;

private:
    void run(const boost::shared_ptr<WorkerServices>& core, const Callback& callback) override;
    void stepFailed(const WorkerServices& core, const std::string& diagnostic) override;
    // Builds the request of the current step and sends it.
    void send(const boost::shared_ptr<WorkerServices>& core, const Callback& callback);
    // Runs the reading step on the processing pool, then the next step.
    void readApart(const Callback& callback, void (SearchPhotosAsync::*reading)(const WorkerServices&));
    void readSubject(const WorkerServices& core);
    void readPage(const WorkerServices& core);
    // Whether the post passes the black list, place and hashtag tests (and
    // fills in its owner or place as the kind of search asks).
    bool accept(const boost::shared_ptr<WorkerServices>& core,
                instagram::InstagramElementDescription& post) const;
    static void handle(const Callback& callback, const boost::shared_ptr<Photo>& photo,
                       const boost::system::error_code& error, bool finished);

    std::string query_;
    const std::chrono::system_clock::time_point dateLimit_;
    instagram::SearchPhotosType type_ = instagram::SearchPhotosType::User;
    instagram::SearchPhotosQueryDescription queryDescription_;
    std::string subjectId_;
    std::string nextCursor_;
    std::string savedCursor_;
    std::vector<instagram::InstagramElementDescription> posts_;
    std::size_t currentPost_ = 0;
    instagram::PageInfoDescription pageInfo_;
    bool pageHadRecentPost_ = false;
    int emptyPages_ = 0;
    std::set<std::string> hashtags_;
    instagram::SimpleLocation location_;
    bool retryStep_ = false;
    bool ignoreBlackList_ = false;
    boost::exception_ptr parseFailure_;
    // Which request send() makes: 0 front page, 1 subject page, 2 post page.
    int requestKind_ = 0;
};

} // namespace instagramcommunity
} // namespace velquor
