#pragma once

#include <chrono>
#include <functional>

// Waits until `condition` holds, checking it often; false when the timeout passes first.
bool testWaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// The same while running the thread's default main context, for in-process tests whose
// condition is brought about by the toolkit or the engine.
bool testWaitUntilIterating(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
