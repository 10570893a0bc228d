/*
 * Walks a table of id pairs to check that a caller is served only when its id is known and equals
 * the service's own, so that 0 is refused by 1000 just as 1000 is by 0.
 */
#include "TarvoHelper/TarvoCallerPolicy.h"

#include <gtest/gtest.h>

TEST(TarvoCallerPolicy, ServesOnlyCallersOfItsOwnUser)
{
    const struct {
        std::optional<uint32_t> caller;
        uint32_t service;
        bool served;
    } rows[] = {
        { 1000, 1000, true },
        { 0, 0, true },
        { 1001, 1000, false },
        { 0, 1000, false },
        { 1000, 0, false },
        { 65534, 1000, false },
        { std::nullopt, 1000, false },
        { std::nullopt, 0, false },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TarvoCallerPolicy::shouldAcceptCaller(row.caller, row.service), row.served)
            << (row.caller ? std::to_string(*row.caller) : "unknown") << " calling " << row.service;
    }
}
