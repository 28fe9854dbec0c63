#pragma once

// The remove-comment action: deletes one comment, known by its id, from one
// post for the account (type code 2102). Made by the remove-comment tasks or
// re-created from its stored record.

#include <string>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/inheritable_enable_shared_from_this.h>
#include <velquor/instagramcommunity/actions/TargetedAction.h>

namespace velquor
{
namespace instagramcommunity
{

namespace details
{
struct PostRun;
}

class ActionRemoveComment : public TargetedAction,
                            public inheritable_enable_shared_from_this<ActionRemoveComment>,
                            private boost::noncopyable
{
public:
    using inheritable_enable_shared_from_this<ActionRemoveComment>::shared_from_this;

    // Empty without post or comment; logged when there is an engine.
    static boost::shared_ptr<ActionRemoveComment> create(const boost::shared_ptr<ActionServices>& core,
                                                         const boost::shared_ptr<Account>& account,
                                                         const boost::shared_ptr<Photo>& photo,
                                                         const boost::shared_ptr<Comment>& comment);
    // From a stored record; the task settings play no part.
    static boost::shared_ptr<ActionRemoveComment>
    create(const boost::shared_ptr<ActionServices>& core, const boost::shared_ptr<Account>& account,
           const std::string& json, const boost::shared_ptr<ActionTaskSettings>& settings);

    ~ActionRemoveComment() override;

    // The post the comment is on; photo() stays empty for this kind.
    boost::shared_ptr<Photo> post() const;

protected:
    ActionRemoveComment(const boost::shared_ptr<ActionServices>& core,
                        const boost::shared_ptr<Account>& account, const boost::shared_ptr<Photo>& photo,
                        const boost::shared_ptr<Comment>& comment);

    boost::system::error_code checkImpl() override;
    void perfromImpl(const Callback& callback) override;
    std::string serializeImpl() const override;
    InstagramActionType typeImpl() const override;
    std::string descriptionImpl() const override;
    std::string briefImpl() const override;
    std::string typeIdImpl() const override;

private:
    void process(const boost::shared_ptr<details::PostRun>& run);
    void finish(const boost::shared_ptr<details::PostRun>& run, const ActionResult& result);
};

} // namespace instagramcommunity
} // namespace velquor
