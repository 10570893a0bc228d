/*
 * Answers what a page asks of the user: sign-ins, file choices, script dialogs and the use of
 * camera, microphone or display. Each signal handler turns the engine's request into a plain
 * question, hands it to KVUserQuestions and returns before the answer is there, so the callback
 * keeps its own reference to the request. Without a KVUserQuestions no request waits: each gets a
 * fixed answer instead. Two memories shorten the asking: the dialog loop, which a committed load
 * resets, and the media answers, which are kept by host and devices.
 */
#include "engine/browsing/KVPageDialogs.h"

#include "logic/base/KVGObjectRef.h"
#include "logic/browsing/KVSignInPrompt.h"
#include "logic/browsing/KVURLParts.h"

#include <glibmm/main.h>
#include <memory>

namespace {

// Kinds that are not listed become `Other`, so a scheme added by a newer engine still reaches the
// check in authenticate.
KVSignInPrompt::Scheme schemeOf(WebKitAuthenticationScheme scheme)
{
    switch (scheme) {
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC:
        return KVSignInPrompt::Scheme::Basic;
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST:
        return KVSignInPrompt::Scheme::Digest;
    case WEBKIT_AUTHENTICATION_SCHEME_NEGOTIATE:
        return KVSignInPrompt::Scheme::Negotiate;
    case WEBKIT_AUTHENTICATION_SCHEME_NTLM:
        return KVSignInPrompt::Scheme::Ntlm;
    case WEBKIT_AUTHENTICATION_SCHEME_HTML_FORM:
        return KVSignInPrompt::Scheme::HtmlForm;
    case WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED:
        return KVSignInPrompt::Scheme::ClientCertificate;
    case WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED:
        return KVSignInPrompt::Scheme::ClientCertificatePin;
    case WEBKIT_AUTHENTICATION_SCHEME_SERVER_TRUST_EVALUATION_REQUESTED:
        return KVSignInPrompt::Scheme::ServerTrust;
    default:
        return KVSignInPrompt::Scheme::Other;
    }
}

using HeldScriptDialog = std::shared_ptr<WebKitScriptDialog>;

// Takes a reference of its own and drops it when the last copy of the pointer goes. Callbacks
// stored in a std::function must be copyable, which the shared pointer allows.
HeldScriptDialog hold(WebKitScriptDialog* dialog)
{
    return HeldScriptDialog(webkit_script_dialog_ref(dialog), webkit_script_dialog_unref);
}

// An unknown kind is treated as an alert, the one kind that needs nothing from the user but to be
// closed.
KVUserQuestions::ScriptDialog::Kind kindOf(WebKitScriptDialog* dialog)
{
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        return KVUserQuestions::ScriptDialog::Kind::Confirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        return KVUserQuestions::ScriptDialog::Kind::Prompt;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        return KVUserQuestions::ScriptDialog::Kind::BeforeUnload;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    default:
        return KVUserQuestions::ScriptDialog::Kind::Alert;
    }
}

// Gives the engine the answer and lets the page go on.
void answer(WebKitScriptDialog* dialog, const KVUserQuestions::ScriptDialogAnswer& answer)
{
    // The setters apply to their own kind of dialog only, hence the choice by the dialog's type
    // rather than by what the answer contains.
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, answer.confirmed);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // A prompt left without OK returns null to the page, which is what no text means here.
        if (answer.confirmed)
            webkit_script_dialog_prompt_set_text(dialog, answer.text.c_str());
        break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    default:
        break;
    }
    // Must come last: closing lets the page's script continue with whatever was set before. It is
    // needed for alerts too, or the page would keep waiting.
    webkit_script_dialog_close(dialog);
}

} // namespace

// One object for the whole process, created at the first call and alive until exit, so views that
// are given it share their answers.
KVMediaPermissions& KVPageDialogs::sessionMediaPermissions()
{
    static KVMediaPermissions permissions;
    return permissions;
}

// Each connection passes `this` to its handler, so the object must not move or go away while they
// are in place.
KVPageDialogs::KVPageDialogs(WebKitWebView* view, KVUserQuestions* questions, KVMediaPermissions& media)
    : m_view(view)
    , m_questions(questions)
    , m_media(media)
{
    m_connections.emplace_back(view, "authenticate", G_CALLBACK(authenticate), this);
    m_connections.emplace_back(view, "run-file-chooser", G_CALLBACK(runFileChooser), this);
    m_connections.emplace_back(view, "script-dialog", G_CALLBACK(scriptDialog), this);
    m_connections.emplace_back(view, "permission-request", G_CALLBACK(permissionRequest), this);
    m_connections.emplace_back(view, "load-changed", G_CALLBACK(loadChanged), this);
}

gboolean KVPageDialogs::authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self)
{
    auto* dialogs = static_cast<KVPageDialogs*>(self);
    // Returning FALSE would let the engine show a sign-in dialog of its own; every challenge is
    // answered here instead, and those that are not ours go on without a credential, as the
    // engine would without a user.
    if (!dialogs->m_questions || !KVSignInPrompt::asksForCredentials(schemeOf(webkit_authentication_request_get_scheme(request)))) {
        // A null credential means "carry on without one"; the request is settled and no callback
        // will follow.
        webkit_authentication_request_authenticate(request, nullptr);
        return TRUE;
    }
    // The engine's reference is only certain during the signal, while the user may take any time
    // to answer.
    auto held = std::make_shared<KVGObjectRef<WebKitAuthenticationRequest>>(KVGObjectRef<WebKitAuthenticationRequest>::retain(request));
    // The engine gives up on a challenge when its load stops; answering it then is not allowed.
    auto cancelled = std::make_shared<bool>(false);
    // The signal handler and the answer callback each own a copy of the shared pointer, so the
    // flag lives as long as either needs it. The handler's copy sits on the heap because signal
    // data is a plain pointer, and the notifier deletes it along with the handler.
    g_signal_connect_data(request, "cancelled", G_CALLBACK(+[](WebKitAuthenticationRequest*, gpointer flag) { **static_cast<std::shared_ptr<bool>*>(flag) = true; }),
                          new std::shared_ptr<bool>(cancelled),
                          [](gpointer flag, GClosure*) { delete static_cast<std::shared_ptr<bool>*>(flag); }, GConnectFlags(0));
    const char* host = webkit_authentication_request_get_host(request);
    g_message("a page asks for a sign-in on %s", host ? host : "");
    dialogs->m_questions->askForCredentials(GTK_WIDGET(dialogs->m_view), host ? host : "",
                                            [held, cancelled](std::optional<KVUserQuestions::Credentials> credentials) {
                                                // Checked first, since neither a credential nor a
                                                // refusal may be given to a cancelled request.
                                                if (*cancelled)
                                                    return;
                                                if (!credentials) {
                                                    // The server's own page for a refused sign-in shows.
                                                    webkit_authentication_request_authenticate(held->get(), nullptr);
                                                    return;
                                                }
                                                // Kept only while the application runs.
                                                WebKitCredential* credential = webkit_credential_new(credentials->user.c_str(), credentials->password.c_str(),
                                                                                                     WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
                                                webkit_authentication_request_authenticate(held->get(), credential);
                                                // The call above does not take the credential over,
                                                // so it is freed here.
                                                webkit_credential_free(credential);
                                            });
    return TRUE;
}

// TRUE in every case keeps the engine's own file chooser away, so each path has to end in either a
// cancel or a selection.
gboolean KVPageDialogs::runFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self)
{
    auto* dialogs = static_cast<KVPageDialogs*>(self);
    if (!dialogs->m_questions) {
        webkit_file_chooser_request_cancel(request);
        return TRUE;
    }
    auto held = std::make_shared<KVGObjectRef<WebKitFileChooserRequest>>(KVGObjectRef<WebKitFileChooserRequest>::retain(request));
    dialogs->m_questions->chooseFiles(GTK_WIDGET(dialogs->m_view), webkit_file_chooser_request_get_select_multiple(request),
                                      webkit_file_chooser_request_get_mime_types_filter(request),
                                      [held](std::optional<std::vector<std::string>> paths) {
                                          // No answer and an empty selection are the same to the
                                          // page: the chooser was left without a choice.
                                          if (!paths || paths->empty()) {
                                              webkit_file_chooser_request_cancel(held->get());
                                              return;
                                          }
                                          std::vector<const char*> list;
                                          for (const std::string& path : *paths)
                                              list.push_back(path.c_str());
                                          // The engine reads up to a null entry: two paths make a
                                          // list of three. The entries only point into `paths`,
                                          // which stays alive until the call returns.
                                          list.push_back(nullptr);
                                          webkit_file_chooser_request_select_files(held->get(), list.data());
                                      });
    return TRUE;
}

// Returning TRUE with a reference held keeps the dialog open, and the page's script waits until
// answer() closes it. So each path has to reach answer() exactly once.
gboolean KVPageDialogs::scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self)
{
    auto* dialogs = static_cast<KVPageDialogs*>(self);
    KVUserQuestions::ScriptDialog question;
    question.kind = kindOf(dialog);
    question.message = webkit_script_dialog_get_message(dialog) ? webkit_script_dialog_get_message(dialog) : "";
    if (question.kind == KVUserQuestions::ScriptDialog::Kind::Prompt && webkit_script_dialog_prompt_get_default_text(dialog))
        question.defaultText = webkit_script_dialog_prompt_get_default_text(dialog);
    if (question.kind == KVUserQuestions::ScriptDialog::Kind::Alert)
        g_message("message: %s", question.message.c_str());

    // The loop is not consulted when nobody can be asked, so such dialogs do not count as requests
    // in it.
    KVScriptDialogLoop::Action action = dialogs->m_questions ? dialogs->m_dialogLoop.dialogRequested() : KVScriptDialogLoop::Action::AnswerAtOnce;
    if (action == KVScriptDialogLoop::Action::AnswerAtOnce) {
        // Leaving the page stays possible: a page that may no longer ask is let go.
        KVUserQuestions::ScriptDialogAnswer atOnce;
        // Only a before-unload dialog is confirmed. A confirm therefore returns false to the page,
        // a prompt returns null, and an alert simply closes.
        atOnce.confirmed = question.kind == KVUserQuestions::ScriptDialog::Kind::BeforeUnload;
        // Not from within the signal: the engine lets go of the dialog after its handler returns,
        // and a dialog closed before that is gone by then.
        Glib::signal_idle().connect_once([held = hold(dialog), atOnce] { answer(held.get(), atOnce); });
        return TRUE;
    }
    question.offerToStop = action == KVScriptDialogLoop::Action::AskOfferingToStop;
    HeldScriptDialog held = hold(dialog);
    // This object may be gone by the time the user answers. The weak pointer guards only the loop;
    // the dialog is held separately and is answered either way.
    auto alive = dialogs->m_weakFactory.weak();
    dialogs->m_questions->askScriptDialog(GTK_WIDGET(dialogs->m_view), question, [held, alive](KVUserQuestions::ScriptDialogAnswer given) {
        // The stop is recorded before the dialog is closed, because closing lets the script run on
        // and perhaps ask for its next dialog.
        if (given.stopDialogs && alive) {
            g_message("the user stopped a page's further dialogs until it navigates");
            alive.get()->m_dialogLoop.stopRequested();
        }
        answer(held.get(), given);
    });
    return TRUE;
}

// FALSE passes the request on to other handlers. For media requests TRUE is returned, and the
// request must then be allowed or denied here, now or in the callback.
gboolean KVPageDialogs::permissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer self)
{
    // Notifications and the other kinds keep their own handling.
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request))
        return FALSE;
    auto* dialogs = static_cast<KVPageDialogs*>(self);
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    KVMediaPermissions::Devices devices;
    devices.camera = webkit_user_media_permission_is_for_video_device(media);
    devices.microphone = webkit_user_media_permission_is_for_audio_device(media);
    devices.display = webkit_user_media_permission_is_for_display_device(media);
    // The host is that of the view's address, so a request from an embedded frame is asked about
    // and remembered under the page around it. A missing address or one without a host gives an
    // empty string.
    const char* uri = webkit_web_view_get_uri(dialogs->m_view);
    std::string host = KVURLParts::host(uri ? uri : "").value_or("");

    std::optional<bool> known = dialogs->m_media.knownAnswer(host, devices);
    // With nobody to ask, or no host to name in the question, the request is denied. This denial
    // is not remembered, so the same request can be asked about properly later.
    if (!known && (!dialogs->m_questions || host.empty()))
        known = false;
    if (known) {
        if (*known)
            webkit_permission_request_allow(request);
        else
            webkit_permission_request_deny(request);
        return TRUE;
    }
    // The values travel through the question as plain integers and come back as `given`.
    enum Answer { Allow = 1, DontAllow = 0 };
    KVUserQuestions::Question question;
    question.message = KVMediaPermissions::question(host, devices);
    question.buttons = { { "Allow", Allow }, { "Don't Allow", DontAllow } };
    question.defaultAnswer = Allow;
    question.cancelAnswer = DontAllow;
    auto held = std::make_shared<KVGObjectRef<WebKitPermissionRequest>>(KVGObjectRef<WebKitPermissionRequest>::retain(request));
    // The callback holds the media memory and not this object, which may be gone at answer time;
    // the memory itself has to outlive the question.
    KVMediaPermissions* kept = &dialogs->m_media;
    dialogs->m_questions->ask(GTK_WIDGET(dialogs->m_view), question, [held, kept, host, devices](int given) {
        // Both answers are remembered, a refusal too, so the host is not asked about again for
        // what this covers.
        kept->remember(host, devices, given == Allow);
        if (given == Allow)
            webkit_permission_request_allow(held->get());
        else
            webkit_permission_request_deny(held->get());
    });
    return TRUE;
}

// Waits for the commit and not the start: a load that fails or is stopped before it leaves the old
// page in place, and the user's stop should still hold for that page.
void KVPageDialogs::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
    if (event == WEBKIT_LOAD_COMMITTED)
        static_cast<KVPageDialogs*>(self)->m_dialogLoop.pageNavigated();
}
