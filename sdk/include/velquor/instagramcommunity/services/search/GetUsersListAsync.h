#pragma once

// A fixed list of user names as a source: each name's user reloaded from
// its profile and handed out in list order, one per request. The position
// in the list is the resumable state ("search.users.index"); a name the
// site does not know is told with the refresh's error and passed.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/accounts/SearchAsyncBase.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class WorkerServices;

class GetUsersListAsync : public boost::enable_shared_from_this<GetUsersListAsync>, public SearchAsyncBase
{
public:
    static const char* const kIndexKey; // "search.users.index"

    // A stored index that is not an unsigned number throws boost::bad_lexical_cast.
    static boost::shared_ptr<GetUsersListAsync> create(const boost::shared_ptr<WorkerServices>& core,
                                                       const boost::shared_ptr<Account>& account,
                                                       const std::vector<std::string>& names,
                                                       const KeyValueMap& state);
    ~GetUsersListAsync() override;

protected:
    GetUsersListAsync(const boost::shared_ptr<WorkerServices>& core,
                      const boost::shared_ptr<Account>& account, const std::vector<std::string>& names,
                      const KeyValueMap& state);

    // Goes on from the stored position: that name comes again.
    void restartImpl() override;
    bool continueProcessImpl(const Callback& callback) override;
    void writeStateImpl(KeyValueMap& state) const override;
    void applySettingsImpl(const KeyValueMap& settings) override;

private:
    enum Point
    {
        Start,
        Delivered,
        Ended,
    };

    void process(const Callback& callback);

    const boost::weak_ptr<WorkerServices> core_;
    const boost::shared_ptr<Account> account_;
    const std::vector<std::string> names_;
    Point point_ = Start;
    std::uint32_t index_ = 0;
};

} // namespace instagramcommunity
} // namespace velquor
