#pragma once

#include "engine/browsing/KVLoginDataClient.h"
#include "engine/browsing/KVWebView.h"
#include "logic/base/KVWeakPtr.h"
#include "logic/page/KVAutoFillMessage.h"
#include "logic/passwords/KVAutoFillMenuDelegate.h"
#include "logic/passwords/KVAutoFillMenuModel.h"
#include "logic/passwords/KVLoginData.h"
#include "shell/passwords/KVAutoFillWindowController.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sigc++/connection.h>
#include <string>
#include <unordered_map>
#include <vector>

class KVScriptMessageHandler;
class KVServiceManager;

// Password autofill for the site's pages: remembers the login form each view's page reported and
// what the user typed into it, fills the form from the saved credentials, shows a menu of saved
// user names under the focused field, and offers to save or update a password when the page
// navigates after the user typed. Credentials come from the credential service; its answers may
// never come, so nothing here waits for one.
class KVAutoFillHandler final : public KVAutoFillMenuDelegate, private KVLoginDataClient {
public:
    // Uses the shared credential client and page bridge; created on first use and kept to the end
    // of the process.
    static KVAutoFillHandler& shared();

    // Receives the pages' autofill messages from `pages` from now on, in place of any handler
    // before it, until it is destroyed, and the navigations of the views it is handed to as their
    // login data client.
    KVAutoFillHandler(KVServiceManager& service, KVScriptMessageHandler& pages);
    ~KVAutoFillHandler() override;

    KVAutoFillHandler(const KVAutoFillHandler&) = delete;
    KVAutoFillHandler& operator=(const KVAutoFillHandler&) = delete;

    // What the browsing views are given, so they tell this handler of their loads and navigations.
    KVLoginDataClient& loginDataClient() { return *this; }

    void handleAutoFillWithParametersFor(const KVAutoFillMessage& message, KVWebView& webView);

    void onLoginFoundWebView(const std::string& username, const std::string& password, KVWebView& webView);
    void onUsernameChangeOffsetWebView(const std::string& text, KVAutoFillMessage::Position position, KVWebView& webView);
    void onPasswordChangeOffsetWebView(const std::string& text, KVAutoFillMessage::Position position, KVWebView& webView);
    void onUsernameFocusedWebView(KVAutoFillMessage::Position position, KVWebView& webView);
    void onPasswordFocusedWebView(KVAutoFillMessage::Position position, KVWebView& webView);
    void onUsernameBlurredWithWebView(KVWebView& webView);
    void onPasswordBlurredWithWebView(KVWebView& webView);
    // -1 up, 1 down, 13 choose, 27 dismiss; ignored while the menu is hidden, so a row left
    // highlighted from an earlier showing cannot be chosen blind.
    void handleKeyEvent(long long keyCode);

    // Class operations of the installed handler.
    static void clearLoginDataForWebView(KVWebView& webView);
    static void autoFillPasswordWebView(const std::string& username, const std::string& password, KVWebView& webView);

    void showAutoFillMenuWithWebViewAtForFieldType(KVWebView& webView, KVAutoFillMessage::Position position, KVAutoFillFieldType fieldType);
    void hideAutoFillMenu();
    KVAutoFillMenuViewController& autoFillMenuViewController() { return m_autoFillMenuWindowController->contentViewController(); }
    KVAutoFillWindowController& autoFillMenuWindowController() { return *m_autoFillMenuWindowController; }

    // Runs only if the view still exists when the answer comes, and gets it back with it.
    using CredentialsReply = std::function<void(KVWebView&, std::vector<KVCredentials>)>;
    void savedCredentialsForWebViewWithReply(KVWebView& webView, CredentialsReply reply);
    void savedCredentialsForWebViewWithUserWithReply(KVWebView& webView, const std::string& username, CredentialsReply reply);

    void offerPasswordAutoSaveForWebView(KVWebView& webView);

    void passwordDidSelectedWebView(const KVCredentials& credentials, KVWebView& webView) override;
    void otherOptionDidSelected(KVWebView& webView) override;

    bool isOngoingPasswordSaveRequest() const { return m_isOngoingPasswordSaveRequest; }
    bool isAutoFillMenuVisible() const { return m_autoFillMenuWindowController->isShown(); }
    // The login form remembered for a view; none when it has none.
    const KVLoginData* loginDataForWebView(const KVWebView& webView) const;
    size_t loginFormCount() const { return m_loginForms.size(); }

    // The texts of the offers.
    static constexpr const char* saveMessage = "Would you like to save this password?";
    static constexpr const char* saveInformativeText = "You can view and remove saved passwords in preferences.";
    static constexpr const char* saveButtonTitle = "Save Password";
    static constexpr const char* updateButtonTitle = "Update Password";
    static constexpr const char* notNowButtonTitle = "Not Now";
    static std::string updateMessage(const std::string& username, const std::string& host);

private:
    void forgetLoginDataOfWebView(KVWebView& webView) override;
    void webViewDidStartNavigation(KVWebView& webView) override;

    KVLoginData* loginData(const KVWebView& webView);
    void refreshAutoFillMenu(KVWebView& webView, const std::string& typed, KVAutoFillMessage::Position position);
    // Shows `items` at `position` of the view; false when the view is not on screen.
    bool placeAutoFillMenu(KVWebView& webView, std::vector<KVCredentials> items, KVAutoFillMessage::Position position);
    void askToSave(KVWebView& webView, const KVLoginData& form, const std::optional<std::string>& savedPassword);
    void watchKeys(KVWebView& webView);
    void stopWatchingKeys(const KVWebView& webView);

    KVServiceManager& m_service;
    KVScriptMessageHandler& m_pages;
    std::unordered_map<const KVWebView*, KVLoginData> m_loginForms;
    std::unique_ptr<KVAutoFillWindowController> m_autoFillMenuWindowController;
    bool m_isOngoingPasswordSaveRequest = false;
    // Only the newest menu request may show or change the menu; answers to older ones, which can
    // arrive later while the user types, are dropped.
    unsigned m_menuRequest = 0;
    // The menu's keys, taken from a view's page while the menu is open there.
    struct KeyWatch;
    std::map<const KVWebView*, std::unique_ptr<KeyWatch>> m_keyWatches;
    sigc::connection m_windowWatch;
    // Answers that come after the handler is gone find this expired.
    KVWeakFactory<KVAutoFillHandler> m_weakFactory { this };
};
