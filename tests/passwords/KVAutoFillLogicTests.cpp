/*
 * Checks the logic behind offering to save a login, the menu of saved user names, and texts
 * written as script string literals. The tests build the values and objects they need themselves,
 * and the two helpers turn user names into credentials and back to keep the menu tables short. The
 * highlight test takes a single menu through a sequence in which each step starts from the state
 * the last one left.
 */
#include "logic/page/KVScriptString.h"
#include "logic/passwords/KVAutoFillMenuModel.h"
#include "logic/passwords/KVLoginData.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

std::vector<KVCredentials> saved(const std::vector<std::string>& names)
{
    std::vector<KVCredentials> credentials;
    for (const auto& name : names)
        credentials.emplace_back(name, "pw-" + name, "https://mail.example.com/login");
    return credentials;
}

// Keeps the order of the credentials, so a comparison also fixes the order in which the menu
// offers them.
std::vector<std::string> names(const std::vector<KVCredentials>& credentials)
{
    std::vector<std::string> result;
    for (const auto& item : credentials)
        result.push_back(item.username());
    return result;
}

} // namespace

TEST(KVLoginData, OffersOnlyAfterAChangeAndWithBothTextsPresent)
{
    struct Row {
        const char* name;
        std::function<void(KVLoginData&)> act;
        bool offer;
    };
    // An offer needs a reported change or fill, and neither text empty. The event counts rather
    // than a difference in text, so retyping "ann" over "ann" is enough, and a password that went
    // "old", "x", "old" still gives an offer.
    const std::vector<Row> rows {
        { "found filled, untouched", [](KVLoginData&) {}, false },
        { "typed a new password", [](KVLoginData& form) { form.passwordDidChange("new"); }, true },
        { "retyped the same user name", [](KVLoginData& form) { form.usernameDidChange("ann"); }, true },
        { "filled from a saved credential", [](KVLoginData& form) { form.didAutoFill("bob", "pw"); }, true },
        { "cleared the password", [](KVLoginData& form) { form.passwordDidChange(""); }, false },
        { "cleared the user name", [](KVLoginData& form) { form.usernameDidChange(""); }, false },
        { "password back to its initial text", [](KVLoginData& form) { form.passwordDidChange("x"); form.passwordDidChange("old"); }, true },
    };
    for (const auto& row : rows) {
        KVLoginData form("ann", "old", "mail.example.com", "https://mail.example.com/login");
        row.act(form);
        EXPECT_EQ(form.canOfferToSave(), row.offer) << row.name;
        EXPECT_EQ(form.initialUsername, "ann") << row.name;
        EXPECT_EQ(form.initialPassword, "old") << row.name;
    }

    // A form found empty is offered once the user has typed both.
    KVLoginData empty("", "", "h", "https://h/");
    empty.usernameDidChange("carol");
    EXPECT_FALSE(empty.canOfferToSave());
    empty.passwordDidChange("pw");
    EXPECT_TRUE(empty.canOfferToSave());
    EXPECT_EQ(empty.username, "carol");
    EXPECT_EQ(empty.password, "pw");
}

TEST(KVAutoFillMenuModel, OffersTheSavedNamesThatFitWhatWasTyped)
{
    const auto all = saved({ "alice", "bob", "albert", "al" });
    struct Row {
        const char* typed;
        KVAutoFillFieldType field;
        std::vector<std::string> expected;
    };
    // Matching is by prefix and minds case: "al" finds "alice" and "albert", while "Al" finds
    // nothing. In the user name field a name equal to the typed text is left out, so "alice" gives
    // an empty menu; in the password field it stays.
    const std::vector<Row> rows {
        { "", KVAutoFillFieldType::username, { "alice", "bob", "albert", "al" } },
        { "al", KVAutoFillFieldType::username, { "alice", "albert" } },
        { "al", KVAutoFillFieldType::password, { "alice", "albert", "al" } },
        { "alice", KVAutoFillFieldType::username, {} },
        { "alice", KVAutoFillFieldType::password, { "alice" } },
        { "Al", KVAutoFillFieldType::username, {} },
        { "zed", KVAutoFillFieldType::password, {} },
    };
    for (const auto& row : rows)
        EXPECT_EQ(names(KVAutoFillMenuModel::itemsForField(all, row.typed, row.field)), row.expected)
            << "typed \"" << row.typed << "\" in field " << static_cast<int>(row.field);
}

TEST(KVAutoFillMenuModel, MovesTheHighlightWithinTheRowsAndDropsItForNewItems)
{
    KVAutoFillMenuModel menu;
    menu.selectDown();
    EXPECT_EQ(menu.highlightedRow(), std::nullopt) << "no rows, nothing to highlight";

    menu.setItems(saved({ "alice", "albert" }));
    EXPECT_EQ(menu.highlightedItem(), nullptr);
    menu.selectDown();
    EXPECT_EQ(menu.highlightedRow(), 0u);
    // Two steps from row 0 with two rows: the first reaches row 1, the second is held there
    // instead of wrapping to the top.
    menu.selectDown();
    menu.selectDown();
    EXPECT_EQ(menu.highlightedRow(), 1u) << "stays on the last row";
    EXPECT_EQ(menu.highlightedItem()->username(), "albert");
    menu.selectUp();
    menu.selectUp();
    EXPECT_EQ(menu.highlightedRow(), std::nullopt) << "up from the first row leaves no highlight";
    menu.selectUp();
    EXPECT_EQ(menu.highlightedRow(), std::nullopt);

    menu.highlightRow(1);
    menu.highlightRow(7);
    EXPECT_EQ(menu.highlightedRow(), 1u) << "a row that does not exist is not highlighted";
    menu.setItems(saved({ "bob" }));
    EXPECT_EQ(menu.highlightedRow(), std::nullopt);
}

TEST(KVAutoFillMenuModel, SizesTheMenuForItsRows)
{
    struct Row {
        std::vector<double> widths;
        KVAutoFillMenuModel::Size expected;
    };
    // Height is 44 for each row plus 8, so 3 rows give 140 and 10 give 448; 11 would need 492 and
    // are held at 480. Width is the widest row plus 8, rounded up, so 250.2 becomes 258.2 and then
    // 259, with 188 as the least.
    const std::vector<Row> rows {
        { { 40 }, { 188, 52 } },
        { { 40, 250.2, 90 }, { 259, 140 } },
        { std::vector<double>(10, 10), { 188, 448 } },
        { std::vector<double>(11, 10), { 188, 480 } },
        { std::vector<double>(20, 10), { 188, 480 } },
    };
    for (const auto& row : rows)
        EXPECT_EQ(KVAutoFillMenuModel::sizeFor(row.widths), row.expected) << row.widths.size() << " rows";
}

TEST(KVScriptString, KeepsEveryTextALiteralThatReadsBackUnchanged)
{
    // The NUL sample needs its explicit length of 10, because a string built from the bare literal
    // would stop after "nul".
    const std::vector<std::string> texts {
        "",
        "alice",
        "a\"b'c\\d",
        "</script><script>alert(1)</script>",
        "<!-- x -->",
        "line\nbreak\rand\ttab",
        "\x01\x1f\x7f",
        std::string("nul\0inside", 10),
        "\xE2\x80\xA8 and \xE2\x80\xA9",
        "\xC3\xA9t\xC3\xA9 \xF0\x9F\x94\x91",
        "\"); window.pwned = 1; (\"",
        "`${document.cookie}`",
    };
    for (const auto& text : texts) {
        const std::string literal = KVScriptString::literal(text);
        // Nothing that could end the literal, a script element or a line survives unescaped.
        EXPECT_EQ(literal.front(), '"');
        EXPECT_EQ(literal.back(), '"');
        const std::string inner = literal.substr(1, literal.size() - 2);
        for (char forbidden : { '<', '>', '\n', '\r', '\'', '\0' })
            EXPECT_EQ(inner.find(forbidden), std::string::npos) << literal;
        // A backslash takes the next character with it, so \" passes. In \\" the two backslashes
        // form a pair, and the quote after them is seen as bare.
        for (size_t i = 0; i < inner.size(); ++i) {
            if (inner[i] == '\\')
                ++i;
            else
                EXPECT_NE(inner[i], '"') << "an unescaped quote in " << literal;
        }
        // Older JavaScript ends a line at U+2028 even inside a string literal. JSON allows it raw,
        // so the parse below would not notice it.
        EXPECT_EQ(inner.find("\xE2\x80\xA8"), std::string::npos) << literal;
        // A script parser reads the same text back (a JSON reader follows the same string rules).
        EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), text) << literal;
    }
    // The byte FF cannot occur in UTF-8, so this text cannot come back unchanged and stands
    // outside the table. U+FFFD, the bytes EF BF BD, takes its place.
    EXPECT_EQ(nlohmann::json::parse(KVScriptString::literal("bad \xFF byte")).get<std::string>(), "bad \xEF\xBF\xBD byte");
}
