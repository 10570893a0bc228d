#pragma once

#include "logic/shell/KVWindowFrame.h"

#include <optional>
#include <string>

// Where a browser window is placed when it opens: at the frame the restore store kept for its key,
// or at the default frame. A site that shows its mobile version opens a phone-sized window unless a
// key says which stored window it is; "use all the space" never applies a stored frame. An
// enterprise profile places its windows itself.
class KVWindowPlacement {
public:
    static constexpr KVWindowFrame mobileFrame { 0, 0, 320, 400 };

    enum class Place {
        leaveAsIs,
        // `frame` is the phone-sized frame at the primary monitor's origin.
        mobileFrame,
        defaultFrame,
        // `frame` is the stored one.
        storedFrame,
    };

    struct Decision {
        Place place = Place::leaveAsIs;
        KVWindowFrame frame;

        bool operator==(const Decision&) const = default;
    };

    // `key`: the restore store's key of the window, if any; `storedFrameText`: the frame text the
    // store holds for it, if any.
    static Decision decide(bool enterprise, bool mobileVersion, bool windowAllSpace, const std::optional<std::string>& key,
                           const std::optional<std::string>& storedFrameText);
};
