/*
 * Serves one fixed list of menu items through two front ends: a bus object that answers the
 * dbusmenu calls, and a toolkit menu that is popped up at the pointer. Both share one numbering,
 * where 0 is the root and item n sits at m_items[n - 1], and both end in activate(), which queues
 * the item's action on the main loop. Bus calls arrive at the static methodCalled, go on to
 * called(), and are answered from layout() and properties(), which build their values afresh from
 * m_items for each request. The list is set in the constructor and does not change afterwards, so
 * the revision is constant and no update is ever announced as needed.
 */
#include "shell/KVStatusBarMenu.h"

#include "logic/base/KVGObjectRef.h"

#include <gdkmm/display.h>
#include <gdkmm/seat.h>
#include <glibmm/main.h>

namespace {

// The type strings here and the format strings in called() have to agree: GVariant unpacks a tuple
// only with a format that matches its type, and a reply has to have the declared out signature.
// Change an argument in both places together.
constexpr const char* introspection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/><arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/><arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
    <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
  </interface>
</node>)xml";

// A tray asks about a few items at a time; more than this in one call is not a tray.
constexpr gsize mostIdsInOneCall = 64;
// Constant because the items are fixed once the menu is built. If items ever become changeable,
// this number has to grow with each change, or a tray may go on drawing the layout it already
// holds.
constexpr guint32 layoutRevision = 1;

} // namespace

// The bus object receives `this` as its callback data, which is what methodCalled casts back. The
// loop then builds the toolkit twin of the list, so both menus have the same titles in the same
// order.
KVStatusBarMenu::KVStatusBarMenu(GDBusConnection* connection, std::vector<Item> items)
    : m_connection(connection)
    , m_items(std::move(items))
    , m_busObject(connection, objectPath, introspection, methodCalled, propertyRead, this, "The tray menu")
{
    for (size_t index = 0; index < m_items.size(); ++index) {
        auto item = std::make_unique<Gtk::MenuItem>(m_items[index].title);
        // The id is the index plus one, because 0 is taken by the root: the first item gets 1, the
        // second 2. It is captured by value, since the loop variable is gone by the time of a
        // click.
        item->signal_activate().connect([this, id = static_cast<int>(index + 1)] { activate(id); });
        item->show();
        m_menu.append(*item);
        m_menuItems.push_back(std::move(item));
    }
}

KVStatusBarMenu::~KVStatusBarMenu()
{
    // The items are owned by m_menuItems and not by the menu, so they are taken out while both
    // still exist. Members are destroyed only after this body has run.
    for (auto& item : m_menuItems)
        m_menu.remove(*item);
}

void KVStatusBarMenu::popUpAtPointer()
{
    // The request came over the bus, not from a click of ours: there is no event to anchor the
    // menu to, so it is anchored to the screen where the pointer is.
    auto display = Gdk::Display::get_default();
    // Each step may come back empty, with no display, no seat or no pointer, and then passes an
    // empty reference on, so the single check below covers them all.
    auto seat = display ? display->get_default_seat() : Glib::RefPtr<Gdk::Seat>();
    auto pointer = seat ? seat->get_pointer() : Glib::RefPtr<Gdk::Device>();
    GdkWindow* root = display ? gdk_screen_get_root_window(gdk_display_get_default_screen(display->gobj())) : nullptr;
    if (!pointer || !root) {
        g_message("The tray menu has no pointer to open at");
        return;
    }
    int x = 0, y = 0;
    pointer->get_position(x, y);
    // The pointer's position as a rectangle of one pixel, in the coordinates of the root window
    // that the menu is anchored to.
    GdkRectangle at { x, y, 1, 1 };
    // The toolkit wants the press that opens a menu, to grab the pointer for it.
    KVOwned<GdkEvent, gdk_event_free> press(gdk_event_new(GDK_BUTTON_PRESS));
    // Freeing the event also releases its window, so the event needs a reference of its own.
    // Without it the root window would lose one that belongs to the display.
    press->button.window = GDK_WINDOW(g_object_ref(root));
    press->button.button = GDK_BUTTON_SECONDARY;
    press->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(press.get(), pointer->gobj());
    // The menu's top left corner is put at the rectangle's bottom left one, so it opens downwards
    // from the pointer.
    gtk_menu_popup_at_rect(m_menu.gobj(), root, &at, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, press.get());
}

// Both front ends end here. The root's id 0 passes knows() but has no action, so the range starts
// at 1. The idle callback holds its own copy of the action and does not touch `this`, so it can
// still run when the menu has gone in the meantime.
void KVStatusBarMenu::activate(int id)
{
    if (id < 1 || id > static_cast<int>(m_items.size()))
        return;
    // The item's action may end this menu (switching back to regular mode does).
    Glib::signal_idle().connect_once([action = m_items[id - 1].action] { action(); });
}

// Expects an id that knows() has accepted, as it indexes m_items without a check. The result is a
// floating reference: a caller either packs it into another value, which takes it over, or sinks
// it itself.
GVariant* KVStatusBarMenu::properties(int id) const
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
        g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else {
        g_variant_builder_add(&builder, "{sv}", "label", g_variant_new_string(m_items[id - 1].title.c_str()));
        g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(TRUE));
        g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&builder);
}

// Builds the node for an id and everything below it. The root calls this method once per item, and
// an item has an empty child list, so the recursion is one level deep. Two items give (0, root
// properties, [(1, ..., []), (2, ..., [])]).
GVariant* KVStatusBarMenu::layout(int id) const
{
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == 0)
        for (size_t index = 0; index < m_items.size(); ++index)
            g_variant_builder_add(&children, "v", layout(static_cast<int>(index + 1)));
    // The "@" takes the finished dictionary as it is, while the plain "av" takes the builder and
    // ends it, so `children` needs no end call of its own.
    return g_variant_new("(i@a{sv}av)", id, properties(id), &children);
}

// Each path has to answer the invocation exactly once, because the reply functions consume it and
// a caller without an answer waits until its timeout. That is why the error helpers are used in a
// return.
void KVStatusBarMenu::called(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation)
{
    auto unknownItem = [invocation] {
        g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "No such menu item");
    };
    auto tooMany = [invocation, &method] {
        g_warning("A tray menu call %s named too many items; refused", method.c_str());
        g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_LIMITS_EXCEEDED, "Too many items");
    };
    if (method == "GetLayout") {
        gint32 parent = 0, depth = 0;
        g_variant_get(parameters, "(ii@as)", &parent, &depth, nullptr);
        if (!knows(parent))
            return unknownItem();
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", layoutRevision, layout(parent)));
    } else if (method == "GetGroupProperties") {
        // The id array below points into this value's memory, so `ids` has to stay alive until the
        // last id has been read.
        KVGVariant ids(g_variant_get_child_value(parameters, 0));
        gsize count = 0;
        const gint32* values = static_cast<const gint32*>(g_variant_get_fixed_array(ids.get(), &count, sizeof(gint32)));
        if (count > mostIdsInOneCall)
            return tooMany();
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
        // No ids asks for all of them.
        if (count == 0)
            for (int id = 0; id <= static_cast<int>(m_items.size()); ++id)
                g_variant_builder_add(&builder, "(i@a{sv})", id, properties(id));
        // Unknown ids are left out and do not fail the call. With two items, asking for 1, 7 and 2
        // returns entries for 1 and 2.
        for (gsize index = 0; index < count; ++index)
            if (knows(values[index]))
                g_variant_builder_add(&builder, "(i@a{sv})", values[index], properties(values[index]));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&builder)));
    } else if (method == "GetProperty") {
        gint32 id = 0;
        const gchar* name = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &name);
        if (!knows(id))
            return unknownItem();
        // The dictionary is sunk into an owned reference here, because it is only searched and no
        // container takes it over.
        KVGVariant all(g_variant_ref_sink(properties(id)));
        KVGVariant value(g_variant_lookup_value(all.get(), name, nullptr));
        if (!value)
            return g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "No such property");
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
    } else if (method == "Event") {
        gint32 id = 0;
        const gchar* event = nullptr;
        g_variant_get(parameters, "(i&s@vu)", &id, &event, nullptr, nullptr);
        if (!knows(id))
            return unknownItem();
        // Other event kinds are acknowledged and have no effect. A click on the root is accepted
        // too, and activate() ignores it.
        if (std::string(event) == "clicked")
            activate(id);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (method == "EventGroup") {
        KVGVariant events(g_variant_get_child_value(parameters, 0));
        // Checked before the first event is handled, so a refused group has run none of its
        // actions.
        if (g_variant_n_children(events.get()) > mostIdsInOneCall)
            return tooMany();
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        GVariantIter iter;
        g_variant_iter_init(&iter, events.get());
        gint32 id = 0;
        const gchar* event = nullptr;
        while (g_variant_iter_next(&iter, "(i&s@vu)", &id, &event, nullptr, nullptr)) {
            // An unknown id is reported back and the rest of the group still runs. With two items,
            // clicks on 1 and 5 run the first and return [5].
            if (!knows(id))
                g_variant_builder_add(&errors, "i", id);
            else if (std::string(event) == "clicked")
                activate(id);
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    } else if (method == "AboutToShow") {
        // No item changes after construction, so a tray never has to fetch the layout again before
        // it shows the menu.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (method == "AboutToShowGroup") {
        // Two empty lists: nothing to update and no bad ids. The element type is spelled out
        // because an empty array has no children to infer it from.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                                        g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
        g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "Unknown method");
    }
}

void KVStatusBarMenu::methodCalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                                   GDBusMethodInvocation* invocation, gpointer data)
{
    static_cast<KVStatusBarMenu*>(data)->called(method, parameters, invocation);
}

// Answers the four properties declared in the interface. The last return serves IconThemePath with
// an empty list of strings, and would serve any property added to the interface without a branch
// here, whatever its declared type.
GVariant* KVStatusBarMenu::propertyRead(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**, gpointer)
{
    std::string name = property;
    if (name == "Version")
        return g_variant_new_uint32(3);
    if (name == "TextDirection")
        return g_variant_new_string("ltr");
    if (name == "Status")
        return g_variant_new_string("normal");
    return g_variant_new_strv(nullptr, 0);
}
