#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// What a page's message must be before anything reads it. Each view gives the page scripts of its
// top frame a secret of its own, which they keep in a closure and send every body with, inside an
// envelope {"secret": s, "body": body}. A frame of another origin cannot read the secret, so a
// message without one did not come from the page scripts of a top frame; and views that share a
// content manager (a page and the windows it opened) are told apart by whose secret it carries.
// The envelope is also where size and nesting are bounded, before any value is built.
class KVPageMessage {
public:
    static constexpr std::size_t maxSize = 1024 * 1024;
    static constexpr const char* secretKey = "secret";
    static constexpr const char* bodyKey = "body";

    enum class Refusal {
        tooLarge,
        unreadable,
        notFromPageScripts,
    };

    // A fresh secret: 128 random bits from the system, as 32 hexadecimal digits.
    static std::string newSecret();

    struct Opened {
        // Which of the secrets it carried.
        std::size_t sender = 0;
        nlohmann::json body;
        bool operator==(const Opened&) const = default;
    };

    // The body inside `text` (the message as JSON text) and whose secret it carries, when it is
    // within the bounds and carries one of `secrets`; otherwise why not. An empty secret matches
    // nothing.
    static std::variant<Opened, Refusal> open(std::string_view text, const std::vector<std::string>& secrets);

    // A short reason for the log; it never quotes the message.
    static const char* describe(Refusal refusal);
};
