/*
 * Points this process's home variables at a new temporary folder, and puts the former values back
 * before deleting it. The variables are process-wide, so overlapping instances have to end in the
 * reverse order of their creation.
 */
#include "TestTemporaryHome.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {
// Has to contain each name environment() returns, since saving and restoring go by this list.
const char* const variables[] = { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DOWNLOAD_DIR" };
}

TestTemporaryHome::TestTemporaryHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "sitewrap-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary home");
    m_path = pattern;
    for (const char* variable : variables) {
        if (const char* value = std::getenv(variable))
            m_saved[variable] = value;
    }
    for (const auto& [name, value] : environment())
        ::setenv(name.c_str(), value.c_str(), 1);
}

TestTemporaryHome::~TestTemporaryHome()
{
    for (const char* variable : variables) {
        auto saved = m_saved.find(variable);
        // A name missing from m_saved was unset before, which is not the same as set to an empty
        // value.
        if (saved == m_saved.end())
            ::unsetenv(variable);
        else
            ::setenv(variable, saved->second.c_str(), 1);
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::map<std::string, std::string> TestTemporaryHome::environment() const
{
    return {
        { "HOME", m_path },
        { "XDG_DATA_HOME", dataHome() },
        { "XDG_CONFIG_HOME", configHome() },
        { "XDG_CACHE_HOME", cacheHome() },
        { "XDG_DOWNLOAD_DIR", m_path + "/Downloads" },
    };
}
