/*
 * Exercises KVNotificationCenter, which passes typed payloads from a poster to the observers of a
 * named broadcast. Compile-time checks show that payload and handler types must match the
 * broadcast. The run-time tests cover delivery order, the lifetime of observations, the delivering
 * thread and payload contents. An observer is reached only when both name and payload type agree,
 * and the last test covers the helper that detects a repeated name.
 */
#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVNotificationCenter.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

struct ReloadNote {
    std::string window;
    bool value = false;
};

// A requires-expression turns a call that does not compile into false instead of an error, which
// lets the assertions below test for rejection. This works only while the center rejects wrong
// types in its declarations; an error raised inside a function body would stop the build.
template<class Payload, class Given>
concept Postable = requires(KVNotificationCenter& center, const KVBroadcast<Payload>& broadcast, const Given& given) {
    center.post(broadcast, given);
};
template<class Payload>
concept PostableWithoutPayload = requires(KVNotificationCenter& center, const KVBroadcast<Payload>& broadcast) { center.post(broadcast); };
template<class Payload, class Handler>
concept Observable = requires(KVNotificationCenter& center, const KVBroadcast<Payload>& broadcast, Handler handler) {
    center.addObserver(broadcast, handler);
};

// A sender or an observer that takes another payload than the broadcast's must not compile.
static_assert(Postable<KVTitlebarVisibility, KVTitlebarVisibility>);
static_assert(!Postable<KVTitlebarVisibility, KVToolbarButtonVisibility>);
static_assert(!Postable<KVUserAgentName, std::string>);
// The bare value is refused even though a braced { true } is accepted by post further down: the
// braces build the payload struct, while a bool does not convert to it.
static_assert(!Postable<KVSettingSwitch, bool>);
static_assert(Observable<KVSettingSwitch, void (*)(const KVSettingSwitch&)>);
// Plain function pointers fix the parameter type exactly; a generic lambda would accept any
// payload and prove nothing.
static_assert(!Observable<KVSettingSwitch, void (*)(const KVSettingValue&)>);
static_assert(!Observable<KVOpenLinkInNewTab, void (*)(const KVWindowCommand&)>);
// Leaving the payload out, or ignoring it in the handler, is only for broadcasts that carry none.
static_assert(Observable<KVNoPayload, void (*)()>);
static_assert(!Observable<KVWindowCommand, void (*)()>);
static_assert(PostableWithoutPayload<KVNoPayload>);
static_assert(!PostableWithoutPayload<KVWindowCommand>);

} // namespace

TEST(KVNotificationCenter, DeliversByNameWithItsPayloadInObserverOrder)
{
    KVNotificationCenter center;
    constexpr KVBroadcast<ReloadNote> reload { "reload" };
    constexpr KVBroadcast<ReloadNote> stop { "stop" };
    std::vector<std::string> seen;
    // The returned observation has to be kept in a variable, since the registration ends when it
    // is destroyed.
    auto first = center.addObserver(reload, [&](const ReloadNote& note) {
        seen.push_back("first:" + note.window + ":" + std::to_string(note.value));
    });
    auto second = center.addObserver(reload, [&](const ReloadNote&) { seen.push_back("second"); });
    auto other = center.addObserver(stop, [&](const ReloadNote&) { seen.push_back("stop"); });

    center.post(reload, { "window 1", true });

    // The bool is printed through std::to_string as 1. The "stop" observer has the same payload
    // type and must stay silent, so the name alone separates the two.
    EXPECT_EQ(seen, (std::vector<std::string> { "first:window 1:1", "second" }));
}

TEST(KVNotificationCenter, AnObservationEndsWithItsOwner)
{
    KVNotificationCenter center;
    int calls = 0;
    {
        auto observation = center.addObserver(KVBroadcasts::showWindow, [&] { ++calls; });
        center.post(KVBroadcasts::showWindow);
        // Moving hands the registration over without ending or doubling it. One call comes before
        // the move and one after it; the post after the block finds no observer, which leaves 2.
        auto moved = std::move(observation);
        center.post(KVBroadcasts::showWindow);
    }
    center.post(KVBroadcasts::showWindow);
    EXPECT_EQ(calls, 2);
}

TEST(KVNotificationCenter, AnObserverRemovedDuringDeliveryIsNotCalledAfterwards)
{
    KVNotificationCenter center;
    // Declared before the first handler because that lambda captures it by reference; it is filled
    // in only after the first observer is registered.
    KVNotificationCenter::Observation second;
    int secondCalls = 0;
    // Observers run in the order they were added, so this one ends the second registration while
    // the same post is still under way. Delivery must notice that before reaching the second
    // handler.
    auto first = center.addObserver(KVBroadcasts::blockAds, [&](const KVSettingSwitch&) { second.reset(); });
    second = center.addObserver(KVBroadcasts::blockAds, [&](const KVSettingSwitch&) { ++secondCalls; });

    center.post(KVBroadcasts::blockAds, { true });
    EXPECT_EQ(secondCalls, 0);
}

TEST(KVNotificationCenter, DeliversOnThePostingThread)
{
    KVNotificationCenter center;
    constexpr KVBroadcast<KVNoPayload> downloadDone { "downloadDone" };
    std::thread::id deliveredOn;
    auto observation = center.addObserver(downloadDone, [&] { deliveredOn = std::this_thread::get_id(); });
    std::thread::id poster;
    std::thread thread([&] {
        poster = std::this_thread::get_id();
        center.post(downloadDone);
    });
    // Joining first makes both ids, written on the other thread, readable here without a race. Had
    // the handler not run by then, deliveredOn would still be the default id and differ from
    // poster.
    thread.join();
    EXPECT_EQ(deliveredOn, poster);
}

TEST(KVNotificationCenter, HandsEveryFieldOfThePayloadToTheObserver)
{
    KVNotificationCenter center;
    std::vector<KVOpenLinkInNewTab> received;
    auto observation = center.addObserver(KVBroadcasts::openLinkInNewTab, [&](const KVOpenLinkInNewTab& link) { received.push_back(link); });
    // Only the window's address travels; this test has no toolkit to make a real one.
    auto* window = reinterpret_cast<GtkWindow*>(&received);

    center.post(KVBroadcasts::openLinkInNewTab, { "https://example.com/a", true, 4L, window });
    // An empty payload must arrive with its defaults, not with values left from the post before
    // it.
    center.post(KVBroadcasts::openLinkInNewTab, {});

    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].url, "https://example.com/a");
    EXPECT_TRUE(received[0].html);
    EXPECT_EQ(received[0].contextualMenuAction, 4L);
    EXPECT_EQ(received[0].window, window);
    EXPECT_EQ(received[1].url, std::nullopt);
    EXPECT_FALSE(received[1].html);
    EXPECT_EQ(received[1].contextualMenuAction, std::nullopt);
    EXPECT_EQ(received[1].window, nullptr);
}

// Declared outside the one list, a name can be given a second payload type; its observers must
// never be handed the other type.
TEST(KVNotificationCenter, AnObserverOfAnotherPayloadUnderTheSameNameIsNotCalled)
{
    KVNotificationCenter center;
    // Shares its name with the declared broadcast but carries a long, so each post below must
    // reach just the observer of its own type.
    constexpr KVBroadcast<long> enableJavaScriptAsNumber { "enableJavaScript" };
    std::vector<bool> switches;
    int numbers = 0;
    auto declared = center.addObserver(KVBroadcasts::enableJavaScript, [&](const KVSettingSwitch& change) { switches.push_back(change.on); });
    auto stray = center.addObserver(enableJavaScriptAsNumber, [&](const long&) { ++numbers; });

    center.post(KVBroadcasts::enableJavaScript, { true });
    center.post(enableJavaScriptAsNumber, 0L);

    EXPECT_EQ(switches, std::vector<bool> { true });
    EXPECT_EQ(numbers, 1);
}

TEST(KVNotificationCenter, TwoBroadcastsUnderOneNameAreRefusedWhateverTheirPayloads)
{
    constexpr KVBroadcast<KVSettingSwitch> blockAds { "blockAds" };
    constexpr KVBroadcast<KVSettingValue> blockAdsAgain { "blockAds" };
    constexpr KVBroadcast<KVSettingSwitch> blockAdsSameType { "blockAds" };
    constexpr KVBroadcast<KVNoPayload> showWindow { "showWindow" };
    constexpr KVBroadcast<KVNoPayload> showBookmark { "showBookmark" };

    EXPECT_FALSE(kvBroadcastNamesAreDistinct(blockAds, blockAdsAgain));
    EXPECT_FALSE(kvBroadcastNamesAreDistinct(blockAds, blockAdsSameType));
    // The two equal names are not neighbours here, so comparing only adjacent entries would miss
    // them.
    EXPECT_FALSE(kvBroadcastNamesAreDistinct(showWindow, blockAds, showBookmark, blockAdsAgain));
    EXPECT_TRUE(kvBroadcastNamesAreDistinct(showWindow, blockAds, showBookmark));
    EXPECT_TRUE(kvBroadcastNamesAreDistinct(KVBroadcasts::reload, KVBroadcasts::stop, KVBroadcasts::zoomIn));
}
