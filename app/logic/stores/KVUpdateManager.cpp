/*
 * Keeps a JSON registry in the home folder that maps bundle paths to version strings, adding an
 * entry only for a path not yet listed. The shared instance takes its file from defaultPath and
 * its version from the main bundle. An addition holds a file lock from re-reading the registry
 * until the enlarged object has been saved.
 */
#include "logic/stores/KVUpdateManager.h"

#include "logic/stores/KVBundle.h"
#include "logic/stores/KVFileManager.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Holds an exclusive lock on a file for as long as it lives.
class RegistryLock {
public:
    explicit RegistryLock(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_fd < 0) {
            g_warning("cannot open %s: %s", path.c_str(), std::strerror(errno));
            return;
        }
        // A signal can interrupt the blocking wait with EINTR before the lock is granted, so the
        // call is repeated in that case.
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) { }
    }
    ~RegistryLock()
    {
        // Closing the descriptor also gives up the flock, so there is no separate unlock.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

private:
    int m_fd;
};

} // namespace

KVUpdateManager& KVUpdateManager::sharedManager()
{
    static std::unique_ptr<KVUpdateManager> manager = create<KVUpdateManager>(defaultPath(), KVBundle::mainBundle().shortVersion());
    return *manager;
}

std::string KVUpdateManager::defaultPath()
{
    std::string folder = KVFileManager::homePath() + "/.Drevik";
    if (auto created = KVFileManager::createFolder(folder); !created)
        g_warning("error:%s", created.error().description.c_str());
    return folder + "/.update";
}

KVUpdateManager::KVUpdateManager(std::string path, std::string version)
    : KVManager(std::move(path))
    , m_version(std::move(version))
{
}

void KVUpdateManager::addUpdatePath(const std::string& bundlePath)
{
    RegistryLock lock(getPath() + ".lock");
    // Another application may have registered since this one loaded the file.
    nlohmann::json current = readObjectFile(getPath()).value_or(nlohmann::json::object());
    if (current.contains(bundlePath)) {
        // The freshly read object replaces the one in memory even though nothing is added.
        setJson(std::move(current));
        return;
    }
    current[bundlePath] = m_version;
    setJson(std::move(current));
    save();
}
