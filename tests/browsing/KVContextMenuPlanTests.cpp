#include "logic/browsing/KVContextMenuPlan.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using Kind = KVContextMenuPlan::EngineKind;
using Item = KVContextMenuPlan::EngineItem;

// An entry written as "title|identifier|engine index", "-" for a separator, "+" before an added one.
std::vector<std::string> describe(const std::vector<KVContextMenuPlan::Entry>& entries)
{
    std::vector<std::string> lines;
    for (const auto& entry : entries) {
        if (entry.separator) {
            lines.push_back("-");
            continue;
        }
        lines.push_back((entry.added ? "+" : "") + entry.title + "|" + entry.identifier + "|" + std::to_string(entry.engineItem));
    }
    return lines;
}

const Item separator { Kind::separator, "" };
const Item openLink { Kind::openLink, "_Open Link" };
const Item openLinkInNewWindow { Kind::openLinkInNewWindow, "Open Link in New _Window" };
const Item downloadLinkedFile { Kind::downloadLinkedFile, "_Download Linked File" };
const Item copyLink { Kind::other, "Copy Link Add_ress" };
const Item openImageInNewWindow { Kind::openImageInNewWindow, "Open _Image in New Window" };
const Item saveImage { Kind::downloadImage, "Sa_ve Image As" };
const Item copyImage { Kind::other, "Cop_y Image" };
const Item back { Kind::other, "_Back" };
const Item reload { Kind::other, "_Reload" };
const Item inspect { Kind::inspectElement, "Inspect _Element" };

} // namespace

TEST(KVContextMenuPlan, EngineItemsKeepTitleAndOrderAndLinksGainANewTabEntry)
{
    struct Case {
        const char* what;
        std::vector<Item> items;
        bool developerExtras;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "a link: the new-tab entry follows Open Link and stands for it",
          { openLink, openLinkInNewWindow, separator, downloadLinkedFile, copyLink }, false,
          { "_Open Link|openLink|0", "+Open Link in New Tab|openLinkInNewTab|0", "Open Link in New _Window|openLinkInNewWindow|1", "-",
            "_Download Linked File|downloadLinkedFile|3", "Copy Link Add_ress||4" } },
        { "no Open Link: the new-tab entry goes before Open Link in New Window and stands for it",
          { copyLink, openLinkInNewWindow, downloadLinkedFile }, false,
          { "Copy Link Add_ress||0", "+Open Link in New Tab|openLinkInNewTab|1", "Open Link in New _Window|openLinkInNewWindow|1",
            "_Download Linked File|downloadLinkedFile|2" } },
        { "the engine already has the entry (another letter case): no second one",
          { openLink, { Kind::other, "OPEN LINK IN NEW _TAB" }, openLinkInNewWindow }, false,
          { "_Open Link|openLink|0", "OPEN LINK IN NEW _TAB||1", "Open Link in New _Window|openLinkInNewWindow|2" } },
        { "an image without a link: no new-tab entry",
          { openImageInNewWindow, saveImage, copyImage }, false,
          { "Open _Image in New Window|openImageInNewWindow|0", "Sa_ve Image As|downloadImage|1", "Cop_y Image||2" } },
        { "an image inside a link: both sets, the new-tab entry after Open Link",
          { openLink, openLinkInNewWindow, separator, openImageInNewWindow, saveImage }, false,
          { "_Open Link|openLink|0", "+Open Link in New Tab|openLinkInNewTab|0", "Open Link in New _Window|openLinkInNewWindow|1", "-",
            "Open _Image in New Window|openImageInNewWindow|3", "Sa_ve Image As|downloadImage|4" } },
        { "a plain page without developer extras: no inspector and no separator left dangling",
          { back, reload, separator, inspect }, false,
          { "_Back||0", "_Reload||1" } },
        { "a plain page with developer extras keeps the inspector",
          { back, reload, separator, inspect }, true,
          { "_Back||0", "_Reload||1", "-", "Inspect _Element||3" } },
        { "a link without developer extras: the new-tab entry still lands after Open Link",
          { inspect, separator, openLink, openLinkInNewWindow }, false,
          { "_Open Link|openLink|2", "+Open Link in New Tab|openLinkInNewTab|2", "Open Link in New _Window|openLinkInNewWindow|3" } },
        { "an empty menu stays empty", {}, false, {} },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(describe(KVContextMenuPlan::plan(testCase.items, testCase.developerExtras)), testCase.expected) << testCase.what;
}

TEST(KVContextMenuPlan, ChoosingAnEntrySetsItsActionCodeAndSaysWhoActs)
{
    using Perform = KVContextMenuPlan::Perform;
    struct Case {
        const char* identifier;
        bool openAllLinksInCurrentTab;
        KVContextMenuPlan::Choice expected;
    };
    const Case cases[] = {
        { "openLink", false, { 1, Perform::engineAction } },
        { "openLink", true, { 1, Perform::openLinkHere } },
        { "openLinkInNewTab", false, { 2, Perform::openLinkInNewTab } },
        { "openLinkInNewTab", true, { 2, Perform::openLinkInNewTab } },
        { "openLinkInNewWindow", false, { 3, Perform::engineAction } },
        { "openImageInNewWindow", true, { 5, Perform::engineAction } },
        { "downloadLinkedFile", false, { 6, Perform::downloadLinkedFile } },
        { "downloadImage", false, { 8, Perform::downloadImage } },
        // Named in the list of codes, but no entry carries them: nothing is set.
        { "openImageInNewTab", false, { -1, Perform::engineAction } },
        { "downloadLinkedImage", false, { -1, Perform::engineAction } },
        { "", false, { -1, Perform::engineAction } },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(KVContextMenuPlan::choose(testCase.identifier, testCase.openAllLinksInCurrentTab), testCase.expected)
            << testCase.identifier << " all links here " << testCase.openAllLinksInCurrentTab;
}

TEST(KVContextMenuPlan, ADownloadIsNamedAfterTheLastPartOfItsAddress)
{
    const std::pair<const char*, const char*> cases[] = {
        { "http://127.0.0.1:8080/files/report.pdf", "report.pdf" },
        { "https://example.test/a/b/photo.png?size=2", "photo.png?size=2" },
        { "https://example.test/a/photo.png#top", "photo.png" },
        { "https://example.test/", "Filename.Unavailable" },
        { "https://example.test", "Filename.Unavailable" },
        { "ftp://example.test/pub/", "Filename.Unavailable" },
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(KVContextMenuPlan::downloadFileName(url), expected) << url;
}

TEST(KVContextMenuPlan, AnImageHeldAsADataAddressIsSavedUnderItsKindAndSubtype)
{
    using DataFile = KVContextMenuPlan::DataFile;
    struct Case {
        const char* url;
        std::optional<DataFile> expected;
    };
    const Case cases[] = {
        { "data:image/png;base64,iVBORw==", DataFile { "Image.png", std::string("\x89PNG", 4) } },
        { "data:application/pdf;base64,JVBERg==", DataFile { "Document.pdf", "%PDF" } },
        { "data:application/PDF;base64,JVBERg==", DataFile { "Document.PDF", "%PDF" } },
        { "data:image/svg+xml;base64,PHN2Zy8+", DataFile { "Image.svg+xml", "<svg/>" } },
        // A subtype shorter than three letters, no base64 mark, another kind, bad bytes: nothing.
        { "data:image/x;base64,iVBORw==", std::nullopt },
        { "data:image/png,rawbytes", std::nullopt },
        { "data:image/png;charset=utf-8;base64,iVBORw==", std::nullopt },
        { "data:text/html;base64,PGI+", std::nullopt },
        { "data:application/zip;base64,UEsDBA==", std::nullopt },
        { "data:image/png;base64,not*base64!", std::nullopt },
        { "data:image/png;base64,", std::nullopt },
        // The subtype names the file: it cannot climb out of the downloads folder.
        { "data:image/../../x;base64,iVBORw==", std::nullopt },
        { "data:image/..png;base64,iVBORw==", std::nullopt },
        { "https://example.test/image.png", std::nullopt },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(KVContextMenuPlan::dataFile(testCase.url), testCase.expected) << testCase.url;
}
