/*
 * Each navigation passes through three stages here: the engine's or the web process's facts become
 * a plain input, KVNavigationDecision::decide judges it, and carryOut does whatever the engine
 * can't do itself. decidePolicy is the normal entry. An address refused while its frame was
 * unknown is remembered there and settled in decideResponse, or dropped from the memory when the
 * web process reports through handOutRefusedRequest that it stopped the request. The web process
 * works from its own copy of the allow-list, so that copy is refreshed before a navigation is
 * answered. The hooks in Desktop may be empty and are tested before each call.
 */
#include "engine/browsing/KVNavigationPolicy.h"

#include "engine/browsing/KVUserQuestions.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/browsing/KVBrowsingDefaults.h"
#include "logic/browsing/KVWebProcessMessages.h"
#include "logic/browsing/KVWhiteListManager.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVBundle.h"
#include "logic/stores/KVManager.h"
#include "logic/stores/KVUserDefaults.h"

#include <giomm/appinfo.h>
#include <glibmm/main.h>
#include <memory>

namespace {

// Entries for navigations whose responses never came (cancelled, failed) must not pile up.
constexpr size_t mostRememberedRefusals = 64;

// Returns at once; the launch finishes later on the main loop. The finishing call throws when no
// application could be started, so `afterLaunch` runs only after a launch that worked, and a
// failed one ends with the warning.
void launchDefault(const std::string& url, std::function<void()> afterLaunch)
{
    Gio::AppInfo::launch_default_for_uri_async(url, [url, afterLaunch](Glib::RefPtr<Gio::AsyncResult>& result) {
        try {
            Gio::AppInfo::launch_default_for_uri_finish(result);
        } catch (const Glib::Error& error) {
            g_warning("error: %s", error.what().c_str());
            return;
        }
        if (afterLaunch)
            afterLaunch();
    });
}

} // namespace

// The hooks capture `questions` as a bare pointer and may run at any later time, also from a
// launch still under way, so it has to outlive the returned Desktop and its pending launches.
KVNavigationPolicy::Desktop KVNavigationPolicy::systemDesktop(KVUserQuestions* questions)
{
    Desktop desktop;
    desktop.applicationNameForUrl = [](const std::string& url) -> std::optional<std::string> {
        // An address without a valid scheme gives null here, which reads as "no application", the
        // same as a scheme nobody has registered for.
        KVGChars scheme(g_uri_parse_scheme(url.c_str()));
        if (!scheme)
            return std::nullopt;
        Glib::RefPtr<Gio::AppInfo> application = Gio::AppInfo::get_default_for_uri_scheme(scheme.get());
        if (!application)
            return std::nullopt;
        return application->get_display_name();
    };
    desktop.openInDefaultBrowser = [questions](const std::string& url, bool inBackground) {
        // The desktop offers no launch that leaves the focus here, so the window takes it back.
        std::function<void()> takeFocusBack;
        // Both conditions are needed: a launch in the foreground should keep the focus in the
        // browser, and without `questions` there is no window to present. Otherwise the function
        // stays empty and launchDefault skips it.
        if (inBackground && questions)
            takeFocusBack = [questions] { questions->presentActiveWindow(); };
        launchDefault(url, std::move(takeFocusBack));
    };
    desktop.openWithDefaultApplication = [](const std::string& url) { launchDefault(url, {}); };
    // `askToOpen` stays empty in this case, and carryOut takes an empty hook as a reason to open
    // nothing.
    if (!questions)
        return desktop;
    desktop.askToOpen = [questions](WebKitWebView* view, const std::string& applicationName, std::function<void()> open) {
        KVUserQuestions::Question question { KVNavigationDecision::openApplicationMessage(applicationName),
                                             KVNavigationDecision::openApplicationInformativeText,
                                             { { KVNavigationDecision::openButtonTitle, GTK_RESPONSE_ACCEPT },
                                               { KVNavigationDecision::cancelButtonTitle, GTK_RESPONSE_CANCEL } },
                                             GTK_RESPONSE_ACCEPT, GTK_RESPONSE_CANCEL };
        // A missing view only means the question has no parent widget. Every answer other than
        // accept, closing the question included, leaves the address unopened.
        questions->ask(view ? GTK_WIDGET(view) : nullptr, question, [open](int answer) {
            if (answer == GTK_RESPONSE_ACCEPT && open)
                open();
        });
    };
    return desktop;
}

// The services arrive in a struct passed by value, but its members are references, so the objects
// behind them are used directly and changes to the settings or the list are seen at the next
// navigation.
KVNavigationPolicy::KVNavigationPolicy(WebKitWebView* view, Client& client, Services services)
    : m_view(view)
    , m_client(client)
    , m_whiteList(services.whiteList)
    , m_behavior(services.behavior)
    , m_defaults(services.defaults)
    , m_desktop(services.desktop)
    , m_messageConnection(m_view, "user-message-received", G_CALLBACK(userMessageReceived), this)
{
}

KVNavigationPolicy::~KVNavigationPolicy() = default;

// Call this before `context` starts its first web process: the signal connected here is emitted
// just before a process is launched, so one already running would get neither the extension nor
// the list.
void KVNavigationPolicy::prepareWebProcesses(WebKitWebContext* context, const KVWhiteListManager& whiteList, const std::string& extensionsFolder)
{
    if (!g_file_test((extensionsFolder + "/" + KVBundle::webExtensionFileName).c_str(), G_FILE_TEST_IS_REGULAR))
        g_warning("the web-process extension is missing from %s: a page's own navigations outside the allow-list are "
                  "stopped only at their response", extensionsFolder.c_str());
    struct Preparation {
        const KVWhiteListManager& whiteList;
        std::string folder;
    };
    // The handler runs again for each new web process, so its data must last as long as the
    // connection; the destroy notifier frees it when the handler goes. `Preparation` copies the
    // folder but only refers to the list, which therefore has to outlive the context.
    g_signal_connect_data(
        context, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* context, gpointer data) {
            auto* preparation = static_cast<Preparation*>(data);
            webkit_web_context_set_web_extensions_directory(context, preparation->folder.c_str());
            // The list is serialized at launch time rather than once up front, so a process
            // started late gets the current state. If serializing fails the process starts without
            // a list.
            if (auto state = KVManager::serialize(preparation->whiteList.stateObject()))
                webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string(state->c_str()));
        }),
        new Preparation { whiteList, extensionsFolder }, [](gpointer data, GClosure*) { delete static_cast<Preparation*>(data); },
        GConnectFlags(0));
    // Requests the extension turned away end here as cancelled, so the page that asked stays.
    webkit_web_context_register_uri_scheme(
        context, KVWebProcessMessages::refusedScheme,
        [](WebKitURISchemeRequest* request, gpointer) {
            KVGError error(g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "stopped before it left"));
            webkit_uri_scheme_request_finish_error(request, error.get());
        },
        nullptr, nullptr);
}

// Compares whole serialized states, so any difference in the text counts as a change. Nothing has
// been recorded for a new policy, so its first navigation sends the list even if the process
// already got the same one at start-up.
void KVNavigationPolicy::sendAllowListIfChanged()
{
    auto state = KVManager::serialize(m_whiteList.stateObject());
    if (!state || state == m_allowListSent)
        return;
    // No reply is asked for. The message and its variant are both created floating and are taken
    // over by the call, so nothing is released here.
    webkit_web_view_send_message_to_page(m_view, webkit_user_message_new(KVWebProcessMessages::allowList, g_variant_new_string(state->c_str())),
                                         nullptr, nullptr, nullptr);
    // Recorded only once the message is on its way, so a state that could not be serialized leaves
    // the old record in place and is tried again at the next navigation.
    m_allowListSent = std::move(state);
}

// FALSE leaves messages of other names to other handlers. A message of our name is claimed with
// TRUE even when its content is rejected, so nobody else tries to read it.
gboolean KVNavigationPolicy::userMessageReceived(WebKitWebView*, WebKitUserMessage* message, gpointer self)
{
    if (g_strcmp0(webkit_user_message_get_name(message), KVWebProcessMessages::refusedNavigation) != 0)
        return FALSE;
    // What a web process says is checked like anything else a page sends.
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
        g_warning("a refused navigation of the wrong type was ignored");
        return TRUE;
    }
    // The length comes from the variant, so the bound is checked before the address is copied into
    // a string.
    gsize length = 0;
    const char* url = g_variant_get_string(parameters, &length);
    if (length > KVWebProcessMessages::largestAddress) {
        g_warning("a refused navigation of %zu bytes, past the bound of %zu, was ignored", static_cast<size_t>(length),
                  KVWebProcessMessages::largestAddress);
        return TRUE;
    }
    static_cast<KVNavigationPolicy*>(self)->handOutRefusedRequest(std::string(url, length));
    return TRUE;
}

// The request itself is already stopped in the web process; what remains is to decide whether the
// address still belongs in the default browser.
void KVNavigationPolicy::handOutRefusedRequest(const std::string& url)
{
    // Its response will never come.
    m_refusedInUnknownFrame.erase(url);
    if (!url.starts_with("http://") && !url.starts_with("https://")) {
        g_warning("a refused navigation that is no web address was ignored");
        return;
    }
    // The web process has judged where the navigation began; here only the address is judged again,
    // so that nothing this list admits is ever sent out.
    KVNavigationDecision::Input input = inputFor(url);
    // Without a source and with the main frame as target, the decision rests on the address and
    // not on the page the view shows at this moment.
    input.sourceURL.reset();
    input.target = KVNavigationDecision::Target::mainFrame;
    KVNavigationDecision::Decision answer = KVNavigationDecision::decide(input, m_whiteList);
    // The process may have judged with an older list than the one used here. Only a decision for
    // the system browser is carried out; every other outcome ends with the log line.
    if (answer.action != KVNavigationDecision::Action::openInSystemBrowser) {
        g_message("a navigation stopped by a web process is admitted by the allow-list now; it is not sent out");
        return;
    }
    carryOut(answer);
}

// Holds a single address: a second call before the navigation arrives replaces the first.
// decidePolicy uses it up at the first match.
void KVNavigationPolicy::willLoadInMainFrame(const std::string& url)
{
    m_expectedMainFrameLoad = url;
}

std::string KVNavigationPolicy::requestUri(WebKitURIRequest* request)
{
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

// There is no default label, so the compiler can point out a kind added to the enumeration; a
// value outside the listed ones still ends as `other`.
KVNavigationType KVNavigationPolicy::navigationTypeOf(WebKitNavigationType type)
{
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return KVNavigationType::linkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return KVNavigationType::formSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return KVNavigationType::backForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return KVNavigationType::reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return KVNavigationType::formResubmitted;
    case WEBKIT_NAVIGATION_TYPE_OTHER: break;
    }
    return KVNavigationType::other;
}

KVPageWindowDecision::Input KVNavigationPolicy::pageWindowInput(WebKitNavigationAction* action, long contextualMenuAction,
                                                                bool openAllLinksInCurrentTab, bool hasDelegate,
                                                                bool hasLastCauseUIElement, bool requestingViewInWindow)
{
    KVPageWindowDecision::Input input;
    input.url = requestUri(webkit_navigation_action_get_request(action));
    input.contextualMenuAction = contextualMenuAction;
    input.navigationType = navigationTypeOf(webkit_navigation_action_get_navigation_type(action));
    input.openAllLinksInCurrentTab = openAllLinksInCurrentTab;
    input.hasDelegate = hasDelegate;
    input.hasLastCauseUIElement = hasLastCauseUIElement;
    input.requestingViewInWindow = requestingViewInWindow;
    return input;
}

// Gathers what depends on the view and the settings; the target, modifiers and mouse button are
// left for the caller to fill in. The desktop is asked for an application only when the scheme
// needs one, which spares ordinary addresses the lookup.
KVNavigationDecision::Input KVNavigationPolicy::inputFor(const std::string& url) const
{
    KVNavigationDecision::Input input;
    input.url = url;
    if (KVNavigationDecision::needsSchemeApplication(url) && m_desktop.applicationNameForUrl)
        input.schemeApplicationName = m_desktop.applicationNameForUrl(url);
    input.sourceURL = m_client.navigationSourceURL();
    input.isRecentNewTab = m_client.navigationIsRecentNewTab();
    input.isRecentNewWindow = m_client.navigationIsRecentNewWindow();
    input.openOtherAppInBackground = m_behavior.openOtherAppInBackground();
    input.webmailHost = KVBrowsingDefaults::webmailHost(m_defaults);
    return input;
}

bool KVNavigationPolicy::decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return false;
    // Has to come before the engine is answered: once the navigation is let through, the web
    // process may judge its request, and it should do so with the new list.
    sendAllowListIfChanged();
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string url = requestUri(webkit_navigation_action_get_request(action));

    KVNavigationDecision::ActionFacts facts;
    facts.newWindowAction = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    facts.navigationType = navigationTypeOf(webkit_navigation_action_get_navigation_type(action));
    facts.userGesture = webkit_navigation_action_is_user_gesture(action);
    facts.redirect = webkit_navigation_action_is_redirect(action);
    // The engine may have added a "/" to a bare host.
    if (m_expectedMainFrameLoad && (url == *m_expectedMainFrameLoad || url == *m_expectedMainFrameLoad + "/")) {
        facts.startedByController = true;
        // Forgotten at once, so a later click on a link to the same address is not mistaken for
        // the controller's own load.
        m_expectedMainFrameLoad.reset();
    }

    KVNavigationDecision::Input input = inputFor(url);
    input.target = KVNavigationDecision::targetOf(facts);
    auto modifiers = static_cast<GdkModifierType>(webkit_navigation_action_get_modifiers(action));
    // The lock keys are left out: Num Lock is on for most keyboards and must not spoil a Ctrl-click.
    input.modifiers.control = modifiers & GDK_CONTROL_MASK;
    input.modifiers.shift = modifiers & GDK_SHIFT_MASK;
    input.modifiers.alt = modifiers & GDK_MOD1_MASK;
    input.modifiers.super = modifiers & (GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK);
    input.mouseButton = webkit_navigation_action_get_mouse_button(action);
    // This engine's interface does not mark download-attribute links on the action; it turns them
    // into downloads by itself once the response arrives.
    input.engineMarksDownload = false;
    // A redirect leads to an address the controller did not choose, so it does not count as the
    // application's load even when it matches the expected one.
    input.loadedByApplication = facts.startedByController && !facts.redirect;

    KVNavigationDecision::Decision answer = KVNavigationDecision::decide(input, m_whiteList);
    switch (answer.policy) {
    case KVNavigationDecision::Policy::cancel:
        webkit_policy_decision_ignore(decision);
        break;
    case KVNavigationDecision::Policy::allow:
        webkit_policy_decision_use(decision);
        break;
    case KVNavigationDecision::Policy::download:
        webkit_policy_decision_download(decision);
        break;
    }
    // The set never grows past 64 entries: with 64 in it, the next refusal empties it and is then
    // stored as the only one. Refusals dropped this way are no longer judged again at their
    // response.
    if (answer.judgeAgainAtResponse) {
        if (m_refusedInUnknownFrame.size() >= mostRememberedRefusals)
            m_refusedInUnknownFrame.clear();
        m_refusedInUnknownFrame.insert(url);
    }
    // Comes after the engine has its answer and the refusal is stored, because the client may
    // destroy this policy inside the call. Only a constant is returned afterwards.
    carryOut(answer);
    return true;
}

// The entry is erased before the frame is checked, so one response uses it up whether it belongs
// to the main frame or not. A response whose address was never remembered costs only this lookup.
bool KVNavigationPolicy::decideResponse(WebKitResponsePolicyDecision* decision)
{
    std::string url = requestUri(webkit_response_policy_decision_get_request(decision));
    if (m_refusedInUnknownFrame.erase(url) == 0 || !webkit_response_policy_decision_is_main_frame_main_resource(decision))
        return false;
    KVNavigationDecision::Input input = inputFor(url);
    input.target = KVNavigationDecision::Target::mainFrame;
    KVNavigationDecision::Decision answer = KVNavigationDecision::decide(input, m_whiteList);
    // The list or the view's state may have changed since the first refusal, so the decision is
    // made afresh; unless it still sends the page out, the caller handles the response as usual.
    if (answer.action != KVNavigationDecision::Action::openInSystemBrowser)
        return false;
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    carryOut(answer);
    return true;
}

// Reads the other way round from its name: false means the list admits the address and the caller
// should load it, true means the caller must not. The answer is true even when no browser hook is
// set.
bool KVNavigationPolicy::openURLIfAllowed(const std::string& url)
{
    if (m_whiteList.isUrlAllow(url))
        return false;
    if (auto& open = m_desktop.openInDefaultBrowser)
        open(url, m_behavior.openOtherAppInBackground());
    return true;
}

void KVNavigationPolicy::carryOut(const KVNavigationDecision::Decision& decision)
{
    // Bound to a local so that the callback below can hold the desktop by reference without
    // capturing `this`, which may be gone when the user answers.
    const Desktop& desktop = m_desktop;
    switch (decision.action) {
    case KVNavigationDecision::Action::none:
        return;
    case KVNavigationDecision::Action::askToOpenInApplication:
        if (desktop.askToOpen) {
            // The answer may come after this policy's view is gone; the desktop outlives it.
            desktop.askToOpen(m_view, decision.applicationName, [&desktop, url = decision.url] {
                if (desktop.openWithDefaultApplication)
                    desktop.openWithDefaultApplication(url);
            });
        }
        return;
    case KVNavigationDecision::Action::openInNewWebViewController:
        m_client.openInNewWebViewController(decision.url);
        return;
    case KVNavigationDecision::Action::openInSystemBrowser: {
        if (desktop.openInDefaultBrowser)
            desktop.openInDefaultBrowser(decision.url, decision.openInBackground);
        // Closing comes after the launch was requested, since the closing may destroy this policy
        // and with it the members used above.
        if (decision.closeRecentNewTab || decision.closeRecentNewWindow)
            m_client.closeAfterSendingOut(decision.closeRecentNewTab, decision.closeRecentNewWindow);
        return;
    }
    }
}
