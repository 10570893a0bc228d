#pragma once

#include <optional>
#include <string>

// Whether a response the engine received is shown in its view or becomes a file in the downloads
// folder, and what happens to a file name handed to the download queue. Plain values in, plain
// values out: the web view controller reads them from the engine's response and carries out the
// answer (a shown response is allowed, a download cancels the response and queues the file).
class KVResponseDecision {
public:
    enum class Outcome {
        show,
        // Shown in place, and the tab takes `name` as its label.
        showWithTabLabel,
        // Cancelled in the view and queued as the file `name`.
        download,
    };

    struct Input {
        // The "Content-Disposition" header's value, none when the response has none.
        std::optional<std::string> contentDisposition;
        // The response's address as an absolute string.
        std::string url;
        std::string mimeType;
        bool engineCanShowMimeType = true;
        bool mainFrame = true;
        // The web view's pending context-menu action code (-1 for none).
        long contextMenuAction = -1;
    };

    struct Decision {
        Outcome outcome = Outcome::show;
        // A safe file name for a download (the unavailable name when there is none), the label for
        // showWithTabLabel, empty for show.
        std::string name;

        bool operator==(const Decision&) const = default;
    };

    static Decision decide(const Input& input);

    enum class Queueing {
        // Dropped without a word: no name, a name without extension, or no address.
        nothing,
        // A save dialog proposes `name` first.
        prompt,
        // Straight into the downloads folder as `name`.
        queue,
    };

    struct QueueingDecision {
        Queueing queueing = Queueing::nothing;
        // The name made safe; every way into the queue passes here, so no name from a page or a
        // server reaches the folder unmended.
        std::string name;

        bool operator==(const QueueingDecision&) const = default;
    };

    static QueueingDecision queueing(const std::optional<std::string>& name, const std::string& url, bool alwaysPromptForSave);
};
