/*
 * Checks which ids KVUniqueID::problemWith accepts as the name of a single folder, where an empty
 * answer means usable and other text gives the reason for refusal.
 */
#include "logic/stores/KVUniqueID.h"

#include <gtest/gtest.h>

TEST(KVUniqueID, AcceptsOnlyIdsThatNameOneFolderInsideTarvo)
{
    struct Case {
        const char* what;
        // A std::string, so that an id can contain a NUL. That case passes its length of 9, as
        // without it the text would end after "mail", which is usable.
        std::string id;
        bool usable;
    };
    // The length limit is tried on both sides: longestID bytes pass, one more is refused.
    const Case cases[] = {
        { "a random id of the creation tool", "0b6f3c2e-8a41-4d6f-9c3e-2f1a7b5d9e01", true },
        { "letters and punctuation", "team-mail_2.0", true },
        { "blanks and other UTF-8 text", "Mail caf\xc3\xa9 \xe2\x9c\x89", true },
        { "dots inside a name", "a..b", true },
        { "a leading dot", ".mail", true },
        { "the longest name a folder can have", std::string(KVUniqueID::longestID, 'x'), true },
        { "empty", "", false },
        { "the folder itself", ".", false },
        { "the parent folder", "..", false },
        { "a parent step in front", "../escape", false },
        { "a slash inside", "mail/work", false },
        { "a slash at the end", "mail/", false },
        { "an absolute path", "/etc", false },
        { "a NUL inside", std::string("mail\0../x", 9), false },
        { "a line feed", "mail\n", false },
        { "a tab", "mail\twork", false },
        { "an escape character", "mail\x1b[2J", false },
        { "DEL", "mail\x7f", false },
        { "not UTF-8", "caf\xe9", false },
        { "too long for a folder name", std::string(KVUniqueID::longestID + 1, 'x'), false },
    };
    for (const auto& [what, id, usable] : cases) {
        std::string problem = KVUniqueID::problemWith(id);
        EXPECT_EQ(problem.empty(), usable) << what << ": " << problem;
        // The reason is printed on a terminal; the id itself never is.
        if (!usable && id.size() > 2) {
            EXPECT_EQ(problem.find(id), std::string::npos) << what;
        }
    }
}
