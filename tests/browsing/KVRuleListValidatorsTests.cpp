/*
 * Checks how the ETag and Last-Modified values kept for a rule list are read from text, written
 * back and turned into request headers. fromFileText drops values unfit for a header, and
 * conditionalHeaders uses what remains to ask for the list only if it has changed.
 */
#include "logic/browsing/KVRuleListValidators.h"

#include <gtest/gtest.h>

TEST(KVRuleListValidators, ReadsWhatItWritesAndDropsWhatCannotBeSentBack)
{
    struct Case {
        const char* what;
        const char* fileText;
        const char* entityTag;
        const char* lastModified;
    };
    // A bad value costs only its own field: the tag with the control character is dropped while
    // the line after it stays. That line's value is ok, so it is not required to be a date.
    const Case cases[] = {
        { "both", "ETag: \"v42\"\nLast-Modified: Wed, 16 Dec 2026 10:00:00 GMT\n", "\"v42\"", "Wed, 16 Dec 2026 10:00:00 GMT" },
        { "a weak tag only", "ETag: W/\"abc\"\n", "W/\"abc\"", "" },
        { "a date only, no final newline", "Last-Modified: Wed, 16 Dec 2026 10:00:00 GMT", "", "Wed, 16 Dec 2026 10:00:00 GMT" },
        { "blanks and carriage returns around", "  ETag :  \"a\"  \r\n", "\"a\"", "" },
        { "unknown names and lines without a colon", "Server: x\ngarbage\nETag: \"b\"\n", "\"b\"", "" },
        { "a control character in the value", "ETag: \"a\x01\"\nLast-Modified: ok\n", "", "ok" },
        { "an overlong value", nullptr, "", "" },
        { "empty", "", "", "" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // The null entry marks the overlong row, whose value of 5000 characters is built here.
        std::string text = row.fileText ? row.fileText : "ETag: " + std::string(5000, 'x') + "\n";
        auto validators = KVRuleListValidators::fromFileText(text);
        EXPECT_EQ(validators.entityTag(), row.entityTag);
        EXPECT_EQ(validators.lastModified(), row.lastModified);
        // The round trip compares the parsed values and not the text, since the input may hold
        // blanks and unknown lines.
        auto again = KVRuleListValidators::fromFileText(validators.fileText());
        EXPECT_EQ(again.entityTag(), validators.entityTag());
        EXPECT_EQ(again.lastModified(), validators.lastModified());
    }
}

TEST(KVRuleListValidators, AsksConditionallyOnlyWhenACopyIsOnDisk)
{
    using Headers = KVRuleListValidators::Headers;
    struct Case {
        const char* what;
        KVRuleListValidators validators;
        bool copyExists;
        Headers headers;
    };
    // Without a copy no condition may be sent: a 304 answer has no body, so there would be no list
    // to use. The last row builds the object directly, not from file text, so the line break has
    // to be caught here as well.
    const Case cases[] = {
        { "both validators", { "\"v1\"", "Tue, 15 Dec 2026 08:00:00 GMT" }, true,
          { { "If-None-Match", "\"v1\"" }, { "If-Modified-Since", "Tue, 15 Dec 2026 08:00:00 GMT" } } },
        { "a tag only", { "\"v1\"", "" }, true, { { "If-None-Match", "\"v1\"" } } },
        { "a date only", { "", "Tue, 15 Dec 2026 08:00:00 GMT" }, true, { { "If-Modified-Since", "Tue, 15 Dec 2026 08:00:00 GMT" } } },
        { "the copy is gone", { "\"v1\"", "Tue, 15 Dec 2026 08:00:00 GMT" }, false, {} },
        { "no validators", {}, true, {} },
        { "a value with a line break never becomes a header", { "\"v1\"\r\nX-Injected: 1", "" }, true, {} },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.validators.conditionalHeaders(row.copyExists), row.headers);
    }
}
