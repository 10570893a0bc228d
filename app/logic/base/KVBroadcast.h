#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// One in-process broadcast: its name and, as the type argument, the one payload every sender hands
// over and every observer receives. A sender and an observer that disagree about the payload do
// not compile. The broadcasts themselves are declared in KVBroadcasts.h.
template<class Payload>
struct KVBroadcast {
    const char* name;
};

// False when two of the given broadcasts share a name. A name declared twice could carry two
// payload types, and the receivers of one would be handed the other.
template<class... Payloads>
constexpr bool kvBroadcastNamesAreDistinct(const KVBroadcast<Payloads>&... broadcasts)
{
    std::array<std::string_view, sizeof...(Payloads)> names { broadcasts.name... };
    for (std::size_t first = 0; first < names.size(); ++first)
        for (std::size_t second = first + 1; second < names.size(); ++second)
            if (names[first] == names[second])
                return false;
    return true;
}
