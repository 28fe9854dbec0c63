/*
 * Checks how Cryptography keeps text under a key: the key record it accepts and writes, the
 * authenticated form it produces, and the older form it still reads. The helpers build key records
 * byte by byte and make older values with the openssl tool, so those expected bytes do not come
 * from the class under test. The fixture hands one random key to both sides before a test body
 * runs. A value that cannot be read shows as an empty string, not as an exception.
 */
#include <velquor/instagramcommunity/common/Cryptography.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <velquor/base64.h>
#include <velquor/testkit/TestUtils.h>

namespace velquor
{
namespace instagramcommunity
{
namespace
{

std::string randomBytes(std::size_t size)
{
    // Size 0 returns before &bytes[0] is touched, and the round trip test relies on that for n =
    // 0. The bytes may include zeros, so the result is data with a length, not a C string.
    std::string bytes(size, '\0');
    if (size > 0)
        RAND_bytes(reinterpret_cast<unsigned char*>(&bytes[0]), static_cast<int>(size));
    return bytes;
}

std::string base64(const std::string& data)
{
    return utils::base64_encode(reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<unsigned int>(data.size()));
}

// The key record as the application stores it: "OAES", version, kind, 0,
// length, eight zero bytes, the key.
std::string keyRecord(const std::string& key, char version = 1, char kind = 1)
{
    std::string record = "OAES";
    record += version;
    record += kind;
    // Appended as a single char: the literal "\0" would add nothing, because its length as a C
    // string is 0.
    record += '\0';
    // The length fits one byte: 16, 24 or 32 here. With a 32-byte key the record is 4 + 1 + 1 + 1
    // + 1 + 8 + 32 = 48 bytes and the key starts at offset 16.
    record += static_cast<char>(key.size());
    record += std::string(8, '\0');
    return record + key;
}

std::string hex(const std::string& data)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned loop variable matters: a signed char above 0x7F would give a negative index.
    // The high half goes first, so 0xAF becomes "af".
    for (unsigned char c : data)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// What the older program stored, made by the openssl tool: CBC from the
// fixed vector, no padding of its own, our filler 1, 2, ..., k when the text
// does not fill its last block.
std::string legacyValue(const testkit::TempDir& dir, const std::string& key, const std::string& plain,
                        bool addFiller = true)
{
    std::string padded = plain;
    char flag = '0';
    if (addFiller && plain.size() % 16 != 0)
    {
        // For 17 bytes k is 16 - 1 = 15, the filler runs 1 to 15, the total is 32 and the flag is
        // '1'. A 16-byte text gets no filler and keeps flag '0'. With addFiller off the caller
        // must pass whole blocks, since -nopad refuses anything else.
        const std::size_t k = 16 - plain.size() % 16;
        for (std::size_t i = 1; i <= k; ++i)
            padded += static_cast<char>(i);
        flag = '1';
    }
    testkit::writeFile(dir.file("in"), padded);
    // Key and vector are given directly, so openssl derives nothing from a passphrase and puts no
    // salt header before the cipher blocks. The vector is the 16 characters themselves, one AES
    // block, not the 8 bytes they would spell as hex digits.
    const testkit::CommandResult result =
        testkit::runCommand({"openssl", "enc", "-aes-256-cbc", "-nopad", "-K", hex(key), "-iv",
                             hex("9C0E3F82B1D6E470"), "-in", dir.file("in"), "-out", dir.file("out")});
    // An ASSERT cannot stand here, because it returns without a value and this function returns a
    // string.
    EXPECT_EQ(0, result.exitCode) << result.err;
    return flag + base64(testkit::readFile(dir.file("out")));
}

// GoogleTest builds a new fixture object for each test, so no key outlives its test. The raw key
// stays in a member because legacyValue needs it, while the object under test gets it wrapped as a
// record in Base64.
class CryptographyTest : public ::testing::Test
{
protected:
    // A failed ASSERT in SetUp skips the test body, so no test runs with the key missing.
    void SetUp() override { ASSERT_TRUE(crypto->setPrivateKey(base64(keyRecord(key)))); }

    std::string key = randomBytes(32);
    std::unique_ptr<Cryptography> crypto = Cryptography::create();
};

TEST(Cryptography, WithoutKeyNothingIsEncryptedOrDecrypted)
{
    const auto crypto = Cryptography::create();
    EXPECT_FALSE(crypto->hasPrivateKey());
    EXPECT_EQ("", crypto->encodeString("secret"));
    // Without a key even the empty text gives "", whereas with a key it gives a non-empty value,
    // as the round trip test shows for n = 0.
    EXPECT_EQ("", crypto->encodeString(""));
    EXPECT_EQ("", crypto->decodeString("0AAAA"));
    EXPECT_EQ("", crypto->decodeString(""));
}

TEST(Cryptography, KeyRecords)
{
    const auto crypto = Cryptography::create();
    const std::string text = crypto->genPrivateKey();
    // 48 bytes are 16 groups of three, and 16 * 4 = 64 characters, so the text carries no '=' at
    // its end.
    EXPECT_EQ(64u, text.size());
    EXPECT_TRUE(crypto->hasPrivateKey());
    const std::string record = utils::base64_decode(text);
    ASSERT_EQ(48u, record.size());
    // Rebuilding the record from its own last 32 bytes checks the 16 header bytes in one
    // comparison.
    EXPECT_EQ(keyRecord(record.substr(16)), record);
    EXPECT_NE(text, Cryptography::create()->genPrivateKey());

    // The key text is what the application keeps: a second object reads
    // what the first wrote.
    const auto other = Cryptography::create();
    EXPECT_TRUE(other->setPrivateKey(text));
    EXPECT_EQ("secret", other->decodeString(crypto->encodeString("secret")));

    struct Case
    {
        const char* name;
        std::string text;
        bool accepted;
    };
    const std::string k32 = randomBytes(32);
    std::string wrongLength = keyRecord(k32);
    // Offset 7 is the length byte. The record still carries 32 key bytes, so the header
    // contradicts its contents.
    wrongLength[7] = 20;
    // The cut record keeps 40 - 16 = 24 key bytes, a length accepted elsewhere in this table, but
    // its length byte still says 32. It is refused only if the two are compared.
    const Case cases[] = {
        {"16-byte key", base64(keyRecord(randomBytes(16))), true},
        {"24-byte key", base64(keyRecord(randomBytes(24))), true},
        {"32-byte key", base64(keyRecord(k32)), true},
        {"bad magic", base64("XAES" + keyRecord(k32).substr(4)), false},
        {"version 2", base64(keyRecord(k32, 2)), false},
        {"kind 2", base64(keyRecord(k32, 1, 2)), false},
        {"length byte 20", base64(wrongLength), false},
        {"cut record", base64(keyRecord(k32).substr(0, 40)), false},
        {"not base64", "!!!!", false},
        {"empty", "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto fresh = Cryptography::create();
        // A good key goes in first; otherwise hasPrivateKey() would be false after a refusal
        // whether or not the old key was cleared.
        ASSERT_TRUE(fresh->setPrivateKey(text));
        EXPECT_EQ(c.accepted, fresh->setPrivateKey(c.text));
        // A refused record clears the key held before.
        EXPECT_EQ(c.accepted, fresh->hasPrivateKey());
        if (c.accepted)
        {
            EXPECT_EQ("x", fresh->decodeString(fresh->encodeString("x")));
        }
    }
}

TEST_F(CryptographyTest, RoundTripsInTheAuthenticatedForm)
{
    std::set<std::string> stored;
    for (std::size_t n = 0; n <= 100; ++n)
    {
        SCOPED_TRACE(n);
        const std::string plain = randomBytes(n);
        const std::string value = crypto->encodeString(plain);
        ASSERT_FALSE(value.empty());
        EXPECT_EQ('2', value[0]);
        // Stored bytes exceed the text by 28 at each length: 28 for n = 0, 128 for n = 100. The
        // text is not padded to whole blocks.
        EXPECT_EQ(12 + n + 16, utils::base64_decode(value.substr(1)).size());
        EXPECT_EQ(plain, crypto->decodeString(value));
        stored.insert(value);
    }
    // A fresh nonce each time: equal texts are not recognisable.
    EXPECT_NE(crypto->encodeString("same"), crypto->encodeString("same"));
    EXPECT_EQ(101u, stored.size());
}

TEST_F(CryptographyTest, AnyChangeToAnAuthenticatedValueDecodesToNothing)
{
    const std::string value = crypto->encodeString("{\"proxy\":{\"password\":\"hunter2\"}}");
    // The text is 32 bytes, so 60 are stored as 80 Base64 characters without '='. No character has
    // spare bits, hence a changed one cannot decode to the same bytes. The loop also covers the
    // flag at position 0.
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        for (char change : {'\x01', '\x20'})
        {
            std::string tampered = value;
            tampered[i] = static_cast<char>(tampered[i] ^ change);
            EXPECT_EQ("", crypto->decodeString(tampered)) << "position " << i;
        }
    }
    std::string data = utils::base64_decode(value.substr(1));
    // Here the change is made to the decoded bytes and encoded again, so the Base64 is well formed
    // and the refusal has to come from the authentication.
    for (std::size_t i = 0; i < data.size(); ++i)
    {
        std::string flipped = data;
        flipped[i] = static_cast<char>(flipped[i] ^ 0x80);
        EXPECT_EQ("", crypto->decodeString("2" + base64(flipped))) << "byte " << i;
    }
    // 28 is the length of a stored empty text, so that cut has a possible size and wrong content;
    // 27 and below are too short for any value.
    for (std::size_t size : {0, 1, 12, 27, 28})
        EXPECT_EQ("", crypto->decodeString("2" + base64(data.substr(0, size)))) << size;
    EXPECT_EQ("", crypto->decodeString("2" + base64(data.substr(0, data.size() - 1))));
    EXPECT_EQ("", crypto->decodeString(value + "A"));
    EXPECT_EQ("", crypto->decodeString("2"));
}

TEST_F(CryptographyTest, WrongKeyDecodesToNothing)
{
    const std::string value = crypto->encodeString("session cookie");
    const auto other = Cryptography::create();
    other->genPrivateKey();
    EXPECT_EQ("", other->decodeString(value));
}

TEST_F(CryptographyTest, LegacyValuesAreRead)
{
    const testkit::TempDir dir;
    // The lengths sit on both sides of one and two blocks. For n = 0 the result proves little,
    // since an empty text and a refusal both read as "".
    for (std::size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 100})
    {
        SCOPED_TRACE(n);
        const std::string plain = n == 0 ? std::string() : randomBytes(n);
        const std::string value = legacyValue(dir, key, plain);
        EXPECT_EQ(n % 16 ? '1' : '0', value[0]);
        EXPECT_EQ(plain, crypto->decodeString(value));
        // The older form had no nonce: the same text gave the same value.
        EXPECT_EQ(value, legacyValue(dir, key, plain));
    }
    // 16 bytes: flag "0", 16 cipher bytes, 24 Base64 characters; 17: flag
    // "1", 32 bytes, 44 characters.
    EXPECT_EQ(25u, legacyValue(dir, key, randomBytes(16)).size());
    EXPECT_EQ(45u, legacyValue(dir, key, randomBytes(17)).size());
    EXPECT_EQ("", crypto->decodeString("0"));
}

TEST_F(CryptographyTest, BrokenLegacyValuesDecodeToNothing)
{
    const testkit::TempDir dir;
    // Filler counts the older reader refuses: 0, 16 and above.
    for (char last : {'\0', '\x10', '\x7f'})
    {
        // 15 letters and the chosen byte make one whole block, so openssl accepts it without
        // filler. The flag is then changed to '1', which makes the reader take that last byte as a
        // filler count. Real counts run from 1 to 15.
        const std::string value = legacyValue(dir, key, std::string(15, 'a') + last, false);
        EXPECT_EQ("", crypto->decodeString("1" + value.substr(1))) << int(last);
    }
    // Filler whose leading bytes are not 1, 2, ...
    const std::string badSequence = legacyValue(dir, key, std::string(13, 'a') + "\x01\x05\x03", false);
    // The last byte says three filler bytes, but the block ends in 1, 5, 3 instead of 1, 2, 3.
    EXPECT_EQ("", crypto->decodeString("1" + badSequence.substr(1)));
    // A length that is not a whole number of blocks.
    const std::string good = legacyValue(dir, key, "0123456789abcdef");
    const std::string cut = utils::base64_decode(good.substr(1)).substr(0, 15);
    EXPECT_EQ("", crypto->decodeString("0" + base64(cut)));
    // Flags that were never written.
    EXPECT_EQ("", crypto->decodeString("3" + good.substr(1)));
    EXPECT_EQ("", crypto->decodeString("x" + good.substr(1)));
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
