#include "KVBundleBuilder.h"
#include "KVCreationOptions.h"

#include <algorithm>
#include <iostream>

namespace {

// Exit statuses: a wrong request is told apart from a failure of the machine.
constexpr int exitRefused = 2;
constexpr int exitFailed = 1;

int complain(std::string message, int status)
{
    // Scripts read the first stderr line; keep every complaint on exactly one.
    std::replace(message.begin(), message.end(), '\n', ' ');
    std::cerr << "sitewrap-create: " << message << std::endl;
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    auto options = KVCreationOptions::parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!options)
        return complain(options.error().description, exitRefused);
    if (options->showsHelp) {
        std::cout << KVCreationOptions::usage();
        return 0;
    }

    KVBundleBuilder::Result result = KVBundleBuilder(*options).build();
    switch (result.status) {
    case KVBundleBuilder::Result::Status::created:
        std::cout << result.bundlePath << std::endl;
        return 0;
    case KVBundleBuilder::Result::Status::refused:
        return complain(result.message, exitRefused);
    case KVBundleBuilder::Result::Status::failed:
        break;
    }
    return complain(result.message, exitFailed);
}
