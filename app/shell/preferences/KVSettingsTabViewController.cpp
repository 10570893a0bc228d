#include "shell/preferences/KVSettingsTabViewController.h"

#include "shell/preferences/KVPreferencePanes.h"

#include <gtkmm/separator.h>

KVSettingsTabViewController::KVSettingsTabViewController(const KVPreferencesContext& context)
    : KVSettingsTabViewController(makePreferencePanes(context))
{
}

KVSettingsTabViewController::KVSettingsTabViewController(std::vector<std::unique_ptr<KVPreferencePane>> panes)
    : m_panes(std::move(panes))
{
    m_window.set_title("Preferences");
    m_window.set_resizable(false);
    m_window.set_position(Gtk::WIN_POS_CENTER);
    m_window.set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);
    // The window's top edge stays put while the panes change its height.
    m_window.set_gravity(Gdk::GRAVITY_NORTH_WEST);

    m_stack.set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
    m_stack.set_transition_duration(paneChangeMilliseconds);
    m_stack.set_hhomogeneous(false);
    m_stack.set_vhomogeneous(false);
    m_stack.set_interpolate_size(true);
    // A list down the side names every pane: there are too many for a row of buttons.
    m_sidebar.set_stack(m_stack);

    // Each pane's view is made when it is first shown; until then a placeholder holds its place.
    for (auto& pane : m_panes) {
        auto* placeholder = Gtk::make_managed<Gtk::Box>();
        m_stack.add(*placeholder, pane->title(), pane->title());
    }
    m_stack.property_visible_child().signal_changed().connect([this] { paneChanged(); });
    m_window.signal_key_press_event().connect([this](GdkEventKey* event) { return keyPressed(event); }, false);

    m_box.pack_start(m_sidebar, Gtk::PACK_SHRINK);
    m_box.pack_start(*Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_VERTICAL), Gtk::PACK_SHRINK);
    m_box.pack_start(m_stack, Gtk::PACK_EXPAND_WIDGET);
    m_window.add(m_box);
    m_box.show_all();
    m_window.signal_hide().connect([this] {
        if (m_selected)
            m_selected->viewWillDisappear();
    });
}

KVSettingsTabViewController::~KVSettingsTabViewController()
{
    // Going away open is closing: the pane's save point comes through the hide.
    if (m_window.get_visible())
        m_window.hide();
}

void KVSettingsTabViewController::show(Gtk::Window* parent)
{
    m_opened = true;
    if (parent && parent != &m_window)
        m_window.set_transient_for(*parent);
    bool wasVisible = m_window.get_visible();
    if (!m_selected && !m_panes.empty())
        paneChanged();
    if (!wasVisible && m_selected)
        m_selected->viewWillAppear();
    m_window.present();
}

bool KVSettingsTabViewController::selectPane(const std::string& title)
{
    if (!m_stack.get_child_by_name(title))
        return false;
    m_stack.set_visible_child(title);
    return true;
}

bool KVSettingsTabViewController::selectPane(const KVPreferencePane& pane)
{
    for (const auto& candidate : m_panes) {
        if (candidate.get() != &pane)
            continue;
        m_stack.set_visible_child(pane.title());
        return true;
    }
    return false;
}

bool KVSettingsTabViewController::keyPressed(GdkEventKey* event)
{
    auto state = event->state & gtk_accelerator_get_default_mod_mask();
    bool escape = event->keyval == GDK_KEY_Escape && state == 0;
    bool closeKey = gdk_keyval_to_lower(event->keyval) == GDK_KEY_w && state == GDK_CONTROL_MASK;
    if (!escape && !closeKey)
        return false;
    // Hiding is closing: the window is kept, with its pane, for the next time.
    m_window.hide();
    return true;
}

void KVSettingsTabViewController::paneChanged()
{
    // The stack picks a pane of its own as it is built; none is made before the window first shows.
    if (!m_opened)
        return;
    const std::string name = m_stack.get_visible_child_name();
    KVPreferencePane* next = nullptr;
    for (auto& pane : m_panes)
        if (pane->title() == name)
            next = pane.get();
    if (!next || next == m_selected)
        return;
    // A closed window's pane has already been told; the next one is told when the window shows.
    const bool onScreen = m_window.get_visible();
    if (m_selected && onScreen)
        m_selected->viewWillDisappear();
    Gtk::Widget* slot = m_stack.get_child_by_name(name);
    Gtk::Widget& view = next->view();
    if (auto* placeholder = dynamic_cast<Gtk::Box*>(slot); placeholder && view.get_parent() != placeholder) {
        placeholder->pack_start(view, Gtk::PACK_EXPAND_WIDGET);
        view.show_all();
    }
    m_selected = next;
    if (onScreen)
        next->viewWillAppear();
    fitWindowToPane();
}

void KVSettingsTabViewController::fitWindowToPane()
{
    // Asking for the smallest size lets the window take the pane's natural size, growing or
    // shrinking from its bottom edge.
    m_window.resize(1, 1);
}
