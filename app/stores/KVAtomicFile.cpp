/*
 * Replaces and reads whole files with plain POSIX calls. write() carries out its steps in a fixed
 * order, and the first one that fails supplies the reason and has the temporary file deleted. Both
 * directions carry on after an interrupted call.
 */
#include "stores/KVAtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <unistd.h>

namespace {

// Reads errno, so call it straight after the failing call, before another one can overwrite the
// value.
std::string describe(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

// One call may accept only part of the data, so the written part is cut off and the rest tried
// again: after 4096 of 10000 bytes, 5904 remain.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

} // namespace

bool KVAtomicFile::write(const std::string& path, std::string_view bytes, mode_t mode, std::string* error)
{
    auto fail = [&](std::string reason) {
        if (error)
            *error = std::move(reason);
        return false;
    };

    std::filesystem::path target(path);
    // A bare file name has no parent path, so "." is used and the temporary file lands in the
    // current folder.
    std::string folder = target.parent_path().empty() ? "." : target.parent_path().string();
    // The aside file lives in the target's folder so the final rename never crosses file systems.
    std::string aside = folder + "/." + target.filename().string() + ".XXXXXX";
    // mkstemp() replaces the X characters in place, so from here on aside holds the real name that
    // rename and unlink need.
    int fd = ::mkstemp(aside.data());
    if (fd < 0)
        return fail(describe("cannot create a file beside", path));

    // The chain stops at the first failure, which leaves that step's errno for the reason built
    // before close().
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    std::string reason = ok ? std::string() : describe("cannot write", aside);
    // A close error counts only if nothing failed earlier, so the first reason is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        reason = describe("cannot close", aside);
    }
    if (ok && ::rename(aside.c_str(), path.c_str()) != 0) {
        ok = false;
        reason = describe("cannot replace", path);
    }
    if (!ok) {
        ::unlink(aside.c_str());
        return fail(reason);
    }

    // Make the rename itself durable; losing it would bring the old file back after a power cut.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The target is already replaced here, so failing to open or sync the folder does not turn the
    // result into an error.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

std::optional<std::string> KVAtomicFile::read(const std::string& path, std::string* error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = describe("cannot open", path);
        return std::nullopt;
    }
    std::string contents;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            if (error)
                *error = describe("cannot read", path);
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        contents.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return contents;
}
