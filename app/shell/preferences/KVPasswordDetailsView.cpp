/*
 * Shows one saved account as a page of buttons whose menus copy its values or open its website.
 * showEntry() and clear() replace m_entry, and the hover handlers and menu actions read that
 * member when they run, so they act on the entry held at that moment. A menu is built afresh for
 * each click and m_openMenu owns the latest one. Copying a password also starts a timer that does
 * not depend on this object.
 */
#include "shell/preferences/KVPasswordDetailsView.h"

#include "logic/base/KVGObjectRef.h"

#include <giomm/appinfo.h>
#include <glibmm/main.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/grid.h>
#include <gtkmm/menuitem.h>

namespace {

// Gives one dot per character rather than per byte: "pä" takes three bytes in UTF-8 but yields two
// dots.
std::string bullets(const std::string& password)
{
    std::string dots;
    for (glong count = g_utf8_strlen(password.c_str(), static_cast<gssize>(password.size())); count > 0; --count)
        dots += "\xE2\x80\xA2";
    return dots;
}

// A details value that reads as text and opens its menu when clicked.
void styleHoverButton(Gtk::Button& button)
{
    button.set_relief(Gtk::RELIEF_NONE);
    button.set_halign(Gtk::ALIGN_START);
}

// The toolkit gives a button a new label each time its text is set, so each new label is shortened
// here: a label as long as a long user name would widen the window past what the display can draw.
void setHoverButtonText(Gtk::Button& button, const std::string& text)
{
    button.set_label(text);
    if (auto* label = dynamic_cast<Gtk::Label*>(button.get_child())) {
        label->set_ellipsize(Pango::ELLIPSIZE_END);
        label->set_max_width_chars(36);
    }
}

} // namespace

KVPasswordDetailsView::KVPasswordDetailsView(std::chrono::milliseconds clipboardClearDelay)
    : m_clipboardClearDelay(clipboardClearDelay)
{
    m_detailsBaseView.set_margin_start(24);
    m_detailsBaseView.set_margin_end(24);
    m_detailsBaseView.set_margin_top(24);
    m_detailsTFHostName.set_ellipsize(Pango::ELLIPSIZE_END);
    m_detailsTFHostName.set_max_width_chars(30);
    m_detailsTFHostName.set_margin_bottom(12);
    Pango::AttrList bold;
    auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
    bold.insert(weight);
    auto scale = Pango::Attribute::create_attr_scale(1.3);
    bold.insert(scale);
    m_detailsTFHostName.set_attributes(bold);

    auto* grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_row_spacing(4);
    grid->set_column_spacing(12);
    grid->set_halign(Gtk::ALIGN_CENTER);
    const std::pair<const char*, Gtk::Button*> values[] = {
        { "User Name", &m_detailsTFUserName },
        { "Password", &m_detailsTFPassword },
        { "Website", &m_detailsTFWebsite },
    };
    int row = 0;
    // The pointers lead to member buttons, so the handlers connected below stay good after this
    // table is gone.
    for (const auto& [caption, button] : values) {
        auto* label = Gtk::make_managed<Gtk::Label>(caption);
        label->set_xalign(1);
        label->get_style_context()->add_class("dim-label");
        styleHoverButton(*button);
        setHoverButtonText(*button, " ");
        grid->attach(*label, 0, row);
        grid->attach(*button, 1, row);
        ++row;
    }
    m_detailsTFUserName.signal_clicked().connect([this] {
        showMenuUnder(m_detailsTFUserName, { { "Copy User Name", [this] { copyUserNameClicked(); } } });
    });
    m_detailsTFPassword.signal_clicked().connect([this] {
        showMenuUnder(m_detailsTFPassword, { { "Copy Password", [this] { copyPasswordClicked(); } } });
    });
    m_detailsTFWebsite.signal_clicked().connect([this] {
        showMenuUnder(m_detailsTFWebsite, { { "Copy Website", [this] { copyWebsiteClicked(); } },
                                            { "Open Website", [this] { openWebsiteClicked(); } } });
    });
    // The password itself shows only while the pointer is over its button.
    m_detailsTFPassword.add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
    // Connected ahead of the button's own handler; returning false passes the event on, so the
    // button still draws its hover state.
    m_detailsTFPassword.signal_enter_notify_event().connect([this](GdkEventCrossing*) {
        setHoverButtonText(m_detailsTFPassword, m_entry.password);
        // The font belongs to the label, not the button, so it is set after the text, when the
        // label that will be shown is in place.
        if (auto* label = dynamic_cast<Gtk::Label*>(m_detailsTFPassword.get_child())) {
            Pango::AttrList mono;
            auto family = Pango::Attribute::create_attr_family("Monospace");
            mono.insert(family);
            label->set_attributes(mono);
        }
        return false;
    }, false);
    m_detailsTFPassword.signal_leave_notify_event().connect([this](GdkEventCrossing*) {
        // The dots are worked out from m_entry again, so they fit the present entry even if it
        // changed under the pointer. The empty attribute list below takes the monospace font off.
        setHoverButtonText(m_detailsTFPassword, bullets(m_entry.password));
        if (auto* label = dynamic_cast<Gtk::Label*>(m_detailsTFPassword.get_child())) {
            Pango::AttrList plain;
            label->set_attributes(plain);
        }
        return false;
    }, false);

    m_detailsEditButton.set_halign(Gtk::ALIGN_END);
    m_detailsEditButton.set_margin_top(18);
    m_detailsBaseView.pack_start(m_detailsIconView, Gtk::PACK_SHRINK);
    m_detailsBaseView.pack_start(m_detailsTFHostName, Gtk::PACK_SHRINK);
    m_detailsBaseView.pack_start(*grid, Gtk::PACK_SHRINK);
    m_detailsBaseView.pack_start(m_detailsEditButton, Gtk::PACK_SHRINK);
    // Starts the page in the same blank state it returns to when no entry is shown.
    clear();
}

KVPasswordDetailsView::~KVPasswordDetailsView()
{
    // The items of an open menu call back into this object, so the menu is taken down before the
    // members go.
    if (m_openMenu)
        m_openMenu->popdown();
}

void KVPasswordDetailsView::showEntry(const KVPasswordList::Entry& entry)
{
    // Copied, so the page does not depend on the caller's entry staying alive.
    m_entry = entry;
    m_detailsIconView.setNameFirstChar(KVPasswordList::rowInitial(entry.url));
    m_detailsTFHostName.set_text(KVPasswordList::rowHost(entry.url));
    setHoverButtonText(m_detailsTFUserName, KVPasswordList::rowUserName(entry.userName));
    setHoverButtonText(m_detailsTFPassword, bullets(entry.password));
    setHoverButtonText(m_detailsTFWebsite, entry.url);
}

void KVPasswordDetailsView::clear()
{
    m_detailsIconView.setNameFirstChar(" ");
    m_detailsTFHostName.set_text("");
    setHoverButtonText(m_detailsTFUserName, " ");
    // Blanking the buttons would not be enough: with the old entry kept, moving the pointer over
    // the password button would show the last password again.
    m_entry = {};
    setHoverButtonText(m_detailsTFPassword, " ");
    setHoverButtonText(m_detailsTFWebsite, " ");
}

void KVPasswordDetailsView::showMenuUnder(Gtk::Button& button, std::vector<std::pair<const char*, std::function<void()>>> items)
{
    // The assignment below destroys the previous menu along with its items, so one still on screen
    // is closed first.
    if (m_openMenu)
        m_openMenu->popdown();
    m_openMenu = std::make_unique<Gtk::Menu>();
    for (auto& [title, action] : items) {
        auto* item = Gtk::make_managed<Gtk::MenuItem>(title);
        // The signal keeps its own copy of the action, which therefore outlives the `items` list.
        item->signal_activate().connect(action);
        m_openMenu->append(*item);
    }
    m_openMenu->show_all();
    m_openMenu->attach_to_widget(button);
    // The click that opened it, when there is one, lets the menu grab the pointer as menus do.
    KVOwned<GdkEvent, gdk_event_free> trigger(gtk_get_current_event());
    // The button's lower left corner meets the menu's upper left, so the menu hangs below the
    // button. The event is a copy that `trigger` frees on return, and it is null when no event is
    // being handled.
    m_openMenu->popup_at_widget(&button, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, trigger.get());
}


void KVPasswordDetailsView::copyUserNameClicked()
{
    // Copies the stored name, not the button's text, which has been through rowUserName() and may
    // be shortened on screen.
    Gtk::Clipboard::get()->set_text(m_entry.userName);
}

void KVPasswordDetailsView::copyPasswordClicked()
{
    // A copy of its own, because m_entry may hold another account by the time the timer fires.
    const std::string password = m_entry.password;
    Gtk::Clipboard::get()->set_text(password);
    // Held by the timer alone, so the password leaves the clipboard even when the pane is gone.
    auto clipboard = Gtk::Clipboard::get();
    Glib::signal_timeout().connect_once([clipboard, password] {
        // The clipboard's text arrives later through a callback, so the inner lambda captures both
        // values again to keep them alive until then.
        clipboard->request_text([clipboard, password](const Glib::ustring& text) {
            // Clears only what was put there: if the user has copied something else in the
            // meantime, the texts differ and it stays.
            if (text.raw() == password)
                clipboard->set_text("");
        });
    }, static_cast<unsigned>(m_clipboardClearDelay.count()));
}

void KVPasswordDetailsView::copyWebsiteClicked()
{
    Gtk::Clipboard::get()->set_text(m_entry.url);
}

void KVPasswordDetailsView::openWebsiteClicked()
{
    // After clear() the address is empty and there is nothing to open.
    if (m_entry.url.empty())
        return;
    try {
        Gio::AppInfo::launch_default_for_uri(m_entry.url);
    } catch (const Glib::Error& error) {
        // A failed launch is logged and the page stays as it was; the exception must not escape
        // into the menu's signal handling.
        g_warning("error: the saved website could not be opened: %s", error.what().c_str());
    }
}

