#pragma once

#include <map>
#include <string>
#include <vector>

// How the engine puts a page on screen. Its compositor draws every page through OpenGL; with a
// graphics card that is cheap, but where OpenGL is only emulated on the processor (no usable render
// node, or Mesa told to render in software) each page pays for an emulated GL context, its painting
// threads and its tile textures: about 40 MiB of ordinary memory per tab for a plain page, measured,
// against about 4 MiB when the engine paints the page straight into the view.
class KVPagePainting {
public:
    enum class Mode {
        // The engine's own choice: composited through OpenGL.
        engineDefault,
        // Painted on the processor into the view, with no compositor per page.
        withoutCompositing,
    };

    // `renderNodes`: the entries of the DRM device folder this program may open for reading and
    // writing ("renderD128", "card0"); `environment`: the variables Mesa reads to choose software
    // rendering, as set for this program.
    static Mode modeFor(const std::vector<std::string>& renderNodes, const std::map<std::string, std::string>& environment);
};
