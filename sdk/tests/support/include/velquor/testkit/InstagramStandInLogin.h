#pragma once
// The web login of the site stand-in: accounts with passwords, two-factor
// demands and checkpoints, and the routes a browser's login, two-factor,
// checkpoint and logout exchanges use. Attach it to a stand-in once; its
// routes share their state with it, so they stay safe while the server
// outlives this object.

#include <velquor/testkit/InstagramStandIn.h>

#include <cstddef>
#include <memory>
#include <string>

namespace velquor::testkit
{

// What the site asks of an account's password login before it lets it in.
enum class CheckpointMode
{
    None,
    // A page with two choices; the right security code begins a session.
    Choices,
    // As Choices, but the right code answers without a session; the next
    // password login passes.
    CodeWithoutSession,
    // The checkpoint page sends the browser to "/ACCOUNTS/LOGIN/" once; the
    // next password login passes.
    LandOnLoginOnce,
    // The same every time: the login never passes.
    LandOnLoginAlways,
    // A checkpoint page without choices.
    NoChoices,
};

struct StandInAccount
{
    std::string userName;
    std::string password;
    std::string id; // "" makes one from the name
    // With a checkpoint too, the right security code is answered with the
    // two-factor demand instead of a session.
    bool twoFactor = false;
    // The code the site "sent": asked by the two-factor login and the checkpoint.
    std::string code = "246810";
    std::string phoneMask = "+1 *** *** **12";
    CheckpointMode checkpoint = CheckpointMode::None;
    // The "checkpoint_url" of the login reply; "" gives the relative
    // "/challenge/<id>/<nonce>/" of the account.
    std::string checkpointUrl;
};

class InstagramStandInLogin
{
public:
    explicit InstagramStandInLogin(InstagramStandIn& site);
    ~InstagramStandInLogin();
    InstagramStandInLogin(const InstagramStandInLogin&) = delete;
    InstagramStandInLogin& operator=(const InstagramStandInLogin&) = delete;

    // Also adds the account's user to the site.
    void addAccount(StandInAccount account);
    // "/challenge/<id>/<nonce>/" of the account.
    std::string checkpointPath(const std::string& userName) const;
    // Text messages asked for with "/accounts/send_two_factor_login_sms/".
    std::size_t resends() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace velquor::testkit
