#pragma once

// An Instagram post as the engine knows it: a façade over the one shared
// record per account and short code.

#include <cstdint>
#include <string>

#include <boost/function.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/common/Attribute.h>
#include <velquor/instagramcommunity/records/Refresh.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class Core;
class RecordServices;
class Place;
class ReceiveComments;
class User;

class Photo : public Attribute
{
public:
    // Defined in PhotoImpl.h.
    class Impl;

    // The record must not be empty.
    static boost::shared_ptr<Photo> create(const boost::shared_ptr<Impl>& impl);
    // A media known only by its short code.
    static boost::shared_ptr<Photo> create(const boost::shared_ptr<RecordServices>& services,
                                           const boost::shared_ptr<Account>& account,
                                           const std::string& code);
    // A media known by its short code and its media id.
    static boost::shared_ptr<Photo> create(const boost::shared_ptr<RecordServices>& services,
                                           const boost::shared_ptr<Account>& account, const std::string& code,
                                           const std::string& id);

    explicit Photo(const boost::shared_ptr<Impl>& impl);
    ~Photo() override;

    std::string userId() const;
    std::string userName() const;
    std::string code() const;
    // The Instagram media id; empty while only the code is known.
    std::string id() const;
    std::string url() const;
    boost::shared_ptr<User> user() const;
    boost::shared_ptr<Place> place() const;
    std::string title() const;
    boost::optional<bool> video() const;
    boost::optional<std::int64_t> timestamp() const;
    boost::optional<int> likesCount() const;
    boost::optional<int> commentsCount() const;
    boost::optional<bool> likedByMe() const;
    boost::optional<bool> commentedByMe() const;
    boost::optional<bool> commentsDisabled() const;
    boost::shared_ptr<ReceiveComments> receiveComments() const;
    std::string mediaUrl() const;
    // The local path (UTF-8) of the downloaded thumbnail; empty while none
    // was downloaded.
    std::string thumbnailPath() const;
    boost::shared_ptr<Core> getCore();
    // The engine's services the record was made with; null once it is gone.
    boost::shared_ptr<RecordServices> services();

    void refreshData(const RefreshSettings& settings,
                     const boost::function<void(const RefreshResult&)>& callback);
    void refreshData(const boost::function<void(const RefreshResult&)>& callback);

    // A different value is set on the record and the record is written.
    void attribute(const std::string& name, const std::string& value) override;
    std::string attribute(const std::string& name) const override;

    const boost::shared_ptr<Impl>& getImpl() const;
    std::uintptr_t internalId() const;
    void reset(const boost::shared_ptr<Impl>& impl);

private:
    boost::shared_ptr<Impl> impl_;
};

} // namespace instagramcommunity
} // namespace velquor
