#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The validators a server gave with the downloaded rule list, kept in a small file beside the
// copy, so the next fetch asks for the list only when it has changed. The file holds one
// "Name: value" line per validator; a value that could not be sent back as a header is dropped.
class KVRuleListValidators {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    KVRuleListValidators() = default;
    KVRuleListValidators(std::string entityTag, std::string lastModified);

    static KVRuleListValidators fromFileText(std::string_view text);
    std::string fileText() const;

    const std::string& entityTag() const { return m_entityTag; }
    const std::string& lastModified() const { return m_lastModified; }
    bool empty() const { return m_entityTag.empty() && m_lastModified.empty(); }

    // The conditional headers of the next fetch. None without a copy on disk: "not modified"
    // would then leave no list at all.
    Headers conditionalHeaders(bool copyExists) const;

private:
    std::string m_entityTag;
    std::string m_lastModified;
};
