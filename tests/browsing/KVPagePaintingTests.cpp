/*
 * Runs KVPagePainting::modeFor over a table of device names and environment variables. Both are
 * passed in as plain values, so the expected result does not depend on the machine running the
 * test. The engine's default needs a render node and an environment that does not force software
 * rendering.
 */
#include "logic/browsing/KVPagePainting.h"

#include <gtest/gtest.h>

TEST(KVPagePainting, PagesSkipTheCompositorOnlyWhereOpenGLWouldBeEmulatedOnTheProcessor)
{
    using Mode = KVPagePainting::Mode;
    struct Row {
        const char* what;
        std::vector<std::string> nodes;
        std::map<std::string, std::string> environment;
        Mode mode;
    };
    // A render node is renderD with something after it: renderD128 and renderD129 count, a bare
    // renderD does not. The node alone is not enough, because LIBGL_ALWAYS_SOFTWARE set to 1 or
    // True, or GALLIUM_DRIVER naming llvmpipe or softpipe, still turns compositing off. The value
    // decides, not the variable's presence: 0 and radeonsi leave the engine's default.
    const Row rows[] = {
        { "no device folder or nothing this program may open", {}, {}, Mode::withoutCompositing },
        { "a display node but no render node", { "card0", "by-path" }, {}, Mode::withoutCompositing },
        { "a name that only begins like a render node", { "renderD" }, {}, Mode::withoutCompositing },
        { "a render node", { "card0", "renderD128" }, {}, Mode::engineDefault },
        { "a second card's render node alone", { "renderD129" }, {}, Mode::engineDefault },
        { "a render node but Mesa told to render in software", { "renderD128" }, { { "LIBGL_ALWAYS_SOFTWARE", "1" } }, Mode::withoutCompositing },
        { "software rendering asked for in words", { "renderD128" }, { { "LIBGL_ALWAYS_SOFTWARE", "True" } }, Mode::withoutCompositing },
        { "software rendering switched off", { "renderD128" }, { { "LIBGL_ALWAYS_SOFTWARE", "0" } }, Mode::engineDefault },
        { "software rendering set to something Mesa reads as off", { "renderD128" }, { { "LIBGL_ALWAYS_SOFTWARE", "" } }, Mode::engineDefault },
        { "the emulating driver chosen by name", { "renderD128" }, { { "GALLIUM_DRIVER", "llvmpipe" } }, Mode::withoutCompositing },
        { "the slow emulating driver chosen by name", { "renderD128" }, { { "GALLIUM_DRIVER", "softpipe" } }, Mode::withoutCompositing },
        { "a hardware driver chosen by name", { "renderD128" }, { { "GALLIUM_DRIVER", "radeonsi" } }, Mode::engineDefault },
        { "other variables only", { "renderD128" }, { { "DISPLAY", ":1" } }, Mode::engineDefault },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(KVPagePainting::modeFor(row.nodes, row.environment), row.mode);
    }
}
