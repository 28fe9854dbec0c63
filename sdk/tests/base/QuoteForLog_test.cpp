#include "velquor/Redaction.h"

#include <string>

#include <gtest/gtest.h>

namespace
{

// Outside text in a log line: whole within the bound, else its first bytes
// (never half a UTF-8 character) and its full length.
TEST(QuoteForLog, CutAtTheBoundWithTheFullLength)
{
    const std::size_t bound = velquor::kLoggedTextLimit;
    const std::string e = "\xc3\xa9"; // é, two bytes
    const std::string euro = "\xe2\x82\xac";
    struct Case
    {
        const char* name;
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"at the bound", std::string(bound, 'a'), std::string(bound, 'a')},
        {"one byte over", std::string(bound + 1, 'a'), std::string(bound, 'a') + " ... (1001 bytes)"},
        {"20 MiB", std::string(20 << 20, 'b'), std::string(bound, 'b') + " ... (20971520 bytes)"},
        {"a two-byte letter across the bound", std::string(bound - 1, 'a') + e + "z",
         std::string(bound - 1, 'a') + " ... (1002 bytes)"},
        {"a two-byte letter ending at the bound", std::string(bound - 2, 'a') + e + "z",
         std::string(bound - 2, 'a') + e + " ... (1001 bytes)"},
        {"a three-byte sign across the bound", std::string(bound - 2, 'a') + euro + "z",
         std::string(bound - 2, 'a') + " ... (1002 bytes)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velquor::quoteForLog(c.text), c.quoted);
    }
}

// The exact names of secrets and names with their endings are secret; a
// name that merely holds one of their words, "code" or "id" is not, so the
// lines that explain a failed request keep it.
TEST(SecretNames, ExactNamesAndEndingsOnly)
{
    const struct
    {
        const char* name;
        bool secret;
    } cases[] = {
        {"token", true},
        {"access_token", true},
        {"csrf_token", true},
        {"csrftoken", true},
        {"csrfmiddlewaretoken", true},
        {"X-CSRFToken", true},
        {"password", true},
        {"enc_password", true},
        {"Password", true},
        {"sessionid", true},
        {"session_id", true},
        {"SessionKey", true},
        {"nonce", true},
        {"csrf", true},
        {"client_secret", true},
        {"identifier", true},
        {"two_factor_identifier", true},
        {"security_code", true},
        {"verification_code", true},
        {"verificationCode", true},
        {"two_factor_code", true},
        {"auth_code", true},
        {"status_code", false},
        {"error_code", false},
        {"shortcode", false},
        {"code", false},
        {"instagramCode", false},
        {"id", false},
        {"media_id", false},
        {"device_identifier", false},
        {"passage", false},
        {"bypass_cache", false},
        {"tokenizer", false},
        {"secretary", false},
        {"user_session_count", false},
        {"nonce_count", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(velquor::isSecretName(c.name), c.secret) << c.name;
}

// A reply that explains a failure keeps its codes readable; the secrets in
// it are masked, also one inside a link another member carries.
TEST(SecretNames, MaskedInRepliesFormsAndLinks)
{
    const struct
    {
        const char* text;
        const char* logged;
    } cases[] = {
        {R"({"status":"fail","status_code":400,"error_code":"checkpoint_required","shortcode":"Cq2bB"})",
         R"({"status":"fail","status_code":400,"error_code":"checkpoint_required","shortcode":"Cq2bB"})"},
        {R"({"csrf_token": "abc", "two_factor_identifier":"xyz","code":"Cq2bB","sessionid":"s1"})",
         R"({"csrf_token": "***", "two_factor_identifier":"***","code":"Cq2bB","sessionid":"***"})"},
        {"username=kit&enc_password=%23PWD%3A1&security_code=123456&choice=1",
         "username=kit&enc_password=***&security_code=***&choice=1"},
        {R"({"next":"https://h.test/a?access_token=qt1&page=2","media_id":"17"})",
         R"({"next":"https://h.test/a?access_token=***&page=2","media_id":"17"})"},
        {"no pairs at all", "no pairs at all"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(velquor::redactTokens(c.text), c.logged) << c.text;
}

} // namespace
