/*
 * Links a colour button and a reset button to the stored window colour. A choice and a reset take
 * the same route: change the settings, save them, then repaint the front main window if there is
 * one. Two helpers convert between the store's KVColor and the Gdk::RGBA of the button.
 */
#include "shell/preferences/KVWindowColorControl.h"

#include "logic/base/KVBroadcasts.h"
#include "logic/base/KVNotificationCenter.h"
#include "logic/stores/KVSettingsManager.h"
#include "shell/AppDelegate.h"
#include "shell/KVMainWindowController.h"

#include <gtkmm/stylecontext.h>

namespace {

// A white-space colour has one grey level, copied to red, green and blue, with alpha as an
// optional second component; otherwise alpha is the optional fourth. A missing alpha means opaque,
// so a lone 0.5 becomes 0.5, 0.5, 0.5, 1.0.
Gdk::RGBA toRGBA(const KVColor& color)
{
    Gdk::RGBA rgba;
    if (color.space() == KVColor::Space::white)
        rgba.set_rgba(color.component(0), color.component(0), color.component(0), color.components().size() > 1 ? color.component(1) : 1.0);
    else
        rgba.set_rgba(color.component(0), color.component(1), color.component(2), color.components().size() > 3 ? color.component(3) : 1.0);
    return rgba;
}

KVColor toColor(const Gdk::RGBA& rgba)
{
    return KVColor::rgb(rgba.get_red(), rgba.get_green(), rgba.get_blue(), rgba.get_alpha());
}

} // namespace

KVWindowColorControl::KVWindowColorControl(const KVPreferencesContext& context, Options options)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6)
    , m_context(context)
    , m_options(options)
{
    m_well.set_use_alpha(false);
    m_well.set_title("Window Colour");
    pack_start(m_well, Gtk::PACK_SHRINK);
    pack_start(m_reset, Gtk::PACK_SHRINK);
    // This signal comes only from a choice by the user, not from set_rgba(), so showing a stored
    // colour or resetting does not run colorChosen().
    m_well.signal_color_set().connect([this] { colorChosen(); });
    m_reset.signal_clicked().connect([this] { reset(); });
    showStoredColor();
}

KVColor KVWindowColorControl::systemColor()
{
    Gdk::RGBA background;
    // A theme need not define this colour name; a light grey then stands in for it.
    if (!get_style_context()->lookup_color("theme_bg_color", background))
        background.set_rgba(0.96, 0.96, 0.96, 1.0);
    return toColor(background);
}

void KVWindowColorControl::showStoredColor()
{
    const auto& stored = m_context.stores.settings.windowColor();
    m_well.set_rgba(toRGBA(stored ? *stored : systemColor()));
}

void KVWindowColorControl::colorChosen()
{
    KVColor color = toColor(m_well.get_rgba());
    auto& settings = m_context.stores.settings;
    settings.setIsWindowColorSystem(false);
    settings.setWindowColor(color);
    if (m_options.followsPageColor)
        settings.setAutoWindowColor(false);
    settings.saveSettings();
    // With no main window open, the colour is just stored and saved.
    if (auto* front = m_context.application.getTopMainController())
        front->applyWindowColor(color);
}

void KVWindowColorControl::reset()
{
    KVColor system = systemColor();
    m_well.set_rgba(toRGBA(system));
    auto& settings = m_context.stores.settings;
    settings.setIsWindowColorSystem(true);
    // No stored colour is the store's way of saying "the theme's", which follows a theme change.
    settings.setWindowColor(std::nullopt);
    if (m_options.followsPageColor)
        settings.setAutoWindowColor(true);
    settings.saveSettings();
    if (auto* front = m_context.application.getTopMainController())
        front->applyWindowColor(system);
    // Posted after the settings are changed and saved, so an observer that reads them finds the
    // reset state.
    if (m_options.followsPageColor)
        KVNotificationCenter::defaultCenter().post(KVBroadcasts::updateWindowBackgroundColor);
}
