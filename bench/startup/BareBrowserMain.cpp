// The reference the start-up benchmark holds the runtime against: what any WebKitGTK program pays
// to show one page. It carries nothing of Sitewrap's own, no application object on the bus, no
// stores, no injected scripts, and keeps its website data in memory so no earlier run helps it.

#include <csignal>
#include <cstdio>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

// Same size as the runtime's first window, so both draw the same number of pixels.
constexpr int windowWidth = 1200;
constexpr int windowHeight = 800;

gboolean quitOnSignal(gpointer)
{
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char* argv[])
{
    gtk_init(&argc, &argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_bare_browser URL\n");
        return 2;
    }

    g_autoptr(WebKitWebsiteDataManager) dataManager = webkit_website_data_manager_new_ephemeral();
    g_autoptr(WebKitWebContext) context = webkit_web_context_new_with_website_data_manager(dataManager);

    // The window owns the view once it is added; the view keeps its own reference to the context.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), windowWidth, windowHeight);
    gtk_window_set_title(GTK_WINDOW(window), "bench_bare_browser");
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    // The benchmark stops both programs with SIGTERM and expects them to leave cleanly, as the
    // runtime does.
    g_unix_signal_add(SIGTERM, quitOnSignal, nullptr);
    g_unix_signal_add(SIGINT, quitOnSignal, nullptr);

    // The runtime also starts the load before it shows its window.
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
