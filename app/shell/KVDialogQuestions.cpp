#include "shell/KVDialogQuestions.h"

#include "shell/KVAlert.h"

#include <giomm/application.h>
#include <gtkmm/application.h>
#include <gtkmm/window.h>

void KVDialogQuestions::ask(GtkWidget* about, const Question& question, std::function<void(int answer)> onAnswer)
{
    GtkWidget* toplevel = about ? gtk_widget_get_toplevel(about) : nullptr;
    auto* parent = toplevel && GTK_IS_WINDOW(toplevel) ? Glib::wrap(GTK_WINDOW(toplevel)) : nullptr;
    KVAlert::beginSheetModalForWindow(parent, question.message, question.informativeText, question.buttons, question.defaultAnswer,
                                      question.cancelAnswer, std::move(onAnswer));
}

void KVDialogQuestions::presentActiveWindow()
{
    auto application = Glib::RefPtr<Gtk::Application>::cast_dynamic(Gio::Application::get_default());
    if (!application)
        return;
    if (Gtk::Window* window = application->get_active_window())
        window->present();
}

void KVDialogQuestions::bringApplicationForward()
{
    Glib::RefPtr<Gio::Application> application = Gio::Application::get_default();
    if (!application)
        return;
    if (auto toolkitApplication = Glib::RefPtr<Gtk::Application>::cast_dynamic(application)) {
        // The toolkit lists the most recently focused window first; presenting from the back
        // leaves that one on top.
        std::vector<Gtk::Window*> windows = toolkitApplication->get_windows();
        bool presented = false;
        for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
            if ((*window)->get_visible()) {
                (*window)->present();
                presented = true;
            }
        }
        if (presented)
            return;
    }
    application->activate();
}
