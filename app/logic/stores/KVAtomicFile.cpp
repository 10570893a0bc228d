#include "logic/stores/KVAtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <filesystem>
#include <unistd.h>

namespace {

KVError describe(const std::string& what, const std::string& path)
{
    int cause = errno;
    return KVError::because(what + " " + path + ": " + std::strerror(cause), cause);
}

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

// The aside file of a write to `target`: a hidden name beside it, made unique by mkstemp's six
// characters.
std::string asidePrefix(const std::filesystem::path& target)
{
    return "." + target.filename().string() + ".";
}

constexpr size_t asideSuffixLength = 6;

// An aside file whose writer still runs is locked (see write); one nobody locks was left by a
// writer that died before its rename. The inode check keeps a file that was renamed into place
// between the listing and the lock.
bool removeIfAbandoned(const std::string& aside)
{
    int fd = ::open(aside.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat opened {}, named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)
        && ::lstat(aside.c_str(), &named) == 0 && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev)
        removed = ::unlink(aside.c_str()) == 0;
    ::close(fd);
    return removed;
}

std::string utcStamp()
{
    std::time_t now = std::time(nullptr);
    std::tm parts {};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

} // namespace

KVResult<void> KVAtomicFile::write(const std::string& path, std::string_view bytes, mode_t mode)
{
    std::filesystem::path target(path);
    std::string folder = target.parent_path().empty() ? "." : target.parent_path().string();
    // The aside file lives in the target's folder so the final rename never crosses file systems.
    std::string aside;
    int fd = -1;
    // The lock tells removeStaleAsideFiles that this file is still being written. It is held until
    // after the rename, and the kernel drops it when a killed writer's descriptors go. A cleaner
    // that came between the file's creation and the lock has unlinked it: make another.
    for (int attempt = 0; fd < 0 && attempt < 10; ++attempt) {
        aside = folder + "/" + asidePrefix(target) + std::string(asideSuffixLength, 'X');
        fd = ::mkostemp(aside.data(), O_CLOEXEC);
        if (fd < 0)
            return describe("cannot create a file beside", path);
        struct stat status {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &status) != 0 || status.st_nlink == 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return describe("cannot lock a file beside", path);

    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    KVError reason = ok ? KVError() : describe("cannot write", aside);
    if (ok && ::rename(aside.c_str(), path.c_str()) != 0) {
        ok = false;
        reason = describe("cannot replace", path);
    }
    if (!ok)
        ::unlink(aside.c_str());
    // fsync has already reported any write error; a failing close changes nothing on disk.
    ::close(fd);
    if (!ok)
        return reason;

    // Make the rename itself durable; losing it would bring the old file back after a power cut.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

KVResult<std::string> KVAtomicFile::read(const std::string& path, Identity* identity)
{
    auto fail = [&](const char* what, int fd) -> KVResult<std::string> {
        int cause = errno;
        KVError error = describe(what, path);
        if (fd >= 0)
            ::close(fd);
        errno = cause;
        return error;
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail("cannot open", fd);
    if (identity) {
        struct stat status {};
        if (::fstat(fd, &status) != 0)
            return fail("cannot read", fd);
        *identity = { status.st_dev, status.st_ino };
    }
    std::string contents;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail("cannot read", fd);
        if (got == 0)
            break;
        contents.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return contents;
}

KVResult<std::string> KVAtomicFile::moveAside(const std::string& path, const Identity* expected)
{
    if (expected) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || status.st_dev != expected->device || status.st_ino != expected->inode)
            return KVError::because("it was replaced before it could be moved aside: " + path);
    }
    std::string base = path + ".unreadable-" + utcStamp();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string aside = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        int moved = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // File systems without the no-replace rename: look first, then rename.
            if (::access(aside.c_str(), F_OK) == 0)
                continue;
            moved = ::rename(path.c_str(), aside.c_str());
        }
        if (moved != 0) {
            if (errno == EEXIST)
                continue;
            return describe("cannot move aside", path);
        }
        ::chmod(aside.c_str(), 0600);
        return aside;
    }
    errno = EEXIST;
    return describe("cannot move aside", path);
}

int KVAtomicFile::removeStaleAsideFiles(const std::string& path)
{
    std::filesystem::path target(path);
    std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    std::string prefix = asidePrefix(target);
    int removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (name.size() != prefix.size() + asideSuffixLength || !name.starts_with(prefix))
            continue;
        if (removeIfAbandoned(entry->path().string()))
            ++removed;
    }
    return removed;
}
