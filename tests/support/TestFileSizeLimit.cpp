/*
 * Makes writes fail beyond a chosen file size, either in a forked child or in this process for the
 * life of a scope. Both ways pair the kernel's limit with an ignored SIGXFSZ.
 */
#include "TestFileSizeLimit.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

bool testRunWithFileSizeLimit(size_t bytes, const std::function<bool()>& body)
{
    pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // Without this the kernel ends the writer instead of failing its write.
        ::signal(SIGXFSZ, SIG_IGN);
        // Lowering the hard limit too cannot be undone without privilege, but it ends with the
        // child.
        rlimit limit { bytes, bytes };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TestFileSizeLimitScope::TestFileSizeLimitScope(size_t bytes)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    m_savedSoft = limit.rlim_cur;
    m_savedHandler = ::signal(SIGXFSZ, SIG_IGN);
    // A size above the hard limit is refused, and holds() then answers false.
    limit.rlim_cur = bytes;
    m_holds = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

TestFileSizeLimitScope::~TestFileSizeLimitScope()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        limit.rlim_cur = m_savedSoft;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::signal(SIGXFSZ, m_savedHandler);
}
