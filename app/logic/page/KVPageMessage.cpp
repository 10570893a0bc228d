/*
 * Makes the secrets that page scripts carry and opens the messages that come back with them. A
 * message passes the size check, the JSON parse, the envelope check and the secret comparison in
 * that order, and the first failure decides the refusal. No state is kept between calls, so the
 * caller holds the secrets and passes them in.
 */
#include "logic/page/KVPageMessage.h"

#include "logic/stores/KVJsonReader.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <sys/random.h>

namespace {

// Compares every byte whatever the first difference, so the time taken tells nothing of the secret.
bool sameSecret(std::string_view given, std::string_view secret)
{
    // Equal lengths keep given[i] in range below. Without the empty test, two empty strings would
    // skip the loop and count as equal.
    if (secret.empty() || given.size() != secret.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return difference == 0;
}

} // namespace

std::string KVPageMessage::newSecret()
{
    std::array<unsigned char, 16> bytes {};
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked for, so each round requests the rest behind
    // those already filled.
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Without randomness there is no secret worth the name; no message would be safe.
            throw std::runtime_error("the system gave no random bytes for a page secret");
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string secret;
    for (unsigned char byte : bytes) {
        // Each half gets a digit even when it is zero: 0x07 gives "07", so the length stays 32.
        secret += digits[byte >> 4];
        secret += digits[byte & 0xf];
    }
    return secret;
}

std::variant<KVPageMessage::Opened, KVPageMessage::Refusal> KVPageMessage::open(std::string_view text,
                                                                                const std::vector<std::string>& secrets)
{
    if (text.size() > maxSize)
        return Refusal::tooLarge;
    auto envelope = KVJsonReader::parse(text);
    if (!envelope)
        return Refusal::unreadable;
    if (!envelope->is_object())
        return Refusal::notFromPageScripts;
    auto given = envelope->find(secretKey);
    auto body = envelope->find(bodyKey);
    // Only the presence of the body is checked; a JSON null passes.
    if (given == envelope->end() || !given->is_string() || body == envelope->end())
        return Refusal::notFromPageScripts;
    const std::string& carried = given->get_ref<const std::string&>();
    // The index refers to the list as passed; if a secret is listed twice, the first one wins.
    for (std::size_t sender = 0; sender < secrets.size(); ++sender) {
        if (sameSecret(carried, secrets[sender]))
            return Opened { sender, std::move(*body) };
    }
    return Refusal::notFromPageScripts;
}

const char* KVPageMessage::describe(Refusal refusal)
{
    // The size in the text is written by hand and has to follow maxSize.
    switch (refusal) {
    case Refusal::tooLarge:
        return "it is larger than 1 MiB";
    case Refusal::unreadable:
        return "it is not JSON, or nested too deeply";
    case Refusal::notFromPageScripts:
        return "it does not come from the page scripts of the view's top frame";
    }
    return "";
}
