/*
 * Writes and reads the small key file from which the session bus learns which binary to start for
 * the service name. ensureServiceFile ties the parts together: it reads the present file, asks
 * helperNamedBy which binary that names, and writes new contents only when that binary cannot be
 * run. The same executable test is applied to the old path and to the new one.
 */
#include "logic/passwords/KVServiceFile.h"

#include "logic/base/KVGObjectRef.h"
#include "logic/stores/KVAtomicFile.h"
#include "logic/stores/KVFileManager.h"

#include <algorithm>
#include <filesystem>
#include <glib.h>
#include <string_view>
#include <unistd.h>

namespace {

bool isExecutableFile(const std::string& path)
{
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    // Relative paths are refused because they would depend on the working directory.
    std::error_code ignored;
    return !path.empty() && path[0] == '/' && std::filesystem::is_regular_file(path, ignored) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string KVServiceFile::path()
{
    return KVFileManager::applicationSupportPath() + "/dbus-1/services/" + serviceName + ".service";
}

std::string KVServiceFile::contentsForHelper(const std::string& helperPath)
{
    // The bus splits the Exec line as a shell would; quoting keeps a bundle path with blanks whole.
    // A path the splitting leaves alone is written as it is, easy to read.
    bool plain = !helperPath.empty() && std::all_of(helperPath.begin(), helperPath.end(), [](char character) {
        return g_ascii_isalnum(character) || std::string_view("/._-+,:@=").find(character) != std::string_view::npos;
    });
    // "/opt/My App/TarvoHelper" contains a blank, so it is written in quotes; without them the bus
    // would take "/opt/My" as the program.
    KVGChars quoted(g_shell_quote(helperPath.c_str()));
    return std::string("[") + group + "]\nName=" + serviceName + "\nExec=" + (plain ? helperPath : std::string(quoted.get())) + "\n";
}

std::optional<std::string> KVServiceFile::helperNamedBy(const std::string& contents)
{
    KVGKeyFile file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), contents.data(), contents.size(), G_KEY_FILE_NONE, nullptr))
        return std::nullopt;
    KVGChars name(g_key_file_get_string(file.get(), group, "Name", nullptr));
    KVGChars exec(g_key_file_get_string(file.get(), group, "Exec", nullptr));
    // A file for another service name counts as naming no helper, even if its Exec line is fine.
    if (!name || std::string(name.get()) != serviceName || !exec)
        return std::nullopt;
    KVGStrv arguments;
    // A successful parse yields at least one argument, so element 0 exists; a blank line or an
    // unclosed quote fails here.
    if (!g_shell_parse_argv(exec.get(), nullptr, arguments.out(), nullptr))
        return std::nullopt;
    return std::string(arguments.get()[0]);
}

KVResult<void> KVServiceFile::ensureServiceFile(const std::string& helperPath)
{
    std::string servicePath = path();
    if (auto contents = KVAtomicFile::read(servicePath)) {
        // The file is kept even when it names another binary than `helperPath`, as long as that
        // one can be run.
        if (auto named = helperNamedBy(*contents); named && isExecutableFile(*named))
            return {};
    }
    // The bus's own unescaping of the file would change a backslash or a line break in the path.
    if (!isExecutableFile(helperPath) || helperPath.find_first_of("\\\n\r") != std::string::npos)
        return KVError::because("no service binary to start at " + helperPath);

    // The services folder may not exist yet, and the write needs it.
    if (auto created = KVFileManager::createFolder(std::filesystem::path(servicePath).parent_path().string()); !created)
        return created;
    return KVAtomicFile::write(servicePath, contentsForHelper(helperPath), 0644);
}

std::string KVServiceFile::helperBesideExecutable()
{
    std::error_code failed;
    // The kernel's link gives the real location of the running binary, whatever the working
    // directory or the name it was started by.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", failed);
    // The empty result is refused by ensureServiceFile, as it is no absolute path.
    if (failed)
        return std::string();
    return (executable.parent_path() / "TarvoHelper").string();
}
