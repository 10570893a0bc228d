#pragma once

#include "logic/base/KVGWeakRef.h"
#include "logic/base/KVWeakPtr.h"
#include "logic/shell/KVDockMonitorCommand.h"
#include "logic/shell/KVDockMonitorSelection.h"
#include "shell/KVDockMonitorSelectionView.h"

#include <functional>
#include <gdkmm/pixbuf.h>
#include <memory>
#include <sigc++/connection.h>
#include <sigc++/signal.h>
#include <webkit2/webkit2.h>

class KVMainWindowController;

// A live picture of a square of the page as the application's icon. The user draws the square
// over the front window; from then on every 2 seconds the square of the page that window showed
// is captured, rounded into a disc and put in place of the standard icon, until the command stops
// it. Nothing of it is saved.
class KVDockMonitor : public KVDockMonitorSelectionViewDelegate {
public:
    using State = KVDockMonitorCommand::State;
    using Rect = KVDockMonitorSelection::Rect;

    // `topWindow` answers the front browser window, or none.
    explicit KVDockMonitor(std::function<KVMainWindowController*()> topWindow);
    ~KVDockMonitor() override;

    KVDockMonitor(const KVDockMonitor&) = delete;
    KVDockMonitor& operator=(const KVDockMonitor&) = delete;

    // The start, cancel or stop command, by the state.
    void toggleDockMonitor();
    // Puts the overlay back over the front window to move or resize the square.
    void editDockMonitor();
    void startDockMonitor();
    void stopDockMonitor();
    void updateDockMonitor();

    State state() const { return m_state; }
    // The start/stop item's title and whether the edit item shows, for every window's menu.
    const char* dockMonitorTitle() const { return KVDockMonitorCommand::title(m_state); }
    bool editItemVisible() const { return m_editItemVisible; }
    // Either of the two changed.
    sigc::signal<void()>& signalMenuChanged() { return m_menuChanged; }

    const Rect& dockMonitorRect() const { return m_dockMonitorRect; }
    // The overlay, also when a plain click has taken it off its window; none once forgotten.
    KVDockMonitorSelectionView* selectionView() const { return m_selectionView.get(); }
    bool isRunning() const { return m_timer.connected(); }

    // The image clipped to a rectangle of its own size with the monitor's corner radius.
    static Glib::RefPtr<Gdk::Pixbuf> roundedImage(const Glib::RefPtr<Gdk::Pixbuf>& image);

    void selectionDidChanged(const Rect& selection) override;
    void selectionDidEnded() override;
    void selectionEditingDidEnded() override;

private:
    // Watches the front window's selected page and lays `view` over that window's tabs.
    void placeSelectionView(std::unique_ptr<KVDockMonitorSelectionView> view);
    // Fits the overlay, which lies over the whole window, to the part the tabs take.
    void fitSelectionView();
    void forgetSelectionView();
    void setState(State state);
    void setEditItemVisible(bool visible);
    void captured(unsigned generation, const Glib::RefPtr<Gdk::Pixbuf>& image);

    std::function<KVMainWindowController*()> m_topWindow;
    State m_state = State::idle;
    bool m_editItemVisible = false;
    Rect m_dockMonitorRect;
    sigc::connection m_timer;
    // The page being watched may be closed under the monitor; it then simply yields nothing.
    std::unique_ptr<KVGWeakRef<WebKitWebView>> m_dockMonitorView;
    // The window's tab area, whose coordinates the square is given in: the overlay covers it and
    // leaves the menu bar and the toolbar above it to the pointer.
    std::unique_ptr<KVGWeakRef<GtkWidget>> m_selectionSpace;
    std::unique_ptr<KVDockMonitorSelectionView> m_selectionView;
    sigc::connection m_windowHidden;
    sigc::connection m_spaceResized;
    // A capture answered after a stop, or after a newer one was asked, must not set the icon.
    unsigned m_generation = 0;
    bool m_captureInFlight = false;
    bool m_captureAgain = false;
    sigc::signal<void()> m_menuChanged;
    KVWeakFactory<KVDockMonitor> m_weakFactory { this };
};
