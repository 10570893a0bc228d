#pragma once

#include <gdkmm/pixbuf.h>
#include <sigc++/signal.h>
#include <string>

// The application's icon as the desktop shows it: the standard icon (the bundle's), or a picture
// put in its place (the dock monitor's), with the unread badge drawn on top. Every window's icon
// follows it; the tray item listens to `signalChanged` and draws its own small version.
class KVDockTile {
public:
    static constexpr int side = 128;

    static KVDockTile& shared();

    // The bundle's icon; null leaves the theme's icon.
    void setStandardImage(const Glib::RefPtr<Gdk::Pixbuf>& image);
    // A picture shown instead of the standard icon; null brings the standard icon back.
    void setCustomImage(const Glib::RefPtr<Gdk::Pixbuf>& image);
    // "" and "0" clear the badge.
    void setBadgeLabel(const std::string& label);

    const std::string& badgeLabel() const { return m_badgeLabel; }
    bool hasCustomImage() const { return bool(m_customImage); }
    // The picture without the badge: the custom image when there is one, else the standard icon.
    Glib::RefPtr<Gdk::Pixbuf> image() const { return m_customImage ? m_customImage : m_standardImage; }
    // What windows show: image() as it is, or with a badge at 128x128 with the badge drawn on it;
    // null when there is no image.
    Glib::RefPtr<Gdk::Pixbuf> composedIcon() const;

    // The badge's width for a label, in pixels of the 128-pixel icon: a single digit gives 48.
    static int badgeWidth(const std::string& label);

    sigc::signal<void()>& signalChanged() { return m_changed; }

private:
    KVDockTile() = default;
    void changed();

    Glib::RefPtr<Gdk::Pixbuf> m_standardImage;
    Glib::RefPtr<Gdk::Pixbuf> m_customImage;
    std::string m_badgeLabel;
    sigc::signal<void()> m_changed;
};
