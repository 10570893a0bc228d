/*
 * Builds a tab's button and page, and moves a web view controller in and out of the tab. The
 * controller owns the view, while the page and the find bar only refer to it, so each change of
 * controller first takes the view out of the page and unbinds the find bar. Putting a new view
 * into the page is left to the code that holds the tab.
 */
#include "shell/KVTab.h"

#include "shell/KVTabStyle.h"

KVTab::KVTab(std::function<void(KVTab&)> select, std::function<void(KVTab&)> close)
{
    m_button.get_style_context()->add_class("kv-tab");
    m_button.set_relief(Gtk::RELIEF_NONE);
    m_button.set_focus_on_click(false);
    // A title asks for no width of its own: the tab bar gives each tab its share and the title
    // is shortened within it, so one long title cannot push the other tabs out of the window.
    m_label.set_ellipsize(Pango::ELLIPSIZE_END);
    m_label.set_width_chars(1);
    m_label.set_max_width_chars(1);
    m_label.set_xalign(0.0);
    m_icon.set_size_request(KVTabStyle::iconSide, KVTabStyle::iconSide);
    m_close.set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_MENU);
    m_close.set_relief(Gtk::RELIEF_NONE);
    m_close.set_focus_on_click(false);
    m_close.set_tooltip_text("Close Tab");
    m_close.get_style_context()->add_class("kv-tab-close");
    m_content.pack_start(m_icon, Gtk::PACK_SHRINK);
    m_content.pack_start(m_label, Gtk::PACK_EXPAND_WIDGET);
    m_content.pack_end(m_close, Gtk::PACK_SHRINK);
    m_button.add(m_content);
    m_button.show_all();
    // show_all has just shown the icon as well; it stays hidden until setIcon has a picture, so
    // the title takes its place.
    m_icon.hide();
    m_page.pack_start(m_findBar.widget(), Gtk::PACK_SHRINK);
    m_page.show();
    m_button.signal_clicked().connect([this, select] { select(*this); });
    m_close.signal_clicked().connect([this, close] { close(*this); });
}

// The controller is the first member declared and so the last destroyed. Everything that refers to
// it, or that it refers to, is untied here first.
KVTab::~KVTab()
{
    m_findBar.bind(nullptr);
    detachView();
    if (m_controller)
        m_controller->setItem(nullptr);
}

void KVTab::detachView()
{
    // The view belongs to its controller, not to the page that shows it.
    if (m_controller && m_controller->webview() && m_controller->webview()->widget().get_parent() == &m_page)
        m_page.remove(m_controller->webview()->widget());
}

void KVTab::setLabel(const std::string& label)
{
    m_label.set_text(label);
    m_button.set_tooltip_text(label);
}

void KVTab::setIcon(const Glib::RefPtr<Gdk::Pixbuf>& icon)
{
    if (!icon)
        return;
    m_icon.set(icon->scale_simple(KVTabStyle::iconSide, KVTabStyle::iconSide, Gdk::INTERP_BILINEAR));
    m_icon.show();
}

// The old controller dies in the assignment, so its view and its search have to be let go before
// that line.
void KVTab::setViewController(std::unique_ptr<KVWebViewController> controller)
{
    detachView();
    m_findBar.bind(nullptr);
    m_controller = std::move(controller);
    if (m_controller) {
        m_controller->setItem(this);
        m_findBar.bind(&m_controller->search());
    }
}

std::unique_ptr<KVWebViewController> KVTab::takeViewController()
{
    detachView();
    m_findBar.bind(nullptr);
    if (m_controller)
        m_controller->setItem(nullptr);
    return std::move(m_controller);
}

void KVTab::setSelected(bool selected)
{
    auto style = m_button.get_style_context();
    if (selected)
        style->add_class("kv-tab-selected");
    else
        style->remove_class("kv-tab-selected");
}

void KVTab::setCloseButtonOnRightSide(bool right)
{
    m_content.remove(m_close);
    if (right) {
        m_content.pack_end(m_close, Gtk::PACK_SHRINK);
    } else {
        m_content.pack_start(m_close, Gtk::PACK_SHRINK);
        // pack_start would leave the button behind the icon and the title, so it is moved to the
        // front.
        m_content.reorder_child(m_close, 0);
    }
}
