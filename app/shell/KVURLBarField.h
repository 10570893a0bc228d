#pragma once

#include <functional>
#include <gtkmm/entry.h>
#include <string>

// The address field. While the user is not typing it shows a centred summary — a lock when the
// page is secure and the page's host in grey; focused, it shows the whole URL, selected, for
// editing. Return opens what was typed; the button at its end reloads or stops the page.
class KVURLBarField : public Gtk::Entry {
public:
    KVURLBarField();

    void setURLString(const std::string& url);
    void setSecure(bool secure);
    void setEditing(bool editing);
    void setLoadingState(bool loading);
    // Takes the keyboard and shows the whole URL, selected, whether or not the field had the
    // keyboard already (open location, a click on a field that shows the host).
    void beginEditing();

    const std::string& urlString() const { return m_urlString; }
    bool isEditing() const { return m_isEditing; }
    bool isSecure() const { return m_isSecure; }
    bool isLoading() const { return m_isLoading; }

    // The host shown in the summary; "" for a URL without one.
    static std::string summaryText(const std::string& url);

    void setOpenAction(std::function<void(const std::string&)> open) { m_open = std::move(open); }
    // Reload when idle, stop while loading.
    void setLoadAction(std::function<void(bool stop)> load) { m_load = std::move(load); }

private:
    void update();
    // A key that would change the text rather than move in it or run a command.
    static bool startsTyping(const GdkEventKey* event);

    std::string m_urlString;
    bool m_isEditing = false;
    bool m_isSecure = false;
    bool m_isLoading = false;
    std::function<void(const std::string&)> m_open;
    std::function<void(bool)> m_load;
};
