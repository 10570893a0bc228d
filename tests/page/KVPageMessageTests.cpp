/*
 * Checks the envelope in which page scripts hand messages to the application: a JSON object with a
 * secret and a body. KVPageMessage::open() compares the secret with those of the candidate views
 * and returns either the index of the matching view with the parsed body, or a reason for
 * refusing. The cases are built from small helpers that produce exact sizes and nesting depths, so
 * both sides of each limit can be tried.
 */
#include "logic/page/KVPageMessage.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace {

using Refusal = KVPageMessage::Refusal;
using Opened = KVPageMessage::Opened;

const std::string secret = "0123456789abcdef0123456789abcdef";
const std::string otherSecret = "fedcba9876543210fedcba9876543210";

// The secret is encoded as a JSON string, but the body is pasted in as raw text, so a caller must
// pass valid JSON unless it wants a broken envelope.
std::string envelope(const std::string& givenSecret, const std::string& body)
{
    return R"({"secret":)" + nlohmann::json(givenSecret).dump() + R"(,"body":)" + body + "}";
}

// Gives arrays inside arrays, so nested(2) is "[[]]". The text is built directly because only the
// parser under test should have to cope with the depth.
std::string nested(size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// A well-formed envelope of exactly `size` bytes: its body is one long string.
std::string ofSize(size_t size)
{
    std::string text = envelope(secret, "\"\"");
    // The envelope ends in two quotes and a brace, so size() - 2 lies between the quotes and the
    // padding becomes the string's content. The size asked for must be at least that of the empty
    // envelope, or the subtraction would wrap around.
    text.insert(text.size() - 2, std::string(size - text.size(), 'y'));
    return text;
}

} // namespace

TEST(KVPageMessage, OpensOnlyEnvelopesWithTheSecretWithinTheBounds)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> secrets;
        std::variant<Opened, Refusal> expected;
    };
    const std::vector<std::string> one { secret };
    // The order matters: the sender in an opened message is an index into this list, so `secret`
    // is view 1 here and view 0 in the list above.
    const std::vector<std::string> two { otherSecret, secret };
    // A body of unexpected shape is not refused at this stage, since only the envelope is judged.
    // Nesting of 200 passes and 300 is unreadable, while 1000 brackets within a string pass
    // because they add no depth.
    const Case cases[] = {
        { "the page scripts' notification", envelope(secret, R"(["t",{"body":"b"}])"), one, Opened { 0, nlohmann::json::parse(R"(["t",{"body":"b"}])") } },
        { "the second of two views sharing a manager", envelope(secret, "[1]"), two, Opened { 1, nlohmann::json::parse("[1]") } },
        { "the first of them", envelope(otherSecret, "[2]"), two, Opened { 0, nlohmann::json::parse("[2]") } },
        { "a body of another shape is still handed on", envelope(secret, R"("text")"), one, Opened { 0, "text" } },
        { "a null body", envelope(secret, "null"), one, Opened { 0, nullptr } },
        { "a bare body, as a frame posting directly sends it", R"(["t",{"body":"b"}])", two, Refusal::notFromPageScripts },
        { "another secret", envelope(otherSecret, "[]"), one, Refusal::notFromPageScripts },
        { "no view to send for", envelope(secret, "[]"), {}, Refusal::notFromPageScripts },
        { "a secret one character short", envelope(secret.substr(1), "[]"), one, Refusal::notFromPageScripts },
        { "the secret as a number", R"({"secret":1,"body":[]})", one, Refusal::notFromPageScripts },
        { "no body", R"({"secret":")" + secret + R"("})", one, Refusal::notFromPageScripts },
        { "an empty secret matches nothing", envelope("", "[]"), { "" }, Refusal::notFromPageScripts },
        { "not JSON", "{\"secret\":", one, Refusal::unreadable },
        { "one byte over 1 MiB", ofSize(KVPageMessage::maxSize + 1), one, Refusal::tooLarge },
        { "nested 100,000 deep", envelope(secret, nested(100000)), one, Refusal::unreadable },
        { "nested 300 deep", envelope(secret, nested(300)), one, Refusal::unreadable },
        { "brackets inside strings are text", envelope(secret, nlohmann::json(std::string(1000, '[')).dump()), one,
          Opened { 0, std::string(1000, '[') } },
        { "nested 200 deep", envelope(secret, nested(200)), one, Opened { 0, nlohmann::json::parse(nested(200)) } },
    };
    for (const auto& testCase : cases) {
        auto opened = KVPageMessage::open(testCase.text, testCase.secrets);
        // Both variants must hold the same alternative before their contents are read; otherwise
        // the std::get calls below would throw instead of reporting which case failed.
        ASSERT_EQ(opened.index(), testCase.expected.index()) << testCase.what;
        if (auto* refusal = std::get_if<Refusal>(&opened)) {
            EXPECT_EQ(*refusal, std::get<Refusal>(testCase.expected)) << testCase.what;
        } else {
            EXPECT_EQ(std::get<Opened>(opened).sender, std::get<Opened>(testCase.expected).sender) << testCase.what;
            EXPECT_EQ(std::get<Opened>(opened).body, std::get<Opened>(testCase.expected).body) << testCase.what;
        }
    }

    // Right at the limit a message still passes.
    EXPECT_TRUE(std::holds_alternative<Opened>(KVPageMessage::open(ofSize(KVPageMessage::maxSize), { secret })));
}

TEST(KVPageMessage, EverySecretIsNewAnd128BitsOfHex)
{
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string made = KVPageMessage::newSecret();
        // regex_match has to cover the whole string, so exactly 32 lower-case hex digits are
        // accepted. At 4 bits each that makes 128 bits.
        EXPECT_TRUE(std::regex_match(made, std::regex("[0-9a-f]{32}"))) << made;
        seen.insert(made);
    }
    // The set drops duplicates, so a single repeated secret would leave fewer than 100 entries.
    EXPECT_EQ(seen.size(), 100u);
}
