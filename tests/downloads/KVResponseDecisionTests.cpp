/*
 * Pins down two decisions about a server's response: whether it is shown or downloaded and under
 * which name, and whether a named download is queued, prompted for or dropped. Both tests walk a
 * table of cases and compare the result with an expected value. In the first, response() builds
 * the input and show(), label() and download() build the expected decision. The rules overlap, so
 * many cases satisfy more than one of them and thereby fix their order.
 */
#include "logic/downloads/KVResponseDecision.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using Decision = KVResponseDecision::Decision;
using Input = KVResponseDecision::Input;
using Outcome = KVResponseDecision::Outcome;
using Queueing = KVResponseDecision::Queueing;
using QueueingDecision = KVResponseDecision::QueueingDecision;

// Stands for a response that no context menu command caused; it must differ from the action
// numbers 5 to 8 that the cases pass.
constexpr long noAction = -1;

// The defaults describe a plain main-frame load of a type the engine can show, without a
// disposition header. A case therefore spells out only what departs from that, but the arguments
// are positional: to pass an action, it must also give the three before it.
Input response(std::string mimeType, std::string url, std::optional<std::string> disposition = std::nullopt,
               bool canShow = true, bool mainFrame = true, long action = noAction)
{
    Input input;
    input.mimeType = std::move(mimeType);
    input.url = std::move(url);
    input.contentDisposition = std::move(disposition);
    input.engineCanShowMimeType = canShow;
    input.mainFrame = mainFrame;
    input.contextMenuAction = action;
    return input;
}

// The name stays empty here, and the test compares it too, so showing without a label is told
// apart from showWithTabLabel by both fields.
Decision show() { return { Outcome::show, {} }; }
Decision label(std::string name) { return { Outcome::showWithTabLabel, std::move(name) }; }
Decision download(std::string name) { return { Outcome::download, std::move(name) }; }

} // namespace

TEST(KVResponseDecision, TheFirstRuleThatAppliesDecidesBetweenShowingAndDownloading)
{
    // Its last path part, report.pdf, differs from the names in the headers (a.txt, x.pdf), so the
    // expected name tells which source was used.
    const std::string pdfUrl = "https://example.com/docs/report.pdf";
    struct Case {
        const char* what;
        Input input;
        Decision decision;
    };
    // Some cases settle which rule wins. The local ZIP is shown although the engine cannot show
    // it, so a file address goes before the unshowable rule. The linked image with action 7
    // downloads from a subframe that would otherwise be shown. For names, the header goes first,
    // then the last part of the address without its query: "get?id=5" gives "get". With neither,
    // an image attachment can still be named by its host ("intranet") or its type ("image.png"),
    // while the ZIP ends as "Filename.Unavailable".
    const Case cases[] = {
        // Forced download: "inline" written before "attachment", with a name.
        { "inline; attachment", response("text/plain", pdfUrl, "inline; attachment; filename=a.txt"), download("a.txt") },
        { "inline; attachment without a name is only inline", response("text/plain", "https://example.com/t.txt", "inline; attachment"), label("t.txt") },
        // The engine cannot show the type: even a subframe downloads.
        { "a ZIP archive", response("application/zip", "https://example.com/a.zip", std::nullopt, false), download("a.zip") },
        { "an unshowable subframe", response("text/x-odd", "https://example.com/f/odd.dat", std::nullopt, false, false), download("odd.dat") },
        // A download command from the context menu; before the subframe rule.
        { "download linked file", response("text/html", "https://example.com/page.html", std::nullopt, true, true, 6), download("page.html") },
        { "download linked image", response("image/png", "https://example.com/i.png", std::nullopt, true, false, 7), download("i.png") },
        { "download image", response("image/png", "https://example.com/i.png", std::nullopt, true, true, 8), download("i.png") },
        { "open image in new window is no download", response("image/png", "https://example.com/i.png", std::nullopt, true, true, 5), show() },
        // A subframe the engine can show is shown, attachment or not.
        { "a subframe attachment", response("application/pdf", pdfUrl, "attachment; filename=x.pdf", true, false), show() },
        // Inline with a name: shown, the tab labelled.
        { "a PDF inline", response("application/pdf", pdfUrl, "inline; filename=x.pdf"), label("x.pdf") },
        { "inline without any name", response("application/pdf", "https://example.com/?id=1", "inline"), show() },
        // Downloadable kinds of type, tested as written (case-sensitive).
        { "a PDF without header", response("application/pdf", pdfUrl), download("report.pdf") },
        { "audio", response("audio/mpeg", "https://example.com/a.mp3"), download("a.mp3") },
        { "binary", response("binary/octet-stream", "https://example.com/b.bin"), download("b.bin") },
        { "video", response("video/mp4", "https://example.com/v.mp4"), download("v.mp4") },
        { "the type's case counts", response("Application/PDF", pdfUrl), show() },
        { "the query is cut off", response("application/octet-stream", "https://example.com/get?id=5"), download("get") },
        // Images download only as attachments.
        { "an image attachment", response("image/png", "https://example.com/i", "attachment; filename=p.png"), download("p.png") },
        { "attachment in capitals", response("image/png", "https://example.com/i", "ATTACHMENT; filename=p.png"), download("p.png") },
        { "an image attachment named by the host", response("image/png", "https://intranet/", "attachment"), download("intranet") },
        { "an image attachment named by its type", response("image/png", "https://example.com/?id=1", "attachment"), download("image.png") },
        { "an image type without slash is shown", response("image", "https://example.com/?id=1", "attachment"), show() },
        { "an image without header", response("image/png", "https://example.com/i.png"), show() },
        // Everything else is shown.
        { "a CSV attachment the engine can show", response("text/csv", "https://example.com/t", "attachment; filename=t.csv"), show() },
        { "a page", response("text/html", "https://example.com/"), show() },
        { "a local PDF the application opened", response("application/pdf", "file:///home/u/Downloads/report.pdf"), show() },
        { "a local attachment", response("application/zip", "file:///tmp/a.zip", "attachment; filename=a.zip", false), show() },
        // Names are made safe; an unsafe header name leaves the address to name the file.
        { "a header climbing folders", response("application/octet-stream", "https://example.com/x", "attachment; filename=\"../../evil.sh\""), download("evil.sh") },
        { "a header that is only dots", response("application/octet-stream", "https://example.com/files/real.bin", "attachment; filename=.."), download("real.bin") },
        { "an undecodable header", response("application/octet-stream", "https://example.com/files/real.bin", "attachment; filename=%ZZ"), download("real.bin") },
        { "a hidden name in the label", response("application/pdf", pdfUrl, "inline; filename=.x.pdf"), label("x.pdf") },
        { "no name anywhere", response("application/zip", "https://example.com/?id=1", std::nullopt, false), download("Filename.Unavailable") },
    };
    for (const auto& testCase : cases) {
        // Adds the case's text to a failure message; without it, every failure in the loop would
        // point at the same lines.
        SCOPED_TRACE(testCase.what);
        Decision decision = KVResponseDecision::decide(testCase.input);
        EXPECT_EQ(decision.outcome, testCase.decision.outcome);
        // Checked for shown responses as well: the subframe attachment has x.pdf in its header,
        // yet its decision must carry no name.
        EXPECT_EQ(decision.name, testCase.decision.name);
    }
}

TEST(KVResponseDecision, ANameIsQueuedPromptedForOrDropped)
{
    // The last part, "file", appears in no expected decision: the address has to be present, but
    // it does not replace a missing or unusable name.
    const std::string url = "https://example.com/file";
    struct Case {
        const char* what;
        std::optional<std::string> name;
        std::string url;
        bool alwaysPromptForSave;
        // Cases that drop the name expect {}, a default-built decision, so the defaults of
        // QueueingDecision are part of what is tested.
        QueueingDecision decision;
    };
    // Dropping goes before prompting: "README" is dropped even with alwaysPromptForSave set. The
    // name is mended before its dot is looked for: "../../evil.sh" becomes "evil.sh" and is
    // queued, while ".pdf" loses its leading dot, becomes "pdf" and is dropped for having none
    // left. "Filename.Unavailable" has a dot, so it passes that test and is prompted for even when
    // the setting is off.
    const Case cases[] = {
        { "a plain name", "a.pdf", url, false, { Queueing::queue, "a.pdf" } },
        { "always prompt", "a.pdf", url, true, { Queueing::prompt, "a.pdf" } },
        { "the unavailable name prompts anyway", "Filename.Unavailable", url, false, { Queueing::prompt, "Filename.Unavailable" } },
        { "no name", std::nullopt, url, true, {} },
        { "an empty name", "", url, false, {} },
        { "no extension", "README", url, true, {} },
        { "a host name without dot", "intranet", url, false, {} },
        { "no address", "a.pdf", "", false, {} },
        { "an unsafe name is mended", "../../evil.sh", url, false, { Queueing::queue, "evil.sh" } },
        { "a name whose only dot was hiding it", ".pdf", url, false, {} },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // Compares outcome and name together, so a right outcome with an unmended name still
        // fails.
        EXPECT_EQ(KVResponseDecision::queueing(testCase.name, testCase.url, testCase.alwaysPromptForSave), testCase.decision);
    }
}
