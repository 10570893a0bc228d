/*
 * Checks the two readers that turn the JSON body of a page message into typed values:
 * KVWebNotification for notifications and KVAutoFillMessage for events from login fields. Both
 * take a JSON array whose first element is a string, and both return an empty result when the
 * shape is wrong, so a malformed message yields nothing instead of a half-filled object. The
 * tables pair bodies with the expected fields, and separate lists hold the bodies that must be
 * refused.
 */
#include "logic/page/KVAutoFillMessage.h"
#include "logic/page/KVWebNotification.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

TEST(KVWebNotification, TakesTitleTextAndHostFromAWellFormedMessage)
{
    struct Case {
        const char* body;
        const char* url;
        const char* title;
        const char* message;
        const char* host;
    };
    const Case cases[] = {
        { R"(["t", {"body": "b"}])", "http://127.0.0.1:8080/page", "t", "b", "127.0.0.1" },
        { R"(["only a title"])", "https://mail.example.com/inbox", "only a title", "", "mail.example.com" },
        { R"(["t", null])", "https://example.com", "t", "", "example.com" },
        { R"(["t", {"body": null, "tag": 5, "actions": [1]}])", "https://example.com", "t", "", "example.com" },
        { R"(["t", {"body": "b"}, "extra"])", "about:blank", "t", "b", "" },
    };
    for (const auto& row : cases) {
        auto notification = KVWebNotification::fromMessageBody(nlohmann::json::parse(row.body), row.url);
        ASSERT_TRUE(notification) << row.body;
        EXPECT_EQ(notification->title, row.title) << row.body;
        EXPECT_EQ(notification->message, row.message) << row.body;
        EXPECT_EQ(notification->subTitle, row.host) << row.body;
    }

    auto notification = KVWebNotification::fromMessageBody(nlohmann::json::parse(R"(["t", {"body": "b"}])"), "https://example.com/");
    ASSERT_TRUE(notification);
    EXPECT_EQ(notification->bodyText(), "example.com\nb");
    // With the host cleared, the text must start directly with the message: the line break belongs
    // to the host line and goes away with it.
    notification->subTitle.clear();
    EXPECT_EQ(notification->bodyText(), "b");
}

// An icon that cannot be used must not cost the user the notification, so each case still expects
// one with its message intact. Only absolute http and https addresses with a host are kept, in any
// letter case and without being rewritten. Relative paths are dropped here, so they have to be
// resolved before the message reaches this reader.
TEST(KVWebNotification, KeepsOnlyAnIconAddressThatCanBeFetchedAndShowsTheNotificationEitherWay)
{
    // The prefix comes on top of a path that already has the maximum length, so the address is
    // well formed and fails only for being too long.
    const std::string longAddress = "https://example.com/" + std::string(KVWebNotification::maximumIconUrlLength, 'a');
    // The icon is held as JSON and not as a string, so that null, a number and an array can be
    // tried as well.
    const std::pair<nlohmann::json, std::string> cases[] = {
        { "https://cdn.example.com/icon.png", "https://cdn.example.com/icon.png" },
        { "HTTP://127.0.0.1:8080/i.png?size=64", "HTTP://127.0.0.1:8080/i.png?size=64" },
        { nullptr, "" },
        { "", "" },
        { "icon.png", "" },
        { "/icon.png", "" },
        { "data:image/png;base64,AAAA", "" },
        { "file:///etc/passwd", "" },
        { "javascript:alert(1)", "" },
        { "https://", "" },
        { 5, "" },
        { nlohmann::json::array({ "https://example.com/i.png" }), "" },
        { longAddress, "" },
    };
    for (const auto& [icon, expected] : cases) {
        nlohmann::json body = nlohmann::json::array({ "t", { { "body", "b" }, { "icon", icon } } });
        auto notification = KVWebNotification::fromMessageBody(body, "https://example.com/");
        ASSERT_TRUE(notification) << icon.dump();
        EXPECT_EQ(notification->iconUrl, expected) << icon.dump();
        EXPECT_EQ(notification->message, "b") << icon.dump();
    }
}

TEST(KVWebNotification, RefusesBodiesOfAnyOtherShape)
{
    // Wrong types are refused at every level: the outer value, the title, the options and the text
    // within them. A null title is refused too, unlike null options or a null text, which count as
    // absent.
    const char* bodies[] = { R"("a string")", R"({"title": "t"})", "[]", "[5]", R"([null, {}])", R"(["t", "options"])",
                             R"(["t", 5])", R"(["t", {"body": 5}])", R"(["t", {"body": ["b"]}])", "null" };
    for (const char* body : bodies)
        EXPECT_FALSE(KVWebNotification::fromMessageBody(nlohmann::json::parse(body), "https://example.com")) << body;
}

// The same message is read 50 times, so the identifier cannot be derived from the content: equal
// notifications must still be told apart.
TEST(KVWebNotification, EveryNotificationGetsANewUpperCaseUuid)
{
    const std::regex uuid("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto notification = KVWebNotification::fromMessageBody(nlohmann::json::parse(R"(["same", {"body": "same"}])"), "https://a.b");
        ASSERT_TRUE(notification);
        EXPECT_TRUE(std::regex_match(notification->identifier, uuid)) << notification->identifier;
        seen.insert(notification->identifier);
    }
    EXPECT_EQ(seen.size(), 50u);
}

// Each event has its own argument list. The change events carry a text and then a position, the
// focus events only a position, and the remaining ones no position at all, which must show as
// nullopt and not as 0, 0. The password change at 0, 0 makes sure that the origin still counts as
// a position.
TEST(KVAutoFillMessage, ReadsEveryEventOfTheContract)
{
    using Event = KVAutoFillMessage::Event;
    using Position = KVAutoFillMessage::Position;
    struct Case {
        const char* body;
        Event event;
        std::optional<Position> position;
    };
    const Case cases[] = {
        { R"(["onLoginFound", {"username": "ann", "password": "pw"}])", Event::onLoginFound, std::nullopt },
        { R"(["onUsernameChange", "ann", {"left": 10, "top": 20.5}])", Event::onUsernameChange, Position { 10, 20.5 } },
        { R"(["onPasswordChange", "pw", {"left": 0, "top": 0}])", Event::onPasswordChange, Position { 0, 0 } },
        { R"(["onUsernameFocused", {"left": 1, "top": 2}])", Event::onUsernameFocused, Position { 1, 2 } },
        { R"(["onPasswordFocused", {"left": 3, "top": 4}])", Event::onPasswordFocused, Position { 3, 4 } },
        { R"(["onUsernameBlurred"])", Event::onUsernameBlurred, std::nullopt },
        { R"(["onPasswordBlurred"])", Event::onPasswordBlurred, std::nullopt },
        { R"(["onKeyUp", 27])", Event::onKeyUp, std::nullopt },
    };
    for (const auto& row : cases) {
        auto message = KVAutoFillMessage::fromMessageBody(nlohmann::json::parse(row.body));
        ASSERT_TRUE(message) << row.body;
        EXPECT_EQ(message->event, row.event) << row.body;
        EXPECT_EQ(message->position, row.position) << row.body;
    }

    // The table compares only event and position, so the texts, the scaling and the key codes are
    // checked separately from here on.
    auto found = KVAutoFillMessage::fromMessageBody(nlohmann::json::parse(R"(["onLoginFound", {"username": "ann", "password": "pw"}])"));
    EXPECT_EQ(found->username, "ann");
    EXPECT_EQ(found->password, "pw");
    auto changed = KVAutoFillMessage::fromMessageBody(nlohmann::json::parse(R"(["onUsernameChange", "an", {"left": 10, "top": 20}])"));
    EXPECT_EQ(changed->text, "an");
    // Scaling multiplies both coordinates in place: 10 and 20 at a factor of 1.5 become 15 and 30.
    changed->scalePosition(1.5);
    EXPECT_EQ(changed->position, (Position { 15, 30 }));
    EXPECT_EQ(KVAutoFillMessage::fromMessageBody(nlohmann::json::parse(R"(["onKeyUp", -1])"))->keyCode, -1);
    EXPECT_EQ(KVAutoFillMessage::fromMessageBody(nlohmann::json::parse(R"(["onKeyUp", 65])"))->keyCode, 65)
        << "codes outside the four are the receiver's to ignore";
}

// Arguments are neither converted nor filled in. A number written as a string, such as "13" or a
// left of "1", is refused, and so is a key code with a fraction, a login without its password or a
// position without its top.
TEST(KVAutoFillMessage, RefusesBodiesThatBreakTheContract)
{
    const char* bodies[] = {
        R"("onUsernameBlurred")",
        R"({"event": "onKeyUp"})",
        "[]",
        "[13]",
        R"(["onSomethingElse"])",
        R"(["onLoginFound"])",
        R"(["onLoginFound", {"username": "ann"}])",
        R"(["onLoginFound", {"username": 1, "password": "pw"}])",
        R"(["onLoginFound", ["ann", "pw"]])",
        R"(["onUsernameChange", "ann"])",
        R"(["onUsernameChange", 5, {"left": 1, "top": 2}])",
        R"(["onPasswordChange", "pw", {"left": "1", "top": 2}])",
        R"(["onPasswordFocused", {"left": 1}])",
        R"(["onUsernameFocused", [1, 2]])",
        R"(["onKeyUp"])",
        R"(["onKeyUp", "13"])",
        R"(["onKeyUp", 1.5])",
    };
    for (const char* body : bodies)
        EXPECT_FALSE(KVAutoFillMessage::fromMessageBody(nlohmann::json::parse(body))) << body;
}
