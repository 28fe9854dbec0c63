#include "accounts/details/AccountImpl.h"
#include <velquor/instagramcommunity/accounts/AccountDisposal.h>
#include <velquor/instagramcommunity/accounts/AccountLoginError.h>
#include <velquor/instagramcommunity/accounts/AccountPosition.h>
#include <velquor/instagramcommunity/common/Account.h>

namespace velquor
{
namespace instagramcommunity
{

GeoPosition accountLocation(const boost::shared_ptr<Account>& account)
{
    const auto own = boost::dynamic_pointer_cast<AccountImpl>(account);
    return own ? own->location() : GeoPosition();
}

void setAccountLocation(const boost::shared_ptr<Account>& account, const GeoPosition& position)
{
    if (const auto own = boost::dynamic_pointer_cast<AccountImpl>(account))
        own->location(position);
}

void resetAccountLocation(const boost::shared_ptr<Account>& account)
{
    if (const auto own = boost::dynamic_pointer_cast<AccountImpl>(account))
        own->resetLocation();
}

boost::system::error_code lastLoginError(const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account);
    return impl ? impl->loginError() : boost::system::error_code();
}

bool lastLoginFailedAtProxy(const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account);
    return impl && impl->loginFailedAtProxy();
}

void setLoginRetryPause(const boost::shared_ptr<Account>& account, std::chrono::nanoseconds pause)
{
    if (const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account))
        impl->loginRetryPause(pause);
}

void disposeAccount(const boost::shared_ptr<Account>& account)
{
    if (const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account))
        impl->dispose();
}

} // namespace instagramcommunity
} // namespace velquor
