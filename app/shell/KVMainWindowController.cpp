/*
 * Assembles one browser window and keeps it in step with the site settings. Navigation clicks and
 * typed addresses go to the tab controller, which reports back through the delegate overrides;
 * those update the address field and toolbar or pass the matter on to the application delegate.
 * Looks are read when the window is built, and broadcasts reapply some of them later; with
 * automatic colouring on, the window colour comes from a snapshot of the selected page. frame(),
 * setFrame() and center() share m_lastFrame, so a hidden window can still report where it was.
 */
#include "shell/KVMainWindowController.h"

#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVGObjectRef.h"
#include "logic/shell/KVThemeVariant.h"
#include "logic/shell/KVWindowLevel.h"
#include "logic/stores/KVBehaviorManager.h"
#include "logic/stores/KVColor.h"
#include "logic/stores/KVSettingsManager.h"
#include "logic/stores/KVUserDefaults.h"
#include "shell/AppDelegate.h"

#include <cmath>
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <gdkmm/monitor.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/settings.h>

namespace {

// A screen reader names a button without a label after its icon, when it knows the icon at all:
// the toolbar switch's icon reads as "Leave Fullscreen", the star and new-tab icons as nothing.
void nameToolButton(Gtk::Button& button, const char* name)
{
    button.set_tooltip_text(name);
    button.get_accessible()->set_name(name);
}

// Clicking such a button leaves the keyboard focus where it was, for instance in the page or the
// address field.
void configureToolButton(Gtk::Button& button, const char* icon, const char* tooltip)
{
    button.set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
    button.set_relief(Gtk::RELIEF_NONE);
    button.set_focus_on_click(false);
    nameToolButton(button, tooltip);
}

} // namespace

Gdk::Rectangle KVMainWindowController::primaryMonitorGeometry()
{
    // Stands in when there is no display or no monitor, so that callers can divide and subtract
    // without checking for an empty rectangle.
    Gdk::Rectangle geometry(0, 0, 1920, 1080);
    auto display = Gdk::Display::get_default();
    if (!display)
        return geometry;
    auto monitor = display->get_primary_monitor();
    // Wayland has no notion of a primary monitor, so the first one is the usual answer there.
    if (!monitor && display->get_n_monitors() > 0)
        monitor = display->get_monitor(0);
    if (monitor)
        monitor->get_geometry(geometry);
    return geometry;
}

namespace {

// The colour of one pixel of a snapshot, as the page shows it.
std::optional<KVColor> pixelColor(cairo_surface_t* surface, int x, int y)
{
    // Only image surfaces have pixels that can be read directly; a null surface, as a failed
    // snapshot gives, ends here too.
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return std::nullopt;
    // Cairo may still hold pending drawing; it has to reach the memory before the bytes are read.
    cairo_surface_flush(surface);
    int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 && cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24)
        return std::nullopt;
    if (width <= 0 || height <= 0)
        return std::nullopt;
    // The caller measures the view, not the snapshot, so the point may lie outside the surface; it
    // then moves to the nearest edge pixel.
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    // Rows may be padded, so the step from one to the next is the stride and not four times the
    // width.
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    uint32_t pixel = reinterpret_cast<const uint32_t*>(row)[x];
    // ARGB32 stores colours already multiplied by alpha, so each channel is divided by it again.
    // For 0x80400000 alpha is 128/255 and red 64/255, which gives a red of 0.5. RGB24 leaves the
    // top byte undefined, hence the fixed 1.0. A fully transparent pixel counts as white, which
    // also avoids dividing by zero.
    double alpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32 ? ((pixel >> 24) & 0xff) / 255.0 : 1.0;
    auto channel = [&](int shift) { return alpha > 0 ? std::min(1.0, ((pixel >> shift) & 0xff) / 255.0 / alpha) : 1.0; };
    return KVColor::rgb(channel(16), channel(8), channel(0), 1.0);
}

} // namespace

KVMainWindowController::KVMainWindowController(Gtk::Application& application, AppDelegate& delegate, const KVBrowsingServices& services)
    : m_delegate(delegate)
    , m_stores(services.stores)
    , m_menu(delegate, m_window, services.stores)
    , m_downloads(std::make_unique<KVDownloadToolbarItem>(services.downloadQueue))
    , m_tabController(services)
{
    m_window.set_default_size(defaultWidth, defaultHeight);
    m_window.set_show_menubar(false);
    buildToolbar();

    // The toolbar switch stays reachable while the toolbar is hidden.
    // A narrow window (the 320-point mobile one) cuts the menu bar off instead of growing for it.
    m_menuClip.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER);
    m_menuClip.set_propagate_natural_height(true);
    // Only clips the menu bar; as a keyboard stop it would take a new window's focus.
    m_menuClip.set_can_focus(false);
    m_menuClip.add(m_menu.menuBar());
    m_menuClip.show();
    m_menuRow.pack_start(m_menuClip, Gtk::PACK_EXPAND_WIDGET);
    // Packed beside the clip and not inside it, so a narrow window cuts off the menus but never
    // this switch.
    m_menuRow.pack_end(m_panelSwitch, Gtk::PACK_SHRINK);
    m_menuRow.show();
    m_content.pack_start(m_menuRow, Gtk::PACK_SHRINK);
    m_content.pack_start(m_toolbar, Gtk::PACK_SHRINK);
    m_content.pack_start(m_tabController.view(), Gtk::PACK_EXPAND_WIDGET);
    m_overlay.add(m_content);

    // Without a title bar the window buttons sit in a strip at the top left that shows on hover.
    struct WindowButton {
        Gtk::Button* button;
        const char* icon;
        const char* name;
    };
    for (auto [button, icon, name] : { WindowButton { &m_close, "window-close-symbolic", "Close" },
                                       WindowButton { &m_minimise, "window-minimize-symbolic", "Minimize" },
                                       WindowButton { &m_zoom, "window-maximize-symbolic", "Zoom" } }) {
        configureToolButton(*button, icon, name);
        m_windowButtons.pack_start(*button, Gtk::PACK_SHRINK);
    }
    m_close.signal_clicked().connect([this] { m_window.close(); });
    m_minimise.signal_clicked().connect([this] { m_window.iconify(); });
    m_zoom.signal_clicked().connect([this] { m_window.is_maximized() ? m_window.unmaximize() : m_window.maximize(); });
    m_buttonWrapperView.add(m_windowButtons);
    m_buttonWrapperView.set_halign(Gtk::ALIGN_START);
    m_buttonWrapperView.set_valign(Gtk::ALIGN_START);
    m_buttonWrapperView.set_size_request(70, 22);
    m_buttonWrapperView.add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
    // The strip is faded and not hidden: a hidden widget would get no enter event and could never
    // come back.
    m_buttonWrapperView.signal_enter_notify_event().connect([this](GdkEventCrossing*) { m_windowButtons.set_opacity(1.0); return false; });
    m_buttonWrapperView.signal_leave_notify_event().connect([this](GdkEventCrossing*) { m_windowButtons.set_opacity(0.0); return false; });
    // A show_all() on a parent must not reveal the strip while the normal title bar is there;
    // setTitlebarHidden() alone decides. The buttons inside therefore need their own show_all()
    // below.
    m_buttonWrapperView.set_no_show_all(true);
    m_windowButtons.show_all();
    m_overlay.add_overlay(m_buttonWrapperView);

    m_window.add(m_overlay);
    m_overlay.show();
    m_content.show();
    m_tabController.setDelegate(this);

    auto& center = KVNotificationCenter::defaultCenter();
    // These callbacks capture this, so the observations are kept in a member that the destructor
    // clears before the window's parts go.
    m_observations.push_back(center.addObserver(KVBroadcasts::updateWindowBackgroundColor, [this] { updateWindowColor(); }));
    m_observations.push_back(center.addObserver(KVBroadcasts::showHideToolbarButton, [this](const KVToolbarButtonVisibility&) {
        m_panelSwitch.set_visible(!m_stores.settings.hideToolbarButton());
    }));
    m_observations.push_back(center.addObserver(KVBroadcasts::titlebarVisibilityChange,
                                                [this](const KVTitlebarVisibility& visibility) { setTitlebarHidden(visibility.hidden); }));

    applyLooks();
    // GTK destroys a window on a delete event unless a handler returns true, hence the negation:
    // when the delegate answers false, the window stays open.
    m_window.signal_delete_event().connect([this](GdkEventAny*) { return !m_delegate.windowShouldClose(*this); });
    // A move or resize changes what the restore store would hold for this window; so does
    // bringing another window to the front while restoring is off (only the front frame is kept).
    m_window.signal_configure_event().connect([this](GdkEventConfigure*) {
        m_delegate.restorableStateChanged();
        return false;
    }, false);
    m_window.signal_focus_in_event().connect([this](GdkEventFocus*) {
        m_delegate.restorableStateChanged();
        return false;
    }, false);
    application.add_window(m_window);
    // Goes through the broadcast, so every observer hears the setting, including this window,
    // which registered above.
    center.post(KVBroadcasts::titlebarVisibilityChange, { m_stores.settings.hideTitlebar() });
    setToolbarVisible(m_stores.defaults.boolForKeyDefaultValue("ToolbarVisible", true));
    // The observer above hears only later changes, so the initial state is set by hand.
    m_panelSwitch.set_visible(!m_stores.settings.hideToolbarButton());
}

// The order matters: the download item goes while its button still sits in a whole window, then
// the callbacks into this object are cut, so that nothing reaches it while its members are being
// destroyed. The window may already have left the application, in which case there is nothing to
// remove.
KVMainWindowController::~KVMainWindowController()
{
    m_downloads.reset();
    m_observations.clear();
    m_tabController.setDelegate(nullptr);
    if (auto application = m_window.get_application())
        application->remove_window(m_window);
}

void KVMainWindowController::buildToolbar()
{
    configureToolButton(m_back, "go-previous-symbolic", "Back");
    configureToolButton(m_forward, "go-next-symbolic", "Forward");
    configureToolButton(m_home, "go-home-symbolic", "Home");
    configureToolButton(m_newTab, "tab-new-symbolic", "New Tab");
    configureToolButton(m_panelSwitch, "view-restore-symbolic", "Hide Toolbar");
    configureToolButton(m_bookmark, "starred-symbolic", "Add Bookmark");
    m_back.signal_clicked().connect([this] { m_tabController.goBack(); });
    m_forward.signal_clicked().connect([this] { m_tabController.goForward(); });
    m_home.signal_clicked().connect([this] { m_tabController.goHome(); });
    m_newTab.signal_clicked().connect([this] { m_tabController.addNewTab(); });
    // Decides by what is on screen now, not by the stored preference, so the switch always does
    // the opposite of what the user sees.
    m_panelSwitch.signal_clicked().connect([this] { toolbarVisible() ? m_tabController.hideToolbar() : m_tabController.showToolbar(); });
    m_bookmark.signal_clicked().connect([this] { m_tabController.addBookmarkClick(); });
    m_urlTextField.setOpenAction([this](const std::string& text) { m_tabController.openUrl(text); });
    // The broadcast carries this window's address, which lets a receiver tell which window is
    // meant.
    m_urlTextField.setLoadAction([this](bool stop) {
        KVNotificationCenter::defaultCenter().post(stop ? KVBroadcasts::stop : KVBroadcasts::reload, { &m_window });
    });
    for (Gtk::Button* button : { &m_back, &m_forward, &m_home })
        m_toolbar.pack_start(*button, Gtk::PACK_SHRINK);
    m_toolbar.pack_start(m_urlTextField, Gtk::PACK_EXPAND_WIDGET);
    for (Gtk::Button* button : { &m_bookmark, &m_newTab, &m_downloads->downloadToolbarItemButton() })
        m_toolbar.pack_start(*button, Gtk::PACK_SHRINK);
    m_toolbar.set_border_width(3);
    // Keeps a show_all() on a parent from bringing back a toolbar the user has hidden. Since
    // show_all() then skips the children as well, they are shown one by one; the download button
    // is not among them, so its visibility is not set here.
    m_toolbar.set_no_show_all(true);
    for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*> { &m_back, &m_forward, &m_home, &m_urlTextField, &m_bookmark, &m_newTab })
        widget->show();
}

// Runs at the end of construction, once the widgets exist. The appearance is applied before the
// window colour, because applyWindowColor() may then adjust the same theme preference to suit the
// colour.
void KVMainWindowController::applyLooks()
{
    auto& settings = m_stores.settings;
    m_window.set_opacity(settings.windowOpacity());
    // Without a value the preference stays as it is. The GTK setting belongs to the whole screen,
    // so a change here restyles the application's other windows too.
    if (auto dark = KVThemeVariant::preferDarkForAppearance(settings.appearance()))
        Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme() = *dark;
    updateWindowTitlebar();
    setHasShadow(settings.windowShadow());
    if (const auto& color = settings.windowColor())
        applyWindowColor(*color);
    // Floating windows stay above the others; the window manager draws the shadow on its own.
    bool above = KVWindowLevel::keepsAbove(settings.windowLevel());
    m_window.set_keep_above(above);
    // Shared by all windows of the process, so a second floating window does not repeat the
    // message.
    static bool toldKeepAboveIsImpossible = false;
    if (above && !windowPositionIsKnown() && !toldKeepAboveIsImpossible) {
        // Wayland leaves stacking to the compositor alone; saying so once is enough.
        toldKeepAboveIsImpossible = true;
        g_message("the floating window level cannot be kept on Wayland: windows stack as the compositor decides");
    }
}

void KVMainWindowController::updateWindowTitlebar()
{
    auto& settings = m_stores.settings;
    m_window.set_title(settings.hideTitle() ? " " : AppDelegate::appName());
    if (settings.hideTitleIcon())
        m_window.set_icon(Glib::RefPtr<Gdk::Pixbuf>());
    else
        m_window.set_icon(Gtk::Window::get_default_icon_list().empty() ? Glib::RefPtr<Gdk::Pixbuf>() : Gtk::Window::get_default_icon_list().front());
    setTitlebarHidden(settings.hideTitlebar());
}

// Swaps the window manager's decorations for the hover strip or back. The buttons start out
// transparent either way and appear when the pointer enters the strip.
void KVMainWindowController::setTitlebarHidden(bool hidden)
{
    m_window.set_decorated(!hidden);
    m_buttonWrapperView.set_visible(hidden);
    m_windowButtons.set_opacity(0.0);
}

void KVMainWindowController::setHasShadow(bool shadow)
{
    // Built on first use and shared by all windows; each window only adds it to its own style
    // context or removes it from there.
    static const Glib::RefPtr<Gtk::CssProvider> noShadow = [] {
        auto provider = Gtk::CssProvider::create();
        provider->load_from_data("decoration { box-shadow: none; }");
        return provider;
    }();
    m_hasShadow = shadow;
    auto style = m_window.get_style_context();
    if (shadow)
        style->remove_provider(noShadow);
    else
        style->add_provider(noShadow, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void KVMainWindowController::applyWindowColor(const KVColor& color)
{
    // A trace for whoever debugs the colours (G_MESSAGES_DEBUG), not news at every start.
    g_debug("%s", color.colorIsLight() ? "LIGHT MODE....." : "DARK MODE.....");
    // The controls must stay readable on the new colour: unless the user chose an appearance,
    // the theme's dark variant goes with a dark window and the light one with a light window.
    if (auto dark = KVThemeVariant::preferDarkForWindowColor(m_stores.settings.appearance(), color.colorIsLight()))
        Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme() = *dark;
    // The provider is attached once per window and later colours are loaded into it, which
    // replaces the former rule; a new provider for each change would pile up on the style context.
    if (!m_colorStyle) {
        m_colorStyle = Gtk::CssProvider::create();
        m_window.get_style_context()->add_provider(m_colorStyle, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        m_window.get_style_context()->add_class("kv-browser-window");
    }
    char css[160];
    g_snprintf(css, sizeof css, "window { background-color: rgba(%d, %d, %d, %.3f); }", static_cast<int>(std::lround(color.component(0) * 255)),
               static_cast<int>(std::lround(color.component(1) * 255)), static_cast<int>(std::lround(color.component(2) * 255)),
               color.components().size() > 3 ? color.component(3) : 1.0);
    m_colorStyle->load_from_data(css);
}

// Takes the colour from the top of the selected page, in the middle of the view's width. The
// snapshot arrives later, so this method returns before the colour changes. It does nothing unless
// automatic colouring is on and a loaded page is selected.
void KVMainWindowController::updateWindowColor()
{
    if (!m_stores.settings.autoWindowColor())
        return;
    KVWebViewController* controller = m_tabController.selectedWebViewController();
    // While a page loads the view still shows the old one, whose colour the window already has;
    // a snapshot then would only hold up the load. The end of the load asks again.
    if (!controller || !controller->webview() || controller->webview()->isLoading())
        return;
    int middle = controller->webview()->widget().get_allocated_width() / 2;
    // The window may be closed before the snapshot is ready. The callback tests this weak pointer
    // before it touches the controller.
    auto alive = m_weakFactory.weak();
    struct Request {
        KVMainWindowController* controller;
        KVWeakPtr<KVMainWindowController> alive;
        int middle;
    };
    webkit_web_view_get_snapshot(controller->webview()->webView(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            // Takes over the request allocated below, so it is freed on every path. The snapshot
            // is finished before the window is checked, which releases the surface even when the
            // window is gone.
            std::unique_ptr<Request> request(static_cast<Request*>(data));
            KVGError error;
            KVOwned<cairo_surface_t, cairo_surface_destroy> surface(webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
            if (!request->alive)
                return;
            // A failed capture counts as a white page top.
            request->controller->applyWindowColor(pixelColor(surface.get(), request->middle, 1).value_or(KVColor::rgb(1, 1, 1)));
        },
        new Request { this, alive, middle });
}

bool KVMainWindowController::windowPositionIsKnown()
{
#ifdef GDK_WINDOWING_WAYLAND
    // Asked at run time, because a build with Wayland support can still run on X11, where
    // positions are known.
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_WAYLAND_DISPLAY(display))
        return false;
#endif
    return true;
}

// A window that is not mapped answers with the remembered frame if there is one. Otherwise the
// current geometry is read, and it is remembered only while the window is mapped.
KVWindowFrame KVMainWindowController::frame()
{
    if (m_lastFrame && !m_window.get_mapped())
        return *m_lastFrame;
    int x = 0, y = 0, width = 0, height = 0;
    m_window.get_size(width, height);
    Gdk::Rectangle primary = primaryMonitorGeometry();
    KVWindowFrame frame;
    if (windowPositionIsKnown()) {
        m_window.get_position(x, y);
        // Screen coordinates become relative to the primary monitor: with that monitor at (1920,
        // 0), a window at (2020, 50) is passed on as (100, 50). setFrame() adds the same offset
        // back.
        frame = KVWindowFrame::fromTopLeft(x - primary.get_x(), y - primary.get_y(), width, height, primary.get_height());
    } else {
        frame = KVWindowFrame::withUnknownPosition(m_lastFrame, width, height, primary.get_width(), primary.get_height());
    }
    if (m_window.get_mapped())
        m_lastFrame = frame;
    return frame;
}

void KVMainWindowController::setFrame(const KVWindowFrame& frame)
{
    // Remembered as given, before any window exists on screen, so frame() returns it until the
    // window is mapped.
    m_lastFrame = frame;
    Gdk::Rectangle primary = primaryMonitorGeometry();
    // GTK refuses sizes below one pixel, so a width of 0.3, which rounds to 0, becomes 1.
    m_window.resize(std::max(1, static_cast<int>(std::lround(frame.width))), std::max(1, static_cast<int>(std::lround(frame.height))));
    m_window.move(primary.get_x() + static_cast<int>(std::lround(frame.x)),
                  primary.get_y() + static_cast<int>(std::lround(frame.topInTopLeftCoordinates(primary.get_height()))));
}

// Can be called again while the view is already out: it is removed only if it still sits in this
// window.
Gtk::Widget& KVMainWindowController::takeOutContent()
{
    if (m_tabController.view().get_parent() == &m_content)
        m_content.remove(m_tabController.view());
    return m_tabController.view();
}

// Takes the view from whichever container borrowed it, since a GTK widget can have only one
// parent. It is packed last, which puts it back below the menu row and the toolbar; if it never
// left, nothing changes.
void KVMainWindowController::putBackContent()
{
    if (auto* parent = dynamic_cast<Gtk::Container*>(m_tabController.view().get_parent()); parent && parent != &m_content)
        parent->remove(m_tabController.view());
    if (!m_tabController.view().get_parent())
        m_content.pack_start(m_tabController.view(), Gtk::PACK_EXPAND_WIDGET);
}

void KVMainWindowController::center()
{
    Gdk::Rectangle primary = primaryMonitorGeometry();
    int width = 0, height = 0;
    m_window.get_size(width, height);
    // On a 1920 by 1080 monitor a window of 1200 by 800 lands 360 pixels from the left and 140
    // from the top.
    m_window.move(primary.get_x() + (primary.get_width() - width) / 2, primary.get_y() + (primary.get_height() - height) / 2);
    // Replaces the earlier placement, so that a window not yet mapped does not report the old one
    // from frame().
    m_lastFrame = KVWindowFrame::withUnknownPosition(std::nullopt, width, height, primary.get_width(), primary.get_height());
}

// No address, as opposed to an empty one, also clears the field.
void KVMainWindowController::needChangeUrl(const std::optional<std::string>& url)
{
    m_urlTextField.setURLString(url.value_or(""));
}

void KVMainWindowController::changeSecureStatus(bool secure)
{
    m_urlTextField.setSecure(secure);
}

void KVMainWindowController::changeLoadStatus(bool loading)
{
    m_urlTextField.setLoadingState(loading);
}

// Ownership of the controller moves on to the application delegate; this window keeps nothing of
// it.
void KVMainWindowController::needCreateWindowForController(std::unique_ptr<KVWebViewController> controller)
{
    m_delegate.needCreateWindowForController(std::move(controller));
}

// Puts the user straight into the address field, ready to type where the new tab should go.
void KVMainWindowController::newTabWasCreated()
{
    m_urlTextField.beginEditing();
}

void KVMainWindowController::tabsChanged()
{
    m_delegate.restorableStateChanged();
}

void KVMainWindowController::editUrl()
{
    m_urlTextField.beginEditing();
}

// The switch is named after what its next click will do, so the name changes with the visibility.
// The choice is not written to the stored defaults here.
void KVMainWindowController::setToolbarVisible(bool visible)
{
    m_toolbar.set_visible(visible);
    nameToolButton(m_panelSwitch, visible ? "Hide Toolbar" : "Show Toolbar");
    if (!visible)
        updateWindowTitlebar();
}

void KVMainWindowController::closeWindowAfterSendingOut()
{
    m_delegate.windowShouldClose(*this);
}
