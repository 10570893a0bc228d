#pragma once

#include "logic/base/KVError.h"
#include "logic/base/KVGObjectRef.h"

#include <cstddef>
#include <functional>
#include <libsoup/soup.h>
#include <optional>
#include <string>

// One request answered whole in memory, on the main loop and without blocking it, and refused once
// the answer is larger than a bound: by its declared length before anything is read, else as soon
// as what arrived passes it. Only a 200 answer's body is read.
class KVBoundedFetch {
public:
    struct Result {
        // The HTTP status; 0 when no answer came (see `error`).
        unsigned status = 0;
        // What the connection or the reading said, or that the answer was too large.
        std::optional<KVError> error;
        bool tooLarge = false;
        std::string body;
        // The request with its answer's headers.
        KVGObjectRef<SoupMessage> message;
    };
    using Done = std::function<void(Result)>;

    // `message` is the request as the caller prepared it (headers set). `done` is called on the
    // main loop, never before this returns, and only once; nothing of the caller's is reached
    // otherwise, so the fetch may outlive whoever started it.
    static void fetch(KVGObjectRef<SoupMessage> message, unsigned timeoutSeconds, size_t largestBody, Done done);
};
