#pragma once

#include <cstddef>
#include <functional>

// Runs `body` in a forked child whose files may not grow past `bytes`, so writes fail the way a
// full disk makes them fail, whatever rights the test runs with. Answers what `body` answered;
// false also when the child did not finish normally.
bool testRunWithFileSizeLimit(size_t bytes, const std::function<bool()>& body);
