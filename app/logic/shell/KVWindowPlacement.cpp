#include "logic/shell/KVWindowPlacement.h"

KVWindowPlacement::Decision KVWindowPlacement::decide(bool enterprise, bool mobileVersion, bool windowAllSpace,
                                                      const std::optional<std::string>& key,
                                                      const std::optional<std::string>& storedFrameText)
{
    if (enterprise)
        return {};
    bool noKey = !key || key->empty();
    if (mobileVersion && noKey)
        return { Place::mobileFrame, mobileFrame };
    if (windowAllSpace || noKey)
        return { Place::defaultFrame, {} };
    // Text that does not parse, a zero frame and one without area all count as none stored.
    KVWindowFrame stored = storedFrameText ? KVWindowFrame::fromString(*storedFrameText) : KVWindowFrame {};
    if (stored.isZero() || stored.isEmpty())
        return { Place::defaultFrame, {} };
    return { Place::storedFrame, stored };
}
