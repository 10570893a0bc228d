#pragma once

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// A folder that refuses new files and renames while this lives, whoever runs the test: its
// permissions stop an ordinary user, and root, whom permissions do not stop, is stopped by the
// immutable flag. `holds()` checks that the folder really refuses a new file, so a test never
// passes on a folder that was writable after all.
class TestReadOnlyFolder {
public:
    explicit TestReadOnlyFolder(std::string path)
        : m_path(std::move(path))
    {
        if (::getuid() != 0) {
            m_byPermissions = ::chmod(m_path.c_str(), 0500) == 0;
            return;
        }
        m_immutable = setImmutable(true);
    }

    ~TestReadOnlyFolder() { release(); }

    TestReadOnlyFolder(const TestReadOnlyFolder&) = delete;
    TestReadOnlyFolder& operator=(const TestReadOnlyFolder&) = delete;

    void release()
    {
        if (m_byPermissions)
            ::chmod(m_path.c_str(), 0700);
        if (m_immutable)
            setImmutable(false);
        m_byPermissions = m_immutable = false;
    }

    bool holds() const
    {
        std::string probe = m_path + "/.read-only-probe";
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno == EACCES || errno == EPERM || errno == EROFS;
        ::close(fd);
        ::unlink(probe.c_str());
        return false;
    }

private:
    bool setImmutable(bool on) const
    {
        int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    std::string m_path;
    bool m_byPermissions = false;
    bool m_immutable = false;
};
