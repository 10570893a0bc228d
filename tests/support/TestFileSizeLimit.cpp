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
        rlimit limit { bytes, bytes };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
