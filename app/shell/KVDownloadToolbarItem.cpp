/*
 * Builds the downloads button and its pop-over and keeps both in step with the queue. A click
 * makes a fresh list delegate, puts its list into the viewport, opens the pop-over and starts the
 * row timers; closing stops the timers but keeps the delegate until the next click or the end of
 * the item. Broadcasts of started and finished downloads choose between the button's still and
 * turning icons.
 */
#include "shell/KVDownloadToolbarItem.h"

#include "logic/base/KVBroadcasts.h"
#include "logic/downloads/KVDownloadOperation.h"
#include "logic/downloads/KVDownloadQueue.h"
#include "logic/downloads/KVDownloadRowState.h"

#include "logic/base/KVGObjectRef.h"

#include <cmath>
#include <gdkmm/general.h>
#include <gtkmm/icontheme.h>
#include <pangomm/attrlist.h>

namespace {

constexpr const char* buttonIconName = "folder-download-symbolic";
constexpr int buttonIconPixels = 16;
constexpr double turnSeconds = 2.0;

} // namespace

// The initialisers lean on the order of the members: the button is declared before the pop-over
// attached to it, and the scrolled window before the viewport that shares its adjustments.
KVDownloadToolbarItem::KVDownloadToolbarItem(KVDownloadQueue* queue)
    : m_queue(queue)
    , m_popover(m_button)
    , m_viewport(m_scrollView.get_hadjustment(), m_scrollView.get_vadjustment())
{
    m_icon.set_from_icon_name(buttonIconName, Gtk::ICON_SIZE_BUTTON);
    m_turningIcon.set_size_request(buttonIconPixels, buttonIconPixels);
    m_turningIcon.signal_draw().connect(sigc::mem_fun(*this, &KVDownloadToolbarItem::drawTurningIcon));
    // The symbolic icon takes the theme's text colour; a theme switch repaints it.
    m_button.signal_style_updated().connect([this] { m_turningImage.reset(); });
    m_buttonFace.add(m_icon);
    m_buttonFace.add(m_turningIcon);
    m_buttonFace.set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
    m_buttonFace.set_visible_child(m_icon);
    m_buttonFace.show_all();
    m_button.add(m_buttonFace);
    m_button.set_relief(Gtk::RELIEF_NONE);
    m_button.set_focus_on_click(false);
    m_button.set_tooltip_text("Downloads");
    if (auto accessible = m_button.get_accessible())
        accessible->set_name("Downloads");
    m_button.signal_clicked().connect([this] { downloadToolbarItemButtonClicked(); });
    // Keeps a show_all on the surrounding window from revealing a button that has no queue behind
    // it.
    m_button.set_no_show_all(true);
    m_button.set_visible(m_queue != nullptr);

    Pango::AttrList attributes;
    auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_SEMIBOLD);
    attributes.insert(weight);
    m_title.set_attributes(attributes);
    m_title.set_single_line_mode(true);
    m_title.set_selectable(false);
    m_titleArea.set_center_widget(m_title);
    m_clear.signal_clicked().connect([this] { clearDownload(); });
    m_titleArea.pack_end(m_clear, Gtk::PACK_SHRINK);
    m_scrollView.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scrollView.set_shadow_type(Gtk::SHADOW_NONE);
    m_scrollView.set_halign(Gtk::ALIGN_CENTER);
    m_scrollView.add(m_viewport);
    m_popoverContent.set_border_width(8);
    m_popoverContent.pack_start(m_titleArea, Gtk::PACK_SHRINK);
    m_popoverContent.pack_start(m_scrollView, Gtk::PACK_EXPAND_WIDGET);
    m_popoverContent.show_all();
    m_popover.add(m_popoverContent);
    m_popover.set_position(Gtk::POS_BOTTOM);
    m_popover.set_modal(true);
    m_popover.signal_closed().connect([this] { popoverDidClose(); });

    auto& center = KVNotificationCenter::defaultCenter();
    for (auto* broadcast : { &KVBroadcasts::downloadStarted, &KVBroadcasts::downloadDone })
        m_observations.push_back(center.addObserver(*broadcast, [this](const KVDownloadEvent&) { checkDownloadButtonAnimation(); }));
    // Resizing also starts the row timers, so a closed pop-over is left alone; otherwise they
    // would run with nobody looking.
    m_observations.push_back(center.addObserver(KVBroadcasts::resizeDownloadPopover, [this](const KVDownloadEvent&) {
        if (m_popover.get_visible())
            resizeDownloadPopover(true);
    }));
    // A window opened while a download is already running has missed its start broadcast, so the
    // state is read once here.
    checkDownloadButtonAnimation();
}

KVDownloadToolbarItem::~KVDownloadToolbarItem()
{
    // Observers go first, so that no broadcast calls into an item being taken apart. The list then
    // leaves the viewport before the delegate that owns it is destroyed.
    m_observations.clear();
    stopDownloadButtonAnimation();
    m_viewport.remove();
    m_tableViewDownloadDelegate.reset();
}

bool KVDownloadToolbarItem::downloadWorking() const
{
    return m_queue && m_queue->downloadWorking();
}

void KVDownloadToolbarItem::downloadToolbarItemButtonClicked()
{
    if (!m_queue)
        return;
    // Every opening gets a fresh list; the previous one may still be fading out.
    m_viewport.remove();
    if (m_tableViewDownloadDelegate)
        m_tableViewDownloadDelegate->cancelUpdateProcess();
    // The assignment destroys the previous delegate together with its list, which is why that list
    // was taken out of the viewport above.
    m_tableViewDownloadDelegate = std::make_unique<KVDownloadTableViewDelegate>(*m_queue);
    m_viewport.add(m_tableViewDownloadDelegate->tableView());
    // Sized before it pops up, so it opens at its final size.
    applyPopoverSize(downloadWorking());
    m_popover.popup();
    // A new delegate starts in zero mode, where reloadData yields no rows. The mode must therefore
    // be lifted before startUpdateProcess fills the list.
    m_tableViewDownloadDelegate->setZeroTableView(false);
    m_tableViewDownloadDelegate->startUpdateProcess();
    m_scrollView.get_vadjustment()->set_value(0);
}

void KVDownloadToolbarItem::applyPopoverSize(bool wide)
{
    auto size = KVDownloadRowState::popoverSize(m_queue ? m_queue->operationsArray().size() : 0, wide);
    m_scrollView.set_size_request(size.listWidth, size.listHeight);
    // Only the width is fixed here; -1 leaves the height to the title area and the list.
    m_popoverContent.set_size_request(size.width, -1);
}

void KVDownloadToolbarItem::resizeDownloadPopover(bool wide)
{
    applyPopoverSize(wide);
    // Reloads the rows at once instead of at the next tick; timers that already run are kept, not
    // doubled.
    if (m_tableViewDownloadDelegate)
        m_tableViewDownloadDelegate->startUpdateProcess();
}

void KVDownloadToolbarItem::clearDownload()
{
    // With nothing listed, "Clear" simply closes the pop-over.
    if (!m_queue || m_queue->operationsArray().empty()) {
        m_popover.popdown();
        return;
    }
    if (!m_queue->clearEnded())
        return;
    // Asked again after clearing, because the answer decides both width and visibility. If two of
    // three rows go, the pop-over stays open in its wide form, scrolled to the top; if all three
    // go, it shrinks and closes.
    bool remaining = !m_queue->operationsArray().empty();
    resizeDownloadPopover(remaining);
    if (!remaining) {
        m_popover.popdown();
        return;
    }
    m_scrollView.get_vadjustment()->set_value(0);
}

void KVDownloadToolbarItem::popoverDidClose()
{
    // Only the timers stop. The list stays in place, as the pop-over may still be fading out with
    // it.
    if (m_tableViewDownloadDelegate)
        m_tableViewDownloadDelegate->cancelUpdateProcess();
}

void KVDownloadToolbarItem::checkDownloadButtonAnimation()
{
    // Worked out afresh from every operation rather than counted up and down, so a repeated
    // broadcast does no harm. Without a queue the list of facts is empty.
    std::vector<KVDownloadSchedule::Operation> facts;
    if (m_queue)
        for (const auto& operation : m_queue->operationsArray())
            facts.push_back(operation->scheduleFacts());
    KVDownloadRowState::buttonSpins(facts) ? animateDownloadButton() : stopDownloadButtonAnimation();
}

void KVDownloadToolbarItem::animateDownloadButton()
{
    m_buttonFace.set_visible_child(m_turningIcon);
    // A nonzero id means the callback is installed. Adding another would overwrite the id, and the
    // first callback could no longer be removed.
    if (m_turningTick)
        return;
    // Paced by the window's frame clock: nothing runs while the window is hidden or nothing turns.
    m_turningTick = gtk_widget_add_tick_callback(GTK_WIDGET(m_turningIcon.gobj()), [](GtkWidget* widget, GdkFrameClock*, gpointer) -> gboolean {
        gtk_widget_queue_draw(widget);
        return G_SOURCE_CONTINUE;
    }, nullptr, nullptr);
}

void KVDownloadToolbarItem::stopDownloadButtonAnimation()
{
    m_buttonFace.set_visible_child(m_icon);
    // Also reached when nothing was turning, as from the constructor with an idle queue, so the id
    // is tested first. Zeroing it lets the next animateDownloadButton install a callback again.
    if (m_turningTick)
        gtk_widget_remove_tick_callback(GTK_WIDGET(m_turningIcon.gobj()), m_turningTick);
    m_turningTick = 0;
}

bool KVDownloadToolbarItem::drawTurningIcon(const Cairo::RefPtr<Cairo::Context>& context)
{
    // Loaded at the first draw and after each style change, then reused for every frame.
    if (!m_turningImage) {
        auto icon = Gtk::IconTheme::get_default()->lookup_icon(buttonIconName, buttonIconPixels, Gtk::ICON_LOOKUP_FORCE_SIZE);
        if (!icon)
            return false;
        KVGError error;
        // The wrapper takes over the reference the load returns. On failure the image stays empty,
        // nothing is painted and the next draw tries again.
        m_turningImage = Glib::wrap(gtk_icon_info_load_symbolic_for_context(icon.gobj(), m_button.get_style_context()->gobj(), nullptr, error.out()));
        if (!m_turningImage)
            return false;
    }
    double seconds = 0;
    // The frame time is in microseconds. With no clock, seconds stays 0 and the icon is drawn at
    // full width.
    if (GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(m_turningIcon.gobj())))
        seconds = gdk_frame_clock_get_frame_time(clock) / 1e6;
    // Seen edge-on the icon would vanish; a sliver of it stays.
    double turn = std::cos(2 * M_PI * std::fmod(seconds, turnSeconds) / turnSeconds);
    // The sign is kept, so the second face appears mirrored. At 0 s the scale is 1, at 0.5 s the
    // cosine is about 0 and the width is held at 0.08, and at 1 s it is -1.
    double widthScale = std::copysign(std::max(std::abs(turn), 0.08), turn);
    double width = m_turningIcon.get_allocated_width(), height = m_turningIcon.get_allocated_height();
    // The origin moves to the middle before scaling, so the icon narrows about its own axis and
    // not towards the left edge.
    context->translate(width / 2, height / 2);
    context->scale(widthScale, 1);
    Gdk::Cairo::set_source_pixbuf(context, m_turningImage, -m_turningImage->get_width() / 2.0, -m_turningImage->get_height() / 2.0);
    context->paint();
    return true;
}
