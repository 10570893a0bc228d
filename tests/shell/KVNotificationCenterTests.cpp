#include "logic/base/KVNotificationCenter.h"

#include <gtest/gtest.h>
#include <thread>

TEST(KVNotificationCenter, DeliversByNameWithObjectAndInfoInObserverOrder)
{
    KVNotificationCenter center;
    std::vector<std::string> seen;
    auto first = center.addObserver("reload", [&](const KVNotification& note) {
        seen.push_back("first:" + *note.objectAs<std::string>() + ":" + std::to_string(*note.infoAs<bool>("value")));
    });
    auto second = center.addObserver("reload", [&](const KVNotification&) { seen.push_back("second"); });
    auto other = center.addObserver("stop", [&](const KVNotification&) { seen.push_back("stop"); });

    center.post("reload", std::string("window 1"), { { "value", true } });

    EXPECT_EQ(seen, (std::vector<std::string> { "first:window 1:1", "second" }));
}

TEST(KVNotificationCenter, AnObservationEndsWithItsOwner)
{
    KVNotificationCenter center;
    int calls = 0;
    {
        auto observation = center.addObserver("showWindow", [&](const KVNotification&) { ++calls; });
        center.post("showWindow");
        auto moved = std::move(observation);
        center.post("showWindow");
    }
    center.post("showWindow");
    EXPECT_EQ(calls, 2);
}

TEST(KVNotificationCenter, AnObserverRemovedDuringDeliveryIsNotCalledAfterwards)
{
    KVNotificationCenter center;
    KVNotificationCenter::Observation second;
    int secondCalls = 0;
    auto first = center.addObserver("blockAds", [&](const KVNotification&) { second.reset(); });
    second = center.addObserver("blockAds", [&](const KVNotification&) { ++secondCalls; });

    center.post("blockAds");
    EXPECT_EQ(secondCalls, 0);
}

TEST(KVNotificationCenter, DeliversOnThePostingThread)
{
    KVNotificationCenter center;
    std::thread::id deliveredOn;
    auto observation = center.addObserver("downloadDone", [&](const KVNotification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread::id poster;
    std::thread thread([&] {
        poster = std::this_thread::get_id();
        center.post("downloadDone");
    });
    thread.join();
    EXPECT_EQ(deliveredOn, poster);
}

TEST(KVNotificationCenter, TheWrongObjectTypeReadsAsNothing)
{
    KVNotification note { "enableJavaScript", 1, {} };
    EXPECT_EQ(note.objectAs<std::string>(), nullptr);
    ASSERT_NE(note.objectAs<int>(), nullptr);
    EXPECT_EQ(*note.objectAs<int>(), 1);
    EXPECT_EQ(note.infoAs<bool>("value"), nullptr);
}
