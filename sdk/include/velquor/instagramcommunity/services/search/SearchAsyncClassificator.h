#pragma once

// The stage that renews missing or old classifications (interesting, gender,
// language) of the users and posts coming up from the stage below before it
// passes them on. A result is held back only while its refresh runs; a
// failed refresh still passes it on, with what the stage below said. With
// classification switched off in the engine it passes everything at once.

#include <cstdint>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/accounts/SearchAsyncBase.h>
#include <velquor/instagramcommunity/common/Attribute.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class SearchServices;

class SearchAsyncClassificator : public boost::enable_shared_from_this<SearchAsyncClassificator>,
                                 public SearchAsyncBase
{
public:
    // A classification this old (169 hours) is renewed.
    static constexpr std::int64_t kOutdatedAfterSeconds = 608400;

    static boost::shared_ptr<SearchAsyncClassificator>
    create(const boost::shared_ptr<SearchServices>& core, const boost::shared_ptr<Account>& account,
           const boost::shared_ptr<SearchAsyncBase>& inner);
    ~SearchAsyncClassificator() override;

    // Whether the object's classification needs renewing at `now` (seconds
    // since 1970): a result missing, or a date missing, not a number or at
    // least kOutdatedAfterSeconds old. A date in the future is fresh.
    static bool outdated(const Attribute& object, std::int64_t now);

protected:
    SearchAsyncClassificator(const boost::shared_ptr<SearchServices>& core,
                             const boost::shared_ptr<Account>& account,
                             const boost::shared_ptr<SearchAsyncBase>& inner);

    void restartImpl() override;
    // Asks the stage below at once, on this thread; false once the engine is
    // gone (or without a stage below).
    bool continueProcessImpl(const Callback& callback) override;
    void writeStateImpl(KeyValueMap& state) const override;
    void applySettingsImpl(const KeyValueMap& settings) override;

private:
    void deliver(const Callback& callback, const boost::shared_ptr<SearchResult>& result,
                 const boost::system::error_code& error, bool finished);

    const boost::weak_ptr<SearchServices> core_;
    const boost::shared_ptr<Account> account_;
    const boost::shared_ptr<SearchAsyncBase> inner_;
};

} // namespace instagramcommunity
} // namespace velquor
