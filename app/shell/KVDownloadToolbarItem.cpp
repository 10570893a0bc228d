#include "shell/KVDownloadToolbarItem.h"

#include "logic/base/KVBroadcasts.h"
#include "logic/downloads/KVDownloadOperation.h"
#include "logic/downloads/KVDownloadQueue.h"
#include "logic/downloads/KVDownloadRowState.h"

#include <pangomm/attrlist.h>

KVDownloadToolbarItem::KVDownloadToolbarItem(KVDownloadQueue* queue)
    : m_queue(queue)
    , m_popover(m_button)
    , m_viewport(m_scrollView.get_hadjustment(), m_scrollView.get_vadjustment())
{
    m_icon.set_from_icon_name("folder-download-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_buttonFace.add(m_icon);
    m_buttonFace.add(m_spinner);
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
    m_observations.push_back(center.addObserver(KVBroadcasts::resizeDownloadPopover, [this](const KVDownloadEvent&) {
        if (m_popover.get_visible())
            resizeDownloadPopover(true);
    }));
    checkDownloadButtonAnimation();
}

KVDownloadToolbarItem::~KVDownloadToolbarItem()
{
    m_observations.clear();
    m_viewport.remove();
    m_tableViewDownloadDelegate.reset();
    // The pop-over hangs off the button's window; let go of it while both are still whole.
    gtk_popover_set_relative_to(m_popover.gobj(), nullptr);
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
    m_tableViewDownloadDelegate = std::make_unique<KVDownloadTableViewDelegate>(*m_queue);
    m_viewport.add(m_tableViewDownloadDelegate->tableView());
    applyPopoverSize(downloadWorking());
    m_popover.popup();
    m_tableViewDownloadDelegate->setZeroTableView(false);
    m_tableViewDownloadDelegate->startUpdateProcess();
    m_scrollView.get_vadjustment()->set_value(0);
}

void KVDownloadToolbarItem::applyPopoverSize(bool wide)
{
    auto size = KVDownloadRowState::popoverSize(m_queue ? m_queue->operationsArray().size() : 0, wide);
    m_scrollView.set_size_request(size.listWidth, size.listHeight);
    m_popoverContent.set_size_request(size.width, -1);
}

void KVDownloadToolbarItem::resizeDownloadPopover(bool wide)
{
    applyPopoverSize(wide);
    if (m_tableViewDownloadDelegate)
        m_tableViewDownloadDelegate->startUpdateProcess();
}

void KVDownloadToolbarItem::clearDownload()
{
    if (!m_queue || m_queue->operationsArray().empty()) {
        m_popover.popdown();
        return;
    }
    if (!m_queue->clearEnded())
        return;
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
    if (m_tableViewDownloadDelegate)
        m_tableViewDownloadDelegate->cancelUpdateProcess();
}

void KVDownloadToolbarItem::checkDownloadButtonAnimation()
{
    std::vector<KVDownloadSchedule::Operation> facts;
    if (m_queue)
        for (const auto& operation : m_queue->operationsArray())
            facts.push_back(operation->scheduleFacts());
    KVDownloadRowState::buttonSpins(facts) ? animateDownloadButton() : stopDownloadButtonAnimation();
}

void KVDownloadToolbarItem::animateDownloadButton()
{
    m_spinner.start();
    m_buttonFace.set_visible_child(m_spinner);
}

void KVDownloadToolbarItem::stopDownloadButtonAnimation()
{
    m_buttonFace.set_visible_child(m_icon);
    m_spinner.stop();
}
