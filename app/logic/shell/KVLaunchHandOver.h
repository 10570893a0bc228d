#pragma once

#include <optional>
#include <string>
#include <vector>

// A launch of an application that already runs only passes its request on: the addresses it was
// given (the open-URL request) or nothing (the reopen event), with the launch's startup id. Doing
// that over the bus before the toolkit starts spares the launch the display connection and the
// toolkit's start-up, which the desktop would otherwise wait for. It speaks the same interface
// and sends the same data as the toolkit's own hand-over, so the running instance cannot tell the
// two apart; when no instance answers, the launch starts the usual way.
class KVLaunchHandOver {
public:
    struct Request {
        // Empty: the reopen event.
        std::vector<std::string> uris;
        std::optional<std::string> startupId;

        bool operator==(const Request&) const = default;
    };

    // The request a launch with these arguments (without the program's own name) makes; none when
    // an argument is an option, which only the toolkit's own command-line handling can answer.
    static std::optional<Request> requestOf(const std::vector<std::string>& arguments, const char* startupId);

    // Where the running instance of `applicationId` answers on the bus.
    static std::string objectPathFor(const std::string& applicationId);

    // Whether an instance of `applicationId` runs on the session bus and took the request.
    static bool handOver(const std::string& applicationId, const Request& request);
};
