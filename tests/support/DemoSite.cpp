/*
 * Supplies the demo site's dynamic answers and the data they carry. registerDemoHandlers ties
 * three paths to the server: the sign-in handler decodes a posted form and builds an HTML page,
 * while the two downloads wrap fixed bytes as attachments. The report and archive functions return
 * the same bytes on every call, so a test can compare a downloaded file with them.
 */
#include "DemoSite.h"

#include "TestHttpServer.h"
#include "logic/base/KVGObjectRef.h"

#include <glib.h>
#include <libsoup/soup.h>

namespace {

std::string escapedForHtml(const std::string& text)
{
    KVGChars escaped(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
    return escaped.get();
}

std::string formField(GHashTable* form, const char* name)
{
    // The table owns the string, so it is copied on return. A missing field becomes an empty
    // string, which lets the caller treat missing and blank alike.
    const auto* value = static_cast<const char*>(g_hash_table_lookup(form, name));
    return value ? value : "";
}

// Title and content go into the markup unchanged, so callers must escape any text that came from a
// request.
std::string page(const std::string& title, const std::string& content)
{
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>" + title + "</title>\n<link rel=\"stylesheet\" href=\"/site.css\">\n</head>\n<body>\n"
           "<header class=\"site-header\"><a class=\"brand\" href=\"/\">Sitewrap Demo</a></header>\n"
           "<main>\n" + content + "\n</main>\n</body>\n</html>\n";
}

TestHttpResponse answerLogin(const TestHttpRequest& request)
{
    TestHttpResponse response;
    if (request.method != "POST") {
        // 303 makes the client fetch the form with GET, whatever method it used here.
        response.status = 303;
        response.headers["Location"] = "/login.html";
        return response;
    }

    // The decoded table must outlive both lookups below, which read from it.
    KVGHashTable form(soup_form_decode(request.body.c_str()));
    const std::string userName = formField(form.get(), "username");
    const std::string password = formField(form.get(), "password");
    if (userName.empty() || password.empty()) {
        response.status = 400;
        response.body = page("Sign in failed",
            "<h1>Sign in failed</h1>\n<p>Both a user name and a password are needed.</p>\n"
            "<p><a href=\"/login.html\">Try again</a></p>");
        return response;
    }
    // A session cookie, as a real sign-in would set, so cookie policies have something to act on.
    response.headers["Set-Cookie"] = "demo_session=signed-in; Path=/; SameSite=Lax";
    // The user name is the one part taken from the request, so it is escaped: "<b>" is shown as
    // text, written "&lt;b&gt;".
    response.body = page("Signed in",
        "<h1>Signed in</h1>\n<p id=\"signed-in-user\">Signed in as <strong>" + escapedForHtml(userName) + "</strong>.</p>\n"
        "<p><a href=\"/\">Back to the start page</a></p>");
    return response;
}

// The file name is placed between quotes as it stands, so it must hold no quote or line break
// itself.
TestHttpResponse attachment(const std::string& fileName, const std::string& contentType, std::string body)
{
    TestHttpResponse response;
    response.contentType = contentType;
    response.headers["Content-Disposition"] = "attachment; filename=\"" + fileName + "\"";
    response.body = std::move(body);
    return response;
}

} // namespace

std::string demoSiteRoot()
{
    return SITEWRAP_TEST_RESOURCES_DIR "/demo-site";
}

std::string demoReportText()
{
    return "Sitewrap demo report\n"
           "====================\n"
           "\n"
           "Unread messages: 3\n"
           "Downloads finished: 2\n"
           "Signed in users: 1\n";
}

std::string demoArchiveBytes()
{
    // A pseudo-random stream rather than a short repeating pattern, so a resumed download that
    // continues at the wrong offset yields different bytes and is caught by a comparison.
    static const std::string bytes = [] {
        std::string result(demoArchiveSize, '\0');
        // The seed must not be zero: shifts and XORs would keep a zero state at zero and fill the
        // archive with zero bytes. From this seed the first round gives 0x69d66041, so the first
        // byte is 0x41.
        uint32_t state = 0x5eed1234u;
        for (char& byte : result) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = static_cast<char>(state & 0xff);
        }
        return result;
    }();
    // The bytes are built once, on the first call, and each caller gets its own copy of about 3
    // MiB.
    return bytes;
}

void registerDemoHandlers(TestHttpServer& server)
{
    server.handle("/login", answerLogin);
    server.handle("/download/report.txt", [](const TestHttpRequest&) {
        return attachment("report.txt", "text/plain; charset=utf-8", demoReportText());
    });
    server.handle("/download/archive.bin", [](const TestHttpRequest&) {
        return attachment("archive.bin", "application/octet-stream", demoArchiveBytes());
    });
}
