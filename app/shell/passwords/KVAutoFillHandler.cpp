/*
 * Fills saved logins into web pages and offers to save or update the ones typed there. Page script
 * messages arrive through the receiver set in the constructor; a reported login form creates a
 * record for its view, and focus, blur and text events do nothing for a view without one. Focus
 * and text events look up saved credentials, and the reply opens or refreshes the menu, whose keys
 * are then taken before the page sees them. A starting navigation checks the record against the
 * saved password and may end in a question to the user. Replies may come late, so they check that
 * the handler and the view still exist.
 */
#include "shell/passwords/KVAutoFillHandler.h"

#include "engine/page/KVScriptMessageHandler.h"
#include "logic/browsing/KVURLParts.h"
#include "logic/page/KVScriptString.h"
#include "logic/passwords/KVServiceManager.h"
#include "shell/KVAlert.h"

#include <algorithm>
#include <gdk/gdkkeysyms.h>
#include <gtkmm/dialog.h>

namespace {

using Event = KVAutoFillMessage::Event;

// These codes reach handleKeyEvent from two sides, page messages and menuKeyCode. None may be 0,
// which menuKeyCode returns for a key the menu does not use.
constexpr long long keyUp = -1;
constexpr long long keyDown = 1;
constexpr long long keyChoose = 13;
constexpr long long keyDismiss = 27;

// Lets the static functions find the handler without creating one. The constructor sets it, and
// the destructor clears it only if it still points to the handler being destroyed.
KVAutoFillHandler* installedHandler = nullptr;

// The menu keys as the page script numbers them; 0 for any other key.
long long menuKeyCode(guint keyval)
{
    switch (keyval) {
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        return keyUp;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        return keyDown;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        return keyChoose;
    case GDK_KEY_Escape:
        return keyDismiss;
    default:
        return 0;
    }
}

// Null when the view is not inside a window, because get_toplevel then returns some other widget
// and the cast fails.
Gtk::Window* windowOf(KVWebView& webView)
{
    return dynamic_cast<Gtk::Window*>(webView.widget().get_toplevel());
}

} // namespace

// A key press the menu took must take its release along, or the page would hear of a key it
// never saw pressed and report it to the menu a second time.
struct KVAutoFillHandler::KeyWatch {
    sigc::connection press;
    sigc::connection release;
    // Key values whose press the menu took and whose release has yet to be taken.
    std::vector<guint> pressedKeys;

    // Both connected handlers hold a raw pointer to this object, so they must be cut before it
    // goes.
    ~KeyWatch()
    {
        press.disconnect();
        release.disconnect();
    }
};

// Created on the first call and never deleted, so its destructor does not run at program exit.
KVAutoFillHandler& KVAutoFillHandler::shared()
{
    static auto* handler = new KVAutoFillHandler(KVServiceManager::sharedManager(), KVScriptMessageHandler::sharedHandler());
    return *handler;
}

KVAutoFillHandler::KVAutoFillHandler(KVServiceManager& service, KVScriptMessageHandler& pages)
    : m_service(service)
    , m_pages(pages)
    , m_autoFillMenuWindowController(std::make_unique<KVAutoFillWindowController>())
{
    autoFillMenuViewController().delegate = this;
    installedHandler = this;
    // The receiver captures `this`, which is why the destructor has to take it back.
    m_pages.setAutoFillReceiver(
        [this](const KVAutoFillMessage& message, KVWebView& webView) { handleAutoFillWithParametersFor(message, webView); });
}

KVAutoFillHandler::~KVAutoFillHandler()
{
    m_windowWatch.disconnect();
    // If a newer handler has been installed since, the receiver is that one's and must stay.
    if (installedHandler == this) {
        installedHandler = nullptr;
        m_pages.setAutoFillReceiver({});
    }
}

void KVAutoFillHandler::handleAutoFillWithParametersFor(const KVAutoFillMessage& message, KVWebView& webView)
{
    // A message that passed the bridge's checks carries a position for the events that need one.
    const KVAutoFillMessage::Position position = message.position.value_or(KVAutoFillMessage::Position {});
    switch (message.event) {
    case Event::onLoginFound:
        onLoginFoundWebView(message.username, message.password, webView);
        break;
    case Event::onUsernameChange:
        onUsernameChangeOffsetWebView(message.text, position, webView);
        break;
    case Event::onPasswordChange:
        onPasswordChangeOffsetWebView(message.text, position, webView);
        break;
    case Event::onUsernameFocused:
        onUsernameFocusedWebView(position, webView);
        break;
    case Event::onPasswordFocused:
        onPasswordFocusedWebView(position, webView);
        break;
    case Event::onUsernameBlurred:
        onUsernameBlurredWithWebView(webView);
        break;
    case Event::onPasswordBlurred:
        onPasswordBlurredWithWebView(webView);
        break;
    // No view is passed on: the key works whichever menu is open.
    case Event::onKeyUp:
        handleKeyEvent(message.keyCode);
        break;
    }
}

// Null means no login form is on record for the view, which callers use as their test for ignoring
// an event. The pointer is good only until the record is erased, so code that waits for a reply
// must copy the record or look it up again.
KVLoginData* KVAutoFillHandler::loginData(const KVWebView& webView)
{
    return const_cast<KVLoginData*>(loginDataForWebView(webView));
}

const KVLoginData* KVAutoFillHandler::loginDataForWebView(const KVWebView& webView) const
{
    // Records are keyed by the view's address. One has to be forgotten before its view is
    // destroyed, or a later view at the same address would inherit it.
    auto found = m_loginForms.find(&webView);
    return found == m_loginForms.end() ? nullptr : &found->second;
}

void KVAutoFillHandler::onLoginFoundWebView(const std::string& username, const std::string& password, KVWebView& webView)
{
    const std::string url = webView.url();
    // Replaces an earlier record of the same view, along with what was typed into that form. The
    // host is "" when the address has none.
    m_loginForms[&webView] = KVLoginData(username, password, KVURLParts::host(url).value_or(""), url);
    // Fills without asking only when the form already holds a saved user name. With "ann" in the
    // form and "ann" and "bob" saved, ann's password is filled in; with "carol" in the form
    // nothing happens.
    savedCredentialsForWebViewWithUserWithReply(webView, username, [](KVWebView& view, std::vector<KVCredentials> saved) {
        if (!saved.empty())
            autoFillPasswordWebView(saved.front().username(), saved.front().password(), view);
    });
}

void KVAutoFillHandler::onUsernameChangeOffsetWebView(const std::string& text, KVAutoFillMessage::Position position, KVWebView& webView)
{
    KVLoginData* form = loginData(webView);
    if (!form)
        return;
    // The record is updated before the menu is dealt with, because the reply that opens a menu
    // filters by the user name in the record.
    form->usernameDidChange(text);
    if (isAutoFillMenuVisible())
        refreshAutoFillMenu(webView, text, position);
    else
        showAutoFillMenuWithWebViewAtForFieldType(webView, position, KVAutoFillFieldType::username);
}

void KVAutoFillHandler::refreshAutoFillMenu(KVWebView& webView, const std::string& typed, KVAutoFillMessage::Position position)
{
    // Numbers the lookups so that only the latest may touch the menu. If "a" starts lookup 7 and
    // "an" starts lookup 8, a late answer to 7 finds 8 in m_menuRequest and is dropped. An answer
    // that comes after the menu closed does not open it again.
    const unsigned request = ++m_menuRequest;
    savedCredentialsForWebViewWithReply(webView, [this, request, typed, position](KVWebView& view, std::vector<KVCredentials> saved) {
        if (request != m_menuRequest || !isAutoFillMenuVisible())
            return;
        auto items = KVAutoFillMenuModel::itemsForField(saved, typed, KVAutoFillFieldType::username);
        if (items.empty()) {
            hideAutoFillMenu();
            return;
        }
        // A menu that cannot be placed is closed, since its rows have already been replaced.
        if (!placeAutoFillMenu(view, std::move(items), position))
            hideAutoFillMenu();
    });
}

void KVAutoFillHandler::onPasswordChangeOffsetWebView(const std::string& text, KVAutoFillMessage::Position position, KVWebView& webView)
{
    KVLoginData* form = loginData(webView);
    if (!form)
        return;
    form->passwordDidChange(text);
    // The typed password never filters the menu. The menu opens here only when the field has been
    // emptied, and one that is already open stays as it is.
    if (!isAutoFillMenuVisible() && text.empty())
        showAutoFillMenuWithWebViewAtForFieldType(webView, position, KVAutoFillFieldType::password);
}

void KVAutoFillHandler::onUsernameFocusedWebView(KVAutoFillMessage::Position position, KVWebView& webView)
{
    if (loginData(webView))
        showAutoFillMenuWithWebViewAtForFieldType(webView, position, KVAutoFillFieldType::username);
}

void KVAutoFillHandler::onPasswordFocusedWebView(KVAutoFillMessage::Position position, KVWebView& webView)
{
    if (loginData(webView))
        showAutoFillMenuWithWebViewAtForFieldType(webView, position, KVAutoFillFieldType::password);
}

void KVAutoFillHandler::onUsernameBlurredWithWebView(KVWebView& webView)
{
    if (loginData(webView))
        hideAutoFillMenu();
}

void KVAutoFillHandler::onPasswordBlurredWithWebView(KVWebView& webView)
{
    if (loginData(webView))
        hideAutoFillMenu();
}

// Serves both the page's key messages and the key presses taken in watchKeys. Codes other than the
// four menu keys do nothing.
void KVAutoFillHandler::handleKeyEvent(long long keyCode)
{
    if (!isAutoFillMenuVisible())
        return;
    auto& menu = autoFillMenuViewController();
    switch (keyCode) {
    case keyUp:
        menu.selectUp();
        break;
    case keyDown:
        menu.selectDown();
        break;
    case keyChoose:
        menu.selectMenu();
        break;
    case keyDismiss:
        hideAutoFillMenu();
        break;
    default:
        break;
    }
}

void KVAutoFillHandler::clearLoginDataForWebView(KVWebView& webView)
{
    // Without an installed handler there are no records, so none is created just to forget one.
    if (installedHandler)
        installedHandler->forgetLoginDataOfWebView(webView);
}

// Drops what is kept under this view's address: the login record and the key watch. The menu
// closes only if it belongs to this view; a menu open for another view stays.
void KVAutoFillHandler::forgetLoginDataOfWebView(KVWebView& webView)
{
    m_loginForms.erase(&webView);
    if (isAutoFillMenuVisible() && autoFillMenuViewController().webView.get() == &webView)
        hideAutoFillMenu();
    stopWatchingKeys(webView);
}

void KVAutoFillHandler::webViewDidStartNavigation(KVWebView& webView)
{
    // Leaving the page is the moment when a typed login may have been submitted. The record is
    // kept if no question follows; askToSave is what drops it.
    offerPasswordAutoSaveForWebView(webView);
}

void KVAutoFillHandler::autoFillPasswordWebView(const std::string& username, const std::string& password, KVWebView& webView)
{
    // The record learns the filled values before the script is sent to the page.
    if (installedHandler) {
        if (KVLoginData* form = installedHandler->loginData(webView))
            form->didAutoFill(username, password);
    }
    // Both texts are the user's or the page's; as escaped literals they stay text.
    webView.evaluateJavaScript("kvAPIHelper.autoFill.autoFill(" + KVScriptString::literal(username) + ", "
                               + KVScriptString::literal(password) + ");");
}

void KVAutoFillHandler::showAutoFillMenuWithWebViewAtForFieldType(KVWebView& webView, KVAutoFillMessage::Position position,
                                                                  KVAutoFillFieldType fieldType)
{
    // Shares its counter with refreshAutoFillMenu, so a newer request of either kind outdates this
    // one.
    const unsigned request = ++m_menuRequest;
    savedCredentialsForWebViewWithReply(webView, [this, request, position, fieldType](KVWebView& view, std::vector<KVCredentials> saved) {
        const KVLoginData* form = loginData(view);
        // The page went on (or another field asked since); this answer is for a menu nobody wants.
        if (request != m_menuRequest || !form)
            return;
        // Uses the user name on record when the answer arrives, not the one at the time of the
        // request. It is passed for the password field too.
        auto items = KVAutoFillMenuModel::itemsForField(saved, form->username, fieldType);
        // Keys are watched only once a menu has been placed. The watch stays after the menu
        // closes, but then lets new key presses through.
        if (!items.empty() && placeAutoFillMenu(view, std::move(items), position))
            watchKeys(view);
    });
}

// Hands the view and the rows to the menu before showing it. Returns false when the menu could not
// be shown, and then no new window watch is set.
bool KVAutoFillHandler::placeAutoFillMenu(KVWebView& webView, std::vector<KVCredentials> items, KVAutoFillMessage::Position position)
{
    auto& menu = autoFillMenuViewController();
    menu.webView = webView.weakRef();
    menu.setItems(std::move(items));
    if (!m_autoFillMenuWindowController->showAt(webView.widget(), position.left, position.top))
        return false;
    // The menu is placed once, on the screen; when its window moves or changes size it would be
    // left behind, so it goes.
    m_windowWatch.disconnect();
    if (Gtk::Window* window = windowOf(webView)) {
        m_windowWatch = window->signal_configure_event().connect(
            [this](GdkEventConfigure*) {
                hideAutoFillMenu();
                // False lets the window go on handling its own move or resize.
                return false;
            },
            false);
    }
    return true;
}

void KVAutoFillHandler::hideAutoFillMenu()
{
    // Only the window watch ends with the menu; login records and key watches stay for the next
    // one.
    m_windowWatch.disconnect();
    m_autoFillMenuWindowController->close();
}

void KVAutoFillHandler::watchKeys(KVWebView& webView)
{
    // One watch per view: a second pair of handlers on the same widget could work the menu again
    // for keys that are meant to act once.
    if (m_keyWatches.count(&webView))
        return;
    auto watch = std::make_unique<KeyWatch>();
    // Stays valid after the move into m_keyWatches below, because moving the unique_ptr does not
    // move the object it owns.
    KeyWatch* keys = watch.get();
    // Connected ahead of the view's own handler: while the menu is open its keys work the menu
    // and never reach the page, so Return does not also submit the form and the arrows do not
    // move the caret.
    Gtk::Widget& widget = webView.widget();
    keys->press = widget.signal_key_press_event().connect(
        [this, keys](GdkEventKey* event) {
            const long long code = menuKeyCode(event->keyval);
            if (!isAutoFillMenuVisible() || !code)
                return false;
            // With no row highlighted, Return is the page's: it submits the form as usual.
            if (code == keyChoose && !autoFillMenuViewController().highlightedRow())
                return false;
            // Noted before the key acts, since acting may close the menu and the release is still
            // to come.
            keys->pressedKeys.push_back(event->keyval);
            handleKeyEvent(code);
            return true;
        },
        false);
    keys->release = widget.signal_key_release_event().connect(
        [keys](GdkEventKey* event) {
            // Goes by the noted presses and not by whether the menu is open. Escape closes the
            // menu on its press, so its release arrives with no menu showing and must still be
            // kept from the page.
            auto pressed = std::find(keys->pressedKeys.begin(), keys->pressedKeys.end(), event->keyval);
            if (pressed == keys->pressedKeys.end())
                return false;
            keys->pressedKeys.erase(pressed);
            return true;
        },
        false);
    m_keyWatches[&webView] = std::move(watch);
}

void KVAutoFillHandler::stopWatchingKeys(const KVWebView& webView)
{
    m_keyWatches.erase(&webView);
}

// The reply runs only while both the handler and the view exist, so replies may use `this` and the
// view they are given. Otherwise it is dropped without notice, and a caller must not depend on
// being answered.
void KVAutoFillHandler::savedCredentialsForWebViewWithReply(KVWebView& webView, CredentialsReply reply)
{
    m_service.credentialsSavedForWithReply(
        webView.url(), [alive = m_weakFactory.weak(), view = webView.weakRef(), reply = std::move(reply)](std::vector<KVCredentials> saved) {
            KVWebView* current = view.get();
            if (alive && current)
                reply(*current, std::move(saved));
        });
}

void KVAutoFillHandler::savedCredentialsForWebViewWithUserWithReply(KVWebView& webView, const std::string& username, CredentialsReply reply)
{
    savedCredentialsForWebViewWithReply(webView, [username, reply = std::move(reply)](KVWebView& view, std::vector<KVCredentials> saved) {
        // Keeps exact matches only, so the reply may receive an empty list. The name is captured
        // by value because the answer can outlast the caller's string.
        std::erase_if(saved, [&](const KVCredentials& credentials) { return credentials.username() != username; });
        reply(view, std::move(saved));
    });
}

void KVAutoFillHandler::offerPasswordAutoSaveForWebView(KVWebView& webView)
{
    const KVLoginData* found = loginData(webView);
    // One offer at a time for the whole handler, not per view. The flag is released when the
    // password is unchanged, the view is gone, the lookup is lost or the user has answered; a new
    // way out must release it too.
    if (!found || m_isOngoingPasswordSaveRequest || !found->canOfferToSave())
        return;
    m_isOngoingPasswordSaveRequest = true;
    // A copy, because the record may change or be erased while the lookup runs.
    const KVLoginData form = *found;
    auto alive = m_weakFactory.weak();
    m_service.passwordForSavedForWithReply(
        form.username, form.url,
        [this, alive, view = webView.weakRef(), form](std::optional<std::string> savedPassword) {
            // Checked before `this` is touched: the handler may be gone by the time the answer
            // comes.
            if (!alive)
                return;
            KVWebView* current = view.get();
            // Unchanged, or nowhere left to ask: nothing to offer.
            if (savedPassword == form.password || !current) {
                m_isOngoingPasswordSaveRequest = false;
                return;
            }
            askToSave(*current, form, savedPassword);
        },
        // A lost answer must not keep every later offer away.
        [this, alive] {
            if (alive)
                m_isOngoingPasswordSaveRequest = false;
        });
}

void KVAutoFillHandler::askToSave(KVWebView& webView, const KVLoginData& form, const std::optional<std::string>& savedPassword)
{
    // An absent password means the login is new and is to be saved; a present one differs from the
    // form's, since equal ones were turned away before. With "new" typed, a saved "old" leads to
    // an update and nothing saved leads to a save.
    const bool update = savedPassword.has_value();
    // The answer works from its own copies, so it does not need the record that is erased at the
    // end of this method.
    auto alive = m_weakFactory.weak();
    auto answer = [this, alive, update, form](int response) {
        if (!alive)
            return;
        // Released before the response is looked at, so declining also makes room for later
        // offers.
        m_isOngoingPasswordSaveRequest = false;
        if (response != Gtk::RESPONSE_ACCEPT)
            return;
        // The service's answer is not shown: a refused save leaves nothing for the user to do.
        if (update)
            m_service.updateCredentialsForUsernameSavedForWithReply(form.password, form.username, form.url, [](bool) {});
        else
            m_service.saveCredentialsUsernameForURLWithReply(form.password, form.username, form.url, [](bool) {});
    };
    KVAlert::beginSheetModalForWindow(windowOf(webView), update ? updateMessage(form.username, form.host) : saveMessage,
                                      update ? "" : saveInformativeText,
                                      { { update ? updateButtonTitle : saveButtonTitle, Gtk::RESPONSE_ACCEPT },
                                        { notNowButtonTitle, Gtk::RESPONSE_CANCEL } },
                                      Gtk::RESPONSE_ACCEPT, Gtk::RESPONSE_CANCEL, answer);
    // The form is dealt with; what the page does next is a new story.
    forgetLoginDataOfWebView(webView);
}

std::string KVAutoFillHandler::updateMessage(const std::string& username, const std::string& host)
{
    return "Do you want to update the password saved for \"" + username + "\" on \"" + host + "\"";
}

void KVAutoFillHandler::passwordDidSelectedWebView(const KVCredentials& credentials, KVWebView& webView)
{
    // The credentials are read before the menu closes, so this order holds even if the reference
    // points into the menu's rows.
    autoFillPasswordWebView(credentials.username(), credentials.password(), webView);
    hideAutoFillMenu();
}

void KVAutoFillHandler::otherOptionDidSelected(KVWebView&)
{
    // Fills nothing in; the login record stays, so the menu can open again.
    hideAutoFillMenu();
}
