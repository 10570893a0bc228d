/*
 * Builds a question dialog from the caller's texts and buttons, shows it without waiting, and
 * later passes one answer to a callback. The shorter overload forwards to the longer one with no
 * accessory. The dialog lives on the heap, kept by its own response handler, so it outlasts the
 * call that made it.
 */
#include "shell/KVAlert.h"

#include <glibmm/main.h>
#include <glibmm/miscutils.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/windowgroup.h>
#include <memory>

void KVAlert::beginSheetModalForWindow(Gtk::Window* parent, const std::string& message, const std::string& informativeText,
                                       const std::vector<Button>& buttons, int defaultResponse, int cancelResponse,
                                       std::function<void(int)> onResponse)
{
    beginSheetModalForWindow(parent, message, informativeText, buttons, defaultResponse, cancelResponse, nullptr, std::move(onResponse));
}

void KVAlert::beginSheetModalForWindow(Gtk::Window* parent, const std::string& message, const std::string& informativeText,
                                       const std::vector<Button>& buttons, int defaultResponse, int cancelResponse,
                                       Gtk::Widget* accessory, std::function<void(int)> onResponse)
{
    // The response handler stored in the dialog holds this shared pointer, so the two keep each
    // other alive. Resetting the inner unique_ptr breaks that cycle; dropping copies of the outer
    // one would not.
    auto owner = std::make_shared<std::unique_ptr<Gtk::MessageDialog>>(
        std::make_unique<Gtk::MessageDialog>(message, false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE, true));
    Gtk::MessageDialog& alert = **owner;
    alert.set_title(Glib::get_application_name());
    if (!informativeText.empty())
        alert.set_secondary_text(informativeText);
    if (parent) {
        alert.set_transient_for(*parent);
        // A modal dialog blocks every window of its window group; a group of its own for the
        // parent keeps the question to that one window.
        if (!parent->has_group())
            Gtk::WindowGroup::create()->add_window(*parent);
        parent->get_group()->add_window(alert);
    }
    bool knownResponse = false;
    for (const auto& button : buttons) {
        alert.add_button(button.title, button.answer);
        knownResponse = knownResponse || button.answer == defaultResponse;
    }
    if (knownResponse)
        alert.set_default_response(defaultResponse);
    if (accessory) {
        // Managed, the accessory is destroyed along with the dialog, so the caller must not delete
        // it.
        alert.get_message_area()->pack_start(*Gtk::manage(accessory), Gtk::PACK_SHRINK);
        accessory->show_all();
    }

    alert.signal_response().connect([owner, buttons, cancelResponse, onResponse = std::move(onResponse)](int response) {
        // Escape or closing yields a GTK code that matches no button: with answers 1 and 0,
        // closing sends -4, and the callback gets cancelResponse instead.
        bool chosen = false;
        for (const auto& button : buttons)
            chosen = chosen || button.answer == response;
        (*owner)->hide();
        if (onResponse)
            onResponse(chosen ? response : cancelResponse);
        // Released once the response handler has returned.
        Glib::signal_idle().connect_once([owner] { owner->reset(); });
    });
    alert.show();
}
