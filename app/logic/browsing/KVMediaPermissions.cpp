/*
 * Remembers one yes or no per host and device, and combines them when a page asks for several
 * devices at once. A request is expanded into its single devices both when storing and when
 * looking up, so answers given separately can settle a later joint request.
 */
#include "logic/browsing/KVMediaPermissions.h"

#include <vector>

namespace {

// A template because the Device enum is private to the class: this free function cannot name it,
// but can deduce it from the values the members pass.
template<class Device>
std::vector<Device> asked(KVMediaPermissions::Devices devices, Device camera, Device microphone, Device display)
{
    std::vector<Device> list;
    if (devices.camera)
        list.push_back(camera);
    if (devices.microphone)
        list.push_back(microphone);
    if (devices.display)
        list.push_back(display);
    return list;
}

} // namespace

std::optional<bool> KVMediaPermissions::knownAnswer(const std::string& host, Devices devices) const
{
    std::vector<Device> wanted = asked(devices, Device::Camera, Device::Microphone, Device::Display);
    // Without this check an empty request would leave allKnown true and count as allowed.
    if (wanted.empty())
        return std::nullopt;
    bool allKnown = true;
    // The loop goes on past an unknown device because a later refusal still decides: camera never
    // asked and microphone refused gives false, not "ask".
    for (Device device : wanted) {
        auto found = m_answers.find({ host, device });
        if (found == m_answers.end())
            allKnown = false;
        else if (!found->second)
            return false;
    }
    return allKnown ? std::optional<bool>(true) : std::nullopt;
}

void KVMediaPermissions::remember(const std::string& host, Devices devices, bool allowed)
{
    // A later answer replaces the earlier one for the same host and device.
    for (Device device : asked(devices, Device::Camera, Device::Microphone, Device::Display))
        m_answers[{ host, device }] = allowed;
}

std::string KVMediaPermissions::question(const std::string& host, Devices devices)
{
    std::string use;
    if (devices.camera && devices.microphone)
        use = "use your camera and microphone";
    else if (devices.camera)
        use = "use your camera";
    else if (devices.microphone)
        use = "use your microphone";
    // With all three devices this reads "share your screen and use your camera and microphone".
    std::string what = devices.display ? (use.empty() ? "share your screen" : "share your screen and " + use) : use;
    if (what.empty())
        return {};
    return "Allow \u201c" + host + "\u201d to " + what + "?";
}
