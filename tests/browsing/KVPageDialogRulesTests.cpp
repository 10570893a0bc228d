/*
 * Checks the rules for a page's script dialogs, its camera, microphone and screen requests, and
 * its sign-in prompts by calling the logic classes directly, with no window, server or main loop.
 * The tests walk tables of cases. The dialog and permission rules depend on what happened earlier,
 * so each of their cases builds a new object, replays a short history into it and compares the
 * answers. The permission question and the sign-in rules are called on the class itself and depend
 * on their arguments alone.
 */
#include "logic/browsing/KVMediaPermissions.h"
#include "logic/browsing/KVScriptDialogLoop.h"
#include "logic/browsing/KVSignInPrompt.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(KVScriptDialogLoop, FromTheSecondDialogOfALoadThePageCanBeStoppedUntilItNavigates)
{
    using Action = KVScriptDialogLoop::Action;
    // 'd' a dialog the page asks for, 's' the user ticks "stop" in the dialog just shown,
    // 'n' the page navigates.
    struct Case {
        const char* what;
        std::string steps;
        // Holds one action for each 'd' in the steps; 's' and 'n' add none. "ddsdd" is five steps
        // but expects four actions.
        std::vector<Action> expected;
    };
    // In "ddsdnd" the first dialog is plain, the second offers to stop, 's' accepts, the third is
    // answered at once, and 'n' clears both the stop and the count, so the last is plain again.
    const Case cases[] = {
        { "a single dialog is shown plainly", "d", { Action::Ask } },
        { "the second and later offer to stop", "ddd", { Action::Ask, Action::AskOfferingToStop, Action::AskOfferingToStop } },
        { "once stopped, the rest are answered at once", "ddsdd", { Action::Ask, Action::AskOfferingToStop, Action::AnswerAtOnce, Action::AnswerAtOnce } },
        { "a navigation shows dialogs again", "ddsdnd", { Action::Ask, Action::AskOfferingToStop, Action::AnswerAtOnce, Action::Ask } },
        { "a navigation counts afresh", "ddndd", { Action::Ask, Action::AskOfferingToStop, Action::Ask, Action::AskOfferingToStop } },
        { "dialogs answered at once do not count towards the next load", "ddsdddnd",
          { Action::Ask, Action::AskOfferingToStop, Action::AnswerAtOnce, Action::AnswerAtOnce, Action::AnswerAtOnce, Action::Ask } },
    };
    for (const auto& testCase : cases) {
        KVScriptDialogLoop loop;
        std::vector<Action> actions;
        for (char step : testCase.steps) {
            // Any letter other than 'd' and 's' falls through to a navigation, so a new kind of
            // step needs its own branch before the else.
            if (step == 'd')
                actions.push_back(loop.dialogRequested());
            else if (step == 's')
                loop.stopRequested();
            else
                loop.pageNavigated();
        }
        EXPECT_EQ(actions, testCase.expected) << testCase.what;
    }
}

TEST(KVMediaPermissions, AnswersAreKeptPerHostAndDeviceAndARefusalWins)
{
    using Devices = KVMediaPermissions::Devices;
    // The values are positional: camera, microphone, screen.
    const Devices camera { true, false, false };
    const Devices microphone { false, true, false };
    const Devices both { true, true, false };
    const Devices screen { false, false, true };
    struct Remembered {
        const char* host;
        Devices devices;
        bool allowed;
    };
    struct Case {
        const char* what;
        // Replayed in order, which matters when two answers cover the same host and device.
        std::vector<Remembered> remembered;
        const char* host;
        Devices asked;
        // nullopt means the user still has to be asked, while false is a remembered refusal; the
        // comparison below keeps the two apart.
        std::optional<bool> expected;
    };
    // A pair is allowed only when both devices are known to be allowed: camera allowed alone gives
    // nullopt for both. One refusal is enough to refuse, even if the other device is unknown.
    // Asking for no device gives nullopt, not the true that an "all allowed" check over nothing
    // would give.
    const Case cases[] = {
        { "nothing asked yet", {}, "meet.example", both, std::nullopt },
        { "an allowed pair is allowed again", { { "meet.example", both, true } }, "meet.example", both, true },
        { "and each of its devices alone", { { "meet.example", both, true } }, "meet.example", microphone, true },
        { "another host is asked", { { "meet.example", both, true } }, "other.example", both, std::nullopt },
        { "the screen was never asked", { { "meet.example", both, true } }, "meet.example", screen, std::nullopt },
        { "one device known, the other not", { { "meet.example", camera, true } }, "meet.example", both, std::nullopt },
        { "a refused device refuses the pair", { { "meet.example", microphone, false } }, "meet.example", both, false },
        { "a later answer replaces the earlier", { { "meet.example", camera, false }, { "meet.example", camera, true } }, "meet.example", camera, true },
        { "no device is never known", { { "meet.example", both, true } }, "meet.example", Devices {}, std::nullopt },
    };
    for (const auto& testCase : cases) {
        KVMediaPermissions permissions;
        for (const auto& answer : testCase.remembered)
            permissions.remember(answer.host, answer.devices, answer.allowed);
        EXPECT_EQ(permissions.knownAnswer(testCase.host, testCase.asked), testCase.expected) << testCase.what;
    }
}

TEST(KVMediaPermissions, TheQuestionNamesTheHostAndWhatIsAsked)
{
    struct Case {
        KVMediaPermissions::Devices devices;
        const char* expected;
    };
    // The screen comes first in the sentence although it is the last field, and no devices give an
    // empty text. The curly quotes are part of the expected text.
    const Case cases[] = {
        { { true, true, false }, "Allow \u201cmeet.example\u201d to use your camera and microphone?" },
        { { true, false, false }, "Allow \u201cmeet.example\u201d to use your camera?" },
        { { false, true, false }, "Allow \u201cmeet.example\u201d to use your microphone?" },
        { { false, false, true }, "Allow \u201cmeet.example\u201d to share your screen?" },
        { { false, true, true }, "Allow \u201cmeet.example\u201d to share your screen and use your microphone?" },
        { { false, false, false }, "" },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(KVMediaPermissions::question("meet.example", testCase.devices), testCase.expected);
}

TEST(KVSignInPrompt, OnlyBasicSignInAsksTheUser)
{
    using Scheme = KVSignInPrompt::Scheme;
    const std::pair<Scheme, bool> cases[] = {
        { Scheme::Basic, true },        { Scheme::Digest, false },           { Scheme::Negotiate, false },
        { Scheme::Ntlm, false },        { Scheme::HtmlForm, false },         { Scheme::ClientCertificate, false },
        { Scheme::ClientCertificatePin, false }, { Scheme::ServerTrust, false }, { Scheme::Other, false },
    };
    // A scoped enum has no stream output of its own, so the cast prints its number to identify the
    // failing scheme.
    for (const auto& [scheme, asks] : cases)
        EXPECT_EQ(KVSignInPrompt::asksForCredentials(scheme), asks) << static_cast<int>(scheme);
    EXPECT_EQ(KVSignInPrompt::informativeText("intranet.example"), "To view this page, you must login to this area on intranet.example");
}
