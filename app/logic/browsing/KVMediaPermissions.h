#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

// The user's answers to pages that want the camera, the microphone or the screen, kept per host
// and device while the application runs, and the question that asks for them.
class KVMediaPermissions {
public:
    struct Devices {
        bool camera = false;
        bool microphone = false;
        bool display = false;
    };

    // The answer already given for every device of `devices` on `host`: refused as soon as one of
    // them was refused, allowed when all were allowed, none while one of them was never asked.
    std::optional<bool> knownAnswer(const std::string& host, Devices devices) const;
    // Kept for each device of `devices` on `host`, until the application quits.
    void remember(const std::string& host, Devices devices, bool allowed);

    // "Allow “host” to use your camera and microphone?" and its kin; empty for no device.
    static std::string question(const std::string& host, Devices devices);

private:
    enum class Device { Camera, Microphone, Display };
    std::map<std::pair<std::string, Device>, bool> m_answers;
};
