#pragma once

#include <cstddef>
#include <functional>

// Runs `body` in a forked child whose files may not grow past `bytes`, so writes fail the way a
// full disk makes them fail, whatever rights the test runs with. Answers what `body` answered;
// false also when the child did not finish normally.
bool testRunWithFileSizeLimit(size_t bytes, const std::function<bool()>& body);

// The same limit in this process while the scope lives, for code whose worker threads a forked
// child would not have (GLib's and libsoup's own threads are not copied by fork). Only the soft
// limit moves, so it can be raised again; SIGXFSZ is ignored meanwhile, so writes fail instead.
class TestFileSizeLimitScope {
public:
    explicit TestFileSizeLimitScope(size_t bytes);
    ~TestFileSizeLimitScope();
    TestFileSizeLimitScope(const TestFileSizeLimitScope&) = delete;
    TestFileSizeLimitScope& operator=(const TestFileSizeLimitScope&) = delete;

    // The limit is in force.
    bool holds() const { return m_holds; }

private:
    unsigned long m_savedSoft = 0;
    void (*m_savedHandler)(int) = nullptr;
    bool m_holds = false;
};
