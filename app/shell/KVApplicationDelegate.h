#pragma once

#include <string>

// What the application object tells its delegate. The start-up events arrive in a fixed order:
// the first browser window exists, then will-finish-launching, then did-finish-launching; later,
// on request, should-terminate, will-terminate, reopen and open-URL requests.
class KVApplicationDelegate {
public:
    enum class TerminateReply { terminateNow, terminateCancel };
    // A user's quit command may be confirmed; a termination signal from the system never waits
    // for an answer from the user.
    enum class TerminationSource { user, signal };

    virtual ~KVApplicationDelegate() = default;

    virtual void applicationWillFinishLaunching() = 0;
    virtual void applicationDidFinishLaunching() = 0;
    virtual TerminateReply applicationShouldTerminate(TerminationSource source) = 0;
    virtual void applicationWillTerminate() = 0;
    virtual bool applicationShouldHandleReopenHasVisibleWindows(bool hasVisibleWindows) = 0;
    virtual void handleURLEventWithReplyEvent(const std::string& url) = 0;
};
