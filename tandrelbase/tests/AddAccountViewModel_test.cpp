#include "TandrelBase/ViewModel/AddAccountViewModel.h"

#include <functional>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QUrl>

#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>

#include <gtest/gtest.h>

#include "AccountsTestSupport.h"

namespace TandrelBase
{
namespace test
{
namespace
{

using ViewModel::AddAccountViewModel;
using State = AddAccountViewModel::State;
using velquor::testkit::CheckpointMode;
using velquor::testkit::StandInAccount;

// One login on the stand-in, driven as the login view drives it.
struct Flow
{
    // Both are references, so the list and its model must outlive the Flow; the test uses neither
    // after it resets the list.
    AddAccountViewModel& model;
    TestAccounts& accounts;

    // Waits for the state a reply brings.
    ::testing::AssertionResult reaches(State state)
    {
        if (waitFor([&] { return model.state() == state; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "state " << model.state() << ", expected " << state;
    }
    // Call this before signIn(): editing a field afterwards changes the state, as the cases that
    // edit during or after a request show.
    void type(const QString& name, const QString& password)
    {
        model.setUsername(name);
        model.setPassword(password);
    }
};

struct LoginCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    StandInAccount account;
    std::function<void(Flow&)> script;
};

// The password is the one the scripts type and the log check looks for. Change the literal in all
// of these places together, or the search would pass without looking for the real password.
StandInAccount siteAccount(const char* name, bool twoFactor = false,
                           CheckpointMode checkpoint = CheckpointMode::None)
{
    StandInAccount account;
    account.userName = name;
    account.password = "s3cret";
    account.twoFactor = twoFactor;
    account.checkpoint = checkpoint;
    return account;
}

// The flow ends with a logged-in account that apply() hands to the list,
// leaving neither the password nor the account behind.
void appliesAs(Flow& flow, const QString& name)
{
    // A failed ASSERT leaves only this function, not the script that called it, so a check placed
    // after appliesAs() still runs.
    ASSERT_TRUE(flow.reaches(AddAccountViewModel::ValidState));
    flow.model.apply();
    EXPECT_EQ(flow.model.state(), AddAccountViewModel::ValidState);
    EXPECT_TRUE(flow.model.password().isEmpty());
    EXPECT_FALSE(flow.model.pendingAccount());
    // Waits because the account need not be in the list when apply() returns. The scripts begin
    // with an empty list, so exactly one is expected.
    ASSERT_TRUE(waitFor([&] { return flow.accounts.accountCount() == 1; }));
    ASSERT_TRUE(flow.accounts.current());
    EXPECT_EQ(flow.accounts.current()->username(), name);
    // The card shows the profile picture the login fetched.
    const auto card = flow.accounts.current();
    // The picture may arrive after the card does. It is a URL, so it is turned into a local path
    // before the file is looked up.
    ASSERT_TRUE(waitFor([&] { return !card->picture().isEmpty(); }));
    EXPECT_TRUE(QFileInfo::exists(QUrl(card->picture()).toLocalFile())) << card->picture().toStdString();
    // A second apply has nothing left to hand over.
    flow.model.apply();
    // Lets events already queued run, so that a second account added through the event loop would
    // show up in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(flow.accounts.accountCount(), 1);
}

const LoginCase kLoginCases[] = {
    {"Password", siteAccount("anna"),
     [](Flow& flow)
     {
         flow.type("anna", "s3cret");
         flow.model.signIn();
         // Read without waiting: signIn() sets this state before it returns, ahead of any reply.
         EXPECT_EQ(flow.model.state(), AddAccountViewModel::ValidatingState);
         // Signing in again while the first request runs does nothing.
         flow.model.signIn();
         appliesAs(flow, "anna");
     }},
    {"WrongPassword", siteAccount("anna"),
     [](Flow& flow)
     {
         flow.type("anna", "guess");
         flow.model.signIn();
         ASSERT_TRUE(flow.reaches(AddAccountViewModel::InvalidPasswordState));
         flow.model.apply();
         // apply() outside ValidState adds nothing to the list.
         EXPECT_EQ(flow.accounts.accountCount(), 0);
         // A new password starts over and may sign in.
         flow.model.setPassword("s3cret");
         EXPECT_EQ(flow.model.state(), AddAccountViewModel::NoneState);
         flow.model.signIn();
         appliesAs(flow, "anna");
     }},
    {"ReplyAfterTheNameChanged", siteAccount("anna"),
     [](Flow& flow)
     {
         flow.type("anna", "s3cret");
         flow.model.signIn();
         // The request for "anna" is still out and its password is right. The edit takes the state
         // to NoneState at once, and the late reply then ends in InvalidPasswordState instead of
         // ValidState, so no login for the old name can be applied under the new one.
         flow.model.setUsername("anne");
         EXPECT_EQ(flow.model.state(), AddAccountViewModel::NoneState);
         ASSERT_TRUE(flow.reaches(AddAccountViewModel::InvalidPasswordState));
         EXPECT_EQ(flow.accounts.accountCount(), 0);
     }},
    {"TwoFactor", siteAccount("tess", true),
     [](Flow& flow)
     {
         flow.type("tess", "s3cret");
         flow.model.signIn();
         ASSERT_TRUE(flow.reaches(AddAccountViewModel::TwoFactorState));
         EXPECT_FALSE(flow.model.twoFactorPhone().isEmpty());
         flow.model.setTwoFactorSms("135 791");
         flow.model.twoFactorSignIn();
         EXPECT_EQ(flow.model.twoFactorSms(), QStringLiteral("135791"));
         ASSERT_TRUE(flow.reaches(AddAccountViewModel::InvalidTwoFactorState));
         EXPECT_FALSE(flow.model.twoFactorMessage().isEmpty());
         // Refused: nothing happens until the code is edited.
         flow.model.twoFactorSignIn();
         flow.model.twoFactorResend();
         EXPECT_EQ(flow.model.state(), AddAccountViewModel::InvalidTwoFactorState);
         // Any edit leaves the refused state, even to an incomplete code of one digit.
         flow.model.setTwoFactorSms("2");
         EXPECT_EQ(flow.model.state(), AddAccountViewModel::TwoFactorState);
         // The site sends the code again; its answer comes before the code is typed.
         QSignalSpy answered(&flow.model, &AddAccountViewModel::twoFactorPhoneChanged);
         // The spy is created first so that the answer cannot slip past it. Resending drops the
         // "2" typed above at once and keeps the state, so the answer is only visible through the
         // signal.
         flow.model.twoFactorResend();
         EXPECT_TRUE(flow.model.twoFactorSms().isEmpty());
         EXPECT_EQ(flow.model.state(), AddAccountViewModel::TwoFactorState);
         ASSERT_TRUE(waitFor([&] { return answered.count() > 0; }));
         EXPECT_EQ(flow.model.state(), AddAccountViewModel::TwoFactorState);
         flow.model.setTwoFactorSms(" 246 810 ");
         flow.model.twoFactorSignIn();
         EXPECT_EQ(flow.model.twoFactorSms(), QStringLiteral("246810"));
         appliesAs(flow, "tess");
     }},
    {"Checkpoint", siteAccount("cora", false, CheckpointMode::Choices),
     [](Flow& flow)
     {
         QSignalSpy data(&flow.model, &AddAccountViewModel::checkPointDataChanged);
         flow.type("cora", "s3cret");
         flow.model.signIn();
         ASSERT_TRUE(flow.reaches(AddAccountViewModel::CheckPointSelectState));
         // The spy has listened since before the sign-in, so this also catches choices announced
         // twice.
         EXPECT_EQ(data.count(), 1);
         // Two choices give the indexes 0 and 1; this case selects 0 and CheckpointThenTwoFactor
         // selects 1.
         EXPECT_EQ(flow.model.checkPointData().size(), 2);
         // Signing in again in a challenge does nothing.
         flow.model.signIn();
         EXPECT_EQ(flow.model.state(), AddAccountViewModel::CheckPointSelectState);
         flow.model.checkPointSelect(0);
         ASSERT_TRUE(flow.reaches(AddAccountViewModel::CheckPointConfirmState));
         flow.model.setCheckPointCode("111111");
         flow.model.checkPointConfirm();
         ASSERT_TRUE(flow.reaches(AddAccountViewModel::InvalidCheckPointState));
         // Confirming a refused code again changes nothing; as with the second factor, only an
         // edit makes it possible to go on.
         flow.model.checkPointConfirm();
         EXPECT_EQ(flow.model.state(), AddAccountViewModel::InvalidCheckPointState);
         flow.model.setCheckPointCode("246 810");
         EXPECT_EQ(flow.model.state(), AddAccountViewModel::CheckPointConfirmState);
         flow.model.checkPointConfirm();
         appliesAs(flow, "cora");
         // apply() clears the challenge code along with the password that appliesAs() checks.
         EXPECT_TRUE(flow.model.checkPointCode().isEmpty());
     }},
    // The site verifies the code first and then asks for the second factor.
    {"CheckpointThenTwoFactor", siteAccount("cleo", true, CheckpointMode::Choices),
     [](Flow& flow)
     {
         flow.type("cleo", "s3cret");
         flow.model.signIn();
         ASSERT_TRUE(flow.reaches(AddAccountViewModel::CheckPointSelectState));
         flow.model.checkPointSelect(1);
         ASSERT_TRUE(flow.reaches(AddAccountViewModel::CheckPointConfirmState));
         flow.model.setCheckPointCode("246 810");
         flow.model.checkPointConfirm();
         // The accepted challenge code leads to TwoFactorState rather than ValidState, and no
         // account is listed yet. The phone must be filled in on this path too, not just after a
         // plain sign-in.
         ASSERT_TRUE(flow.reaches(AddAccountViewModel::TwoFactorState));
         EXPECT_FALSE(flow.model.twoFactorPhone().isEmpty());
         EXPECT_EQ(flow.accounts.accountCount(), 0);
         flow.model.setTwoFactorSms("135791");
         flow.model.twoFactorSignIn();
         ASSERT_TRUE(flow.reaches(AddAccountViewModel::InvalidTwoFactorState));
         flow.model.setTwoFactorSms("246 810");
         flow.model.twoFactorSignIn();
         appliesAs(flow, "cleo");
     }},
};

class LoginFlowTest : public AccountsFixture, public ::testing::WithParamInterface<LoginCase>
{
};

TEST_P(LoginFlowTest, EndsInTheStateTheSiteAnswers)
{
    login_.addAccount(GetParam().account);
    auto accounts = loadedAccounts();
    AddAccountViewModel& model = *accounts->addAccountViewModel();
    model.add();
    Flow flow{model, *accounts};
    GetParam().script(flow);
    // Whatever happened, no secret the user typed is in a log.
    std::string logs;
    for (const Gui::test::LogRecord& record : log_.records())
        logs += record.message + "\n";
    // The records in memory are gathered above, while the fixture is still up. The list and the
    // settings are then dropped before the files are read, so lines written to them during
    // teardown are searched too.
    accounts.reset();
    settings_.reset();
    QDirIterator files(QFileInfo(databasePath()).path(), {QStringLiteral("*.log")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext())
    {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            logs += file.readAll().toStdString();
    }
    EXPECT_EQ(logs.find("s3cret"), std::string::npos);
    // Searched without spaces, the form the TwoFactor case shows the model keeping.
    EXPECT_EQ(logs.find("246810"), std::string::npos);
}

// Each row becomes a test of its own, for example
// Site/LoginFlowTest.EndsInTheStateTheSiteAnswers/TwoFactor.
INSTANTIATE_TEST_SUITE_P(Site, LoginFlowTest, ::testing::ValuesIn(kLoginCases),
                         [](const ::testing::TestParamInfo<LoginCase>& info)
                         { return std::string(info.param.name); });

class LoginFlowListTest : public AccountsFixture
{
};

// A name that differs from a listed one only in case is refused before any
// request in add mode; signing in again to the listed account proceeds.
TEST_F(LoginFlowListTest, ListedNamesAreRefusedInAddModeOnly)
{
    auto accounts = loadedAccounts();
    addSiteAccount("Alice");
    const auto card = addLoggedIn(*accounts, "Alice");
    ASSERT_TRUE(card);
    AddAccountViewModel& model = *accounts->addAccountViewModel();
    model.add();
    model.setUsername("alice");
    model.setPassword(kPassword);
    // The listed card's own refreshes reach the site meanwhile: only the
    // login's requests count.
    const auto logins = [&]
    {
        std::size_t count = 0;
        // rfind with position 0 matches only at the start of the path, so it tests for a prefix;
        // the comparison then adds 1 or 0.
        for (const auto& request : site_.server().requests())
            count += request.path().rfind("/accounts/login", 0) == 0;
        return count;
    };
    // Logging the card in may already have made login requests, so the check compares against this
    // count and not against zero.
    const std::size_t before = logins();
    model.signIn();
    // The refusal is there as soon as signIn() returns: "alice" matches the listed "Alice" without
    // asking the site.
    EXPECT_EQ(model.state(), AddAccountViewModel::InvalidUsernameState);
    EXPECT_FALSE(model.pendingAccount());
    EXPECT_EQ(logins(), before);

    // edit() takes the name from the card in its listed spelling, replacing the "alice" typed
    // above; only the password is typed again.
    model.edit(card.data());
    EXPECT_EQ(model.mode(), AddAccountViewModel::EditMode);
    EXPECT_EQ(model.username(), QStringLiteral("Alice"));
    model.setPassword(kPassword);
    model.signIn();
    EXPECT_EQ(model.state(), AddAccountViewModel::ValidatingState);
}

// Signing in again gives the listed card a new session: still one card and
// one engine account.
TEST_F(LoginFlowListTest, EditModeGivesTheCardANewSession)
{
    auto accounts = loadedAccounts();
    addSiteAccount("anna");
    const auto card = addLoggedIn(*accounts, "anna");
    ASSERT_TRUE(card);
    const QString before = card->token();
    // An empty token here would let any first session pass for a new one.
    ASSERT_FALSE(before.isEmpty());

    AddAccountViewModel& model = *accounts->addAccountViewModel();
    model.edit(card.data());
    model.setPassword(kPassword);
    model.signIn();
    ASSERT_TRUE(waitFor([&] { return model.state() == AddAccountViewModel::ValidState; }));
    model.apply();
    EXPECT_EQ(model.state(), AddAccountViewModel::ValidState);
    EXPECT_TRUE(model.password().isEmpty());
    // The token must be both filled and different, so a moment without a token is not taken for
    // the new session.
    ASSERT_TRUE(waitFor([&] { return !card->token().isEmpty() && card->token() != before; }));
    EXPECT_EQ(accounts->accountCount(), 1);
    // Cards and engine accounts are counted separately, since a second login could add to either
    // one alone.
    EXPECT_EQ(settings_->context()->accounts().size(), 1u);
    EXPECT_EQ(card->tokenState(), ViewModel::AccountViewModel::ValidTokenState);

    // Removing an account while the flow edits switches it back to adding.
    model.edit(card.data());
    // The removed account is the one being edited, so the model has to drop its name and leave
    // edit mode before remove() returns.
    card->remove();
    EXPECT_EQ(model.mode(), AddAccountViewModel::AddMode);
    EXPECT_TRUE(model.username().isEmpty());
}

} // namespace
} // namespace test
} // namespace TandrelBase
