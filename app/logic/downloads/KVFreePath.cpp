/*
 * Picks a name by probing: the wanted path first, then numbered variants in the same folder, each
 * put to a caller-supplied test that the on-disk variant builds from a file check and the queue's
 * own.
 */
#include "logic/downloads/KVFreePath.h"

#include "logic/downloads/KVDownloadFileName.h"

#include <filesystem>
#include <system_error>

KVResult<std::string> KVFreePath::substitute(const std::string& path, const IsTaken& isTaken)
{
    if (!isTaken(path))
        return path;

    size_t slash = path.rfind('/');
    // The folder keeps its trailing slash, so "/a/report.pdf" splits into "/a/" and "report.pdf";
    // without a slash the folder is empty.
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string folder = path.substr(0, nameStart);
    const std::string name = path.substr(nameStart);
    const std::string extension = KVDownloadFileName::extension(name);
    const std::string dottedExtension = extension.empty() ? std::string() : "." + extension;
    const std::string stem = name.substr(0, name.size() - dottedExtension.size());

    for (long number = 1; number <= largestNumber; ++number) {
        const std::string suffix = " (" + std::to_string(number) + ")" + dottedExtension;
        // The number must not push the name past what the file system takes; the stem gives way.
        std::string candidateStem = stem;
        // The second test keeps the unsigned subtraction below from wrapping when the suffix alone
        // fills the limit.
        if (stem.size() + suffix.size() > KVDownloadFileName::maximumBytes && suffix.size() < KVDownloadFileName::maximumBytes)
            candidateStem = KVDownloadFileName::cutBetweenCharacters(stem, KVDownloadFileName::maximumBytes - suffix.size());
        std::string candidate = folder + candidateStem + suffix;
        if (!isTaken(candidate))
            return candidate;
    }
    return KVError::because("every numbered name beside the download is taken");
}

KVResult<std::string> KVFreePath::substituteOnDisk(const std::string& path, const IsTaken& isQueued)
{
    // `isQueued` is asked only about paths with nothing on disk.
    return substitute(path, [&](const std::string& candidate) { return existsOnDisk(candidate) || isQueued(candidate); });
}

bool KVFreePath::existsOnDisk(const std::string& path)
{
    std::error_code error;
    // Doesn't follow a final link, so a dangling one still counts as existing; errors land in
    // `error` instead of throwing.
    auto status = std::filesystem::symlink_status(path, error);
    // A path that cannot even be looked at (a folder without search permission) is no place to write.
    if (error && error != std::errc::no_such_file_or_directory)
        return true;
    return std::filesystem::exists(status);
}
