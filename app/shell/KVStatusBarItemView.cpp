/*
 * Puts an icon into the desktop's tray by answering property reads and method calls on the session
 * bus as a StatusNotifierItem. setImage stores the picture and badge and emits change signals;
 * when IconPixmap is then read, pixmaps draws them afresh through drawRect. Clicks come back
 * through methodCalled, which answers the call first and runs the stored action on a later turn of
 * the main loop. Registration with the tray's watcher needs the object exported, and is repeated
 * when a new watcher appears.
 */
#include "shell/KVStatusBarItemView.h"

#include "logic/shell/KVStatusBarLayout.h"

#include <cairomm/context.h>
#include <gdkmm/general.h>
#include <glibmm/main.h>
#include <pangomm/layout.h>

namespace {

// property() has to return the type declared here for each name, and methodCalled unpacks two
// integers for each method but Scroll, so a change here has to be matched there.
constexpr const char* introspection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Trays draw at 16 to 24 pixels, twice that on dense screens; they pick the nearest.
constexpr int pixmapSides[] = { 22, 44 };

GVariant* emptyPixmaps()
{
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

} // namespace

// `menuPath` is sent as a D-Bus object path, so it must be a valid one, such as /MenuBar. The bus
// object gets `this` as callback data, so it is built after the members its callbacks read.
KVStatusBarItemView::KVStatusBarItemView(GDBusConnection* connection, std::string id, std::string title, std::string menuPath,
                                         Click action, Click rightAction)
    : m_connection(connection)
    , m_id(std::move(id))
    , m_title(std::move(title))
    , m_menuPath(std::move(menuPath))
    , m_action(std::move(action))
    , m_rightAction(std::move(rightAction))
    , m_cancellable(KVGObjectRef<GCancellable>::adopt(g_cancellable_new()))
    , m_busObject(connection, objectPath, introspection, methodCalled, propertyRead, this, "The tray icon")
{
}

KVStatusBarItemView::~KVStatusBarItemView()
{
    // A registration still waiting for its reply now ends with G_IO_ERROR_CANCELLED, and its
    // callback leaves without calling `done`. The name watch holds `this` as well, so it must not
    // outlive the item.
    g_cancellable_cancel(m_cancellable.get());
    if (m_watch)
        g_bus_unwatch_name(m_watch);
}

void KVStatusBarItemView::registerWithWatcher(std::function<void(bool registered)> done)
{
    if (!m_busObject.exported()) {
        Glib::signal_idle().connect_once([done] { done(false); });
        return;
    }
    sendRegistration(std::move(done));
    if (m_watch)
        return;
    // Set up once, whatever the number of calls. If the watcher is already there, the first answer
    // only sets m_watcherSeen, since the registration just sent covers it. If there is none, the
    // flag is set too, so a watcher that appears afterwards finds it true and gets a new
    // registration. `done` belongs to the caller's own request, so repeats pass an empty one.
    m_watch = g_bus_watch_name_on_connection(m_connection, watcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
            auto* self = static_cast<KVStatusBarItemView*>(data);
            // The watch's first answer is about the watcher just asked; a later one is a new panel.
            if (std::exchange(self->m_watcherSeen, true))
                self->sendRegistration([](bool) {});
        },
        [](GDBusConnection*, const gchar*, gpointer data) { static_cast<KVStatusBarItemView*>(data)->m_watcherSeen = true; }, this, nullptr);
}

void KVStatusBarItemView::sendRegistration(std::function<void(bool)> done)
{
    struct Pending {
        std::function<void(bool)> done;
    };
    // The reply may come after this item is gone: the cancellable tells, not the pointer.
    g_dbus_connection_call(m_connection, watcherName, "/StatusNotifierWatcher", watcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", objectPath), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, m_cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Owning the request from the first line frees it on each way out, the cancelled one
            // included. Other errors, such as no watcher on the bus or 5000 ms without an answer,
            // reach `done` as false.
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            KVGError error;
            KVGVariant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
            if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
                return;
            if (error)
                g_message("The tray did not take the icon: %s", error->message);
            pending->done(!error);
        },
        new Pending { std::move(done) });
}

void KVStatusBarItemView::setImage(const Glib::RefPtr<Gdk::Pixbuf>& image, const std::string& badgeLabel)
{
    m_image = image;
    m_badgeLabel = badgeLabel;
    // The signals carry no data; a tray reads the properties again. The tooltip's text is built
    // from the badge, so it changes along with the icon.
    emit("NewIcon");
    emit("NewToolTip");
}

void KVStatusBarItemView::emit(const char* signal)
{
    // No destination means a broadcast. The null parameters fit only signals without arguments;
    // NewStatus is declared with a string and could not go out this way.
    if (m_busObject.exported())
        g_dbus_connection_emit_signal(m_connection, nullptr, objectPath, "org.kde.StatusNotifierItem", signal, nullptr, nullptr);
}

Cairo::RefPtr<Cairo::ImageSurface> KVStatusBarItemView::drawRect(int side) const
{
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, side, side);
    auto context = Cairo::Context::create(surface);
    if (m_image) {
        // Scaled once with good interpolation, then drawn centred.
        auto rect = KVStatusBarLayout::iconRect(side);
        // A pixbuf cannot be scaled to zero, hence at least 1. The result is square whatever the
        // image's proportions; an 18 pixel icon on a 22 pixel surface starts at 11 - 9 = 2.
        int iconSide = std::max(1, static_cast<int>(std::lround(rect.width)));
        auto icon = m_image->scale_simple(iconSide, iconSide, Gdk::INTERP_HYPER);
        Gdk::Cairo::set_source_pixbuf(context, icon, side / 2.0 - iconSide / 2.0, side / 2.0 - iconSide / 2.0);
        context->paint();
    } else {
        g_message("Invalid Image");
    }
    if (!m_badgeLabel.empty()) {
        auto dot = KVStatusBarLayout::badgeDotRect(side);
        context->arc(dot.x + dot.width / 2, dot.y + dot.height / 2, dot.width / 2, 0, 2 * M_PI);
        context->set_source_rgb(1, 0, 0);
        context->fill();
        auto layout = Pango::Layout::create(context);
        Pango::FontDescription font("Sans Bold");
        font.set_absolute_size(KVStatusBarLayout::badgeFontSize(side) * PANGO_SCALE);
        layout->set_font_description(font);
        layout->set_text(m_badgeLabel);
        // Centred on the dot: right-aligned text in a dot this size touches its rim, and the
        // square tray icon would cut it off.
        layout->set_width(static_cast<int>(dot.width * PANGO_SCALE));
        layout->set_alignment(Pango::ALIGN_CENTER);
        layout->set_ellipsize(Pango::ELLIPSIZE_END);
        Pango::Rectangle ink, logical;
        // The text is centred by its ink, not by its taller logical box. With a dot at y 0 and 12
        // high, and ink that starts at 3 and is 8 high, the layout goes to 6 - (3 + 4) = -1, which
        // puts the ink from 2 to 10.
        layout->get_pixel_extents(ink, logical);
        context->set_source_rgb(1, 1, 1);
        context->move_to(dot.x, dot.y + dot.height / 2 - (ink.get_y() + ink.get_height() / 2.0));
        layout->show_in_cairo_context(context);
    }
    // pixmaps reads the surface's memory directly, so pending drawing has to reach it first.
    surface->flush();
    return surface;
}

GVariant* KVStatusBarItemView::pixmaps() const
{
    if (!m_image)
        return emptyPixmaps();
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (int side : pixmapSides) {
        auto surface = drawRect(side);
        // The tray wants ARGB in network byte order, not premultiplied.
        std::vector<guint8> bytes;
        bytes.reserve(side * side * 4);
        for (int y = 0; y < side; ++y) {
            // Rows are found by the stride, which may be wider than side * 4 bytes. A pixel is a
            // native 32-bit number with alpha in its top byte, so the shifts below hold on either
            // byte order.
            const auto* row = reinterpret_cast<const guint32*>(surface->get_data() + y * surface->get_stride());
            for (int x = 0; x < side; ++x) {
                guint32 pixel = row[x];
                guint alpha = pixel >> 24;
                auto channel = [&](int shift) -> guint8 {
                    // Divides out the alpha that cairo multiplied in: a stored 64 at alpha 128
                    // gives 64 * 255 / 128 = 127. Alpha 0 has no colour to recover and would
                    // divide by zero, so it gives 0.
                    guint value = (pixel >> shift) & 0xff;
                    return alpha ? static_cast<guint8>(std::min(255u, value * 255 / alpha)) : 0;
                };
                bytes.insert(bytes.end(), { static_cast<guint8>(alpha), channel(16), channel(8), channel(0) });
            }
        }
        g_variant_builder_add(&builder, "(ii@ay)", side, side,
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), sizeof(guint8)));
    }
    return g_variant_builder_end(&builder);
}

GVariant* KVStatusBarItemView::property(const std::string& name) const
{
    if (name == "Category")
        return g_variant_new_string("ApplicationStatus");
    if (name == "Id")
        return g_variant_new_string(m_id.c_str());
    if (name == "Title")
        return g_variant_new_string(m_title.c_str());
    if (name == "Status")
        return g_variant_new_string("Active");
    if (name == "WindowId")
        return g_variant_new_int32(0);
    if (name == "IconPixmap")
        return pixmaps();
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
        return emptyPixmaps();
    if (name == "ToolTip") {
        std::string text = m_badgeLabel.empty() ? std::string() : m_badgeLabel + " unread";
        return g_variant_new("(s@a(iiay)ss)", "", emptyPixmaps(), m_title.c_str(), text.c_str());
    }
    if (name == "ItemIsMenu")
        return g_variant_new_boolean(FALSE);
    if (name == "Menu")
        return g_variant_new_object_path(m_menuPath.c_str());
    // The remaining declared properties, such as IconName, are strings and read as empty. A new
    // property of another type needs a branch of its own above.
    return g_variant_new_string("");
}

void KVStatusBarItemView::methodCalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                                       GDBusMethodInvocation* invocation, gpointer data)
{
    auto* self = static_cast<KVStatusBarItemView*>(data);
    std::string name = method;
    if (name == "Scroll") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    gint32 x = 0, y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    // Trays that do not know where the icon is say (0, 0).
    std::optional<std::pair<int, int>> where;
    if (x != 0 || y != 0)
        where = std::pair { x, y };
    // ContextMenu and SecondaryActivate both take the right action. It is copied out of the item
    // because the idle callback runs later, when the item may already be destroyed.
    Click click = name == "Activate" ? self->m_action : self->m_rightAction;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    Glib::signal_idle().connect_once([click, where] { click(where); });
}

GVariant* KVStatusBarItemView::propertyRead(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**, gpointer data)
{
    return static_cast<const KVStatusBarItemView*>(data)->property(property);
}
