#include "logic/browsing/KVPagePainting.h"

#include <algorithm>
#include <cctype>

namespace {

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string valueOf(const std::map<std::string, std::string>& environment, const std::string& name)
{
    auto found = environment.find(name);
    return found == environment.end() ? std::string() : lowered(found->second);
}

// Mesa reads its switches as booleans the same way: "1", "true", "yes" (and "y") turn them on.
bool isSwitchedOn(const std::string& value)
{
    return value == "1" || value == "true" || value == "yes" || value == "y";
}

} // namespace

KVPagePainting::Mode KVPagePainting::modeFor(const std::vector<std::string>& renderNodes, const std::map<std::string, std::string>& environment)
{
    // The engine renders on a render node; the primary node ("card0") alone is a display without
    // the rendering interface the web process uses.
    bool hasRenderNode = std::any_of(renderNodes.begin(), renderNodes.end(),
                                     [](const std::string& node) { return node.rfind("renderD", 0) == 0 && node.size() > 7; });
    if (!hasRenderNode)
        return Mode::withoutCompositing;
    if (isSwitchedOn(valueOf(environment, "LIBGL_ALWAYS_SOFTWARE")))
        return Mode::withoutCompositing;
    const std::string driver = valueOf(environment, "GALLIUM_DRIVER");
    if (driver == "llvmpipe" || driver == "softpipe" || driver == "swr")
        return Mode::withoutCompositing;
    return Mode::engineDefault;
}
