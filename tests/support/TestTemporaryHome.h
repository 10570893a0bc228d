#pragma once

#include <map>
#include <string>

// A private home for one test: HOME and the XDG folders point into a fresh temporary folder,
// removed again with everything in it. Environment changes are undone on destruction.
class TestTemporaryHome {
public:
    TestTemporaryHome();
    ~TestTemporaryHome();

    TestTemporaryHome(const TestTemporaryHome&) = delete;
    TestTemporaryHome& operator=(const TestTemporaryHome&) = delete;

    const std::string& path() const { return m_path; }
    std::string dataHome() const { return m_path + "/.local/share"; }
    std::string configHome() const { return m_path + "/.config"; }
    std::string cacheHome() const { return m_path + "/.cache"; }

    // The variables a child process needs to live in this home.
    std::map<std::string, std::string> environment() const;

private:
    std::string m_path;
    std::map<std::string, std::string> m_saved;
};
