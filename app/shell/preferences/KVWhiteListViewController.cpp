/*
 * Builds the allow-list pane on first use and carries changes between its widgets and the two
 * managers. The first view() call creates the widgets, fills them and only then connects the
 * handlers. After that a switch goes to its manager as soon as it is changed, while a pattern gets
 * there when its cell edit ends. updateEnabled() then sets which controls can be used, and
 * viewWillDisappear() saves the patterns.
 */
#include "shell/preferences/KVWhiteListViewController.h"

#include "logic/browsing/KVWhiteListManager.h"
#include "logic/preferences/KVTableRowRemoval.h"
#include "logic/preferences/KVWhiteListControls.h"
#include "logic/stores/KVBehaviorManager.h"
#include "shell/preferences/KVTableEditing.h"

#include <gtkmm/image.h>
#include <gtkmm/label.h>

KVWhiteListViewController::KVWhiteListViewController(KVWhiteListManager& whiteList, KVBehaviorManager& behavior)
    : m_whiteList(whiteList)
    , m_behavior(behavior)
{
}

Gtk::Widget& KVWhiteListViewController::view()
{
    // The pointer doubles as the "already built" flag. It is set before build(), load() and
    // connect() run, because all three reach the widgets through it.
    if (!m_controls) {
        m_controls = std::make_unique<Controls>();
        build();
        load();
        connect();
    }
    return m_controls->box;
}

KVWhiteListViewController::Controls& KVWhiteListViewController::controls()
{
    // Going through view() makes sure the widgets exist, even when a caller asks for them before
    // the pane was ever shown.
    view();
    return *m_controls;
}

void KVWhiteListViewController::build()
{
    Controls& c = *m_controls;
    setPaneMargins(c.box);

    c.allowAll.set_label("Keep every page in this application");
    c.allowByPatterns.set_label("Decide by these patterns:");
    c.allowByPatterns.join_group(c.allowAll);
    // The order of these two entries matters: handlers compare the active row number with
    // KVWhiteListControls::allowPatternsIndex, and load() selects row 1 for the opposite mode.
    c.mode.append("Keep pages that match in the application");
    c.mode.append("Send pages that match to the web browser");
    c.subdomains.set_label("Patterns also cover their subdomains");

    c.rows = Gtk::ListStore::create(c.columns);
    c.table.set_model(c.rows);
    c.table.set_headers_visible(false);
    // Without this the cell could not be typed into, and rowEdited() would never be called by the
    // user's typing.
    c.patternCell.property_editable() = true;
    // A long pattern is cut short on screen; the list keeps it whole.
    c.patternCell.property_ellipsize() = Pango::ELLIPSIZE_END;
    c.patternColumn.set_title("Pattern");
    c.patternColumn.pack_start(c.patternCell, true);
    c.patternColumn.add_attribute(c.patternCell.property_text(), c.columns.pattern);
    c.patternColumn.set_expand(true);
    c.table.append_column(c.patternColumn);
    c.scroller.add(c.table);
    c.scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    c.scroller.set_shadow_type(Gtk::SHADOW_IN);
    c.scroller.set_size_request(440, 180);
    c.scroller.set_margin_start(24);

    for (auto [button, icon, tip] : { std::tuple { &c.add, "list-add-symbolic", "Add a pattern" },
                                      std::tuple { &c.remove, "list-remove-symbolic", "Remove the selected pattern" } }) {
        button->set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
        button->set_tooltip_text(tip);
    }
    // The managed boxes belong to the container they are packed into, unlike the widgets that are
    // members of Controls.
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
    buttons->get_style_context()->add_class("linked");
    buttons->pack_start(c.add, Gtk::PACK_SHRINK);
    buttons->pack_start(c.remove, Gtk::PACK_SHRINK);
    buttons->set_margin_start(24);
    buttons->set_halign(Gtk::ALIGN_START);

    auto* modeRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    modeRow->set_margin_start(24);
    modeRow->pack_start(c.mode, Gtk::PACK_SHRINK);
    modeRow->pack_start(c.subdomains, Gtk::PACK_SHRINK);

    c.openInBackground.set_label("Open pages sent to the web browser in the background");

    c.box.pack_start(c.allowAll, Gtk::PACK_SHRINK);
    c.box.pack_start(c.allowByPatterns, Gtk::PACK_SHRINK);
    c.box.pack_start(*modeRow, Gtk::PACK_SHRINK);
    c.box.pack_start(c.scroller, Gtk::PACK_EXPAND_WIDGET);
    c.box.pack_start(*buttons, Gtk::PACK_SHRINK);
    c.box.pack_start(c.openInBackground, Gtk::PACK_SHRINK);
}

void KVWhiteListViewController::load()
{
    Controls& c = *m_controls;
    // set_active() emits the same signals as a click. The flag makes the connected switch handlers
    // return early, so filling the widgets does not write values back to the managers.
    m_updating = true;
    (m_whiteList.allowAll() ? c.allowAll : c.allowByPatterns).set_active(true);
    c.mode.set_active(m_whiteList.allowPatterns() ? KVWhiteListControls::allowPatternsIndex : 1);
    c.subdomains.set_active(m_whiteList.allowSubdomains());
    // Rows are appended without clearing the store, so this relies on starting with an empty one;
    // a second run would list the patterns twice.
    for (const std::string& pattern : m_whiteList.patterns())
        (*c.rows->append())[c.columns.pattern] = pattern;
    c.openInBackground.set_active(m_behavior.openOtherAppInBackground());
    m_updating = false;
    // Called directly, because the handlers that normally do this skip their work during a fill.
    updateEnabled();
}

void KVWhiteListViewController::connect()
{
    Controls& c = *m_controls;
    // The two radio buttons form one group, so choosing either of them toggles allowAll too. This
    // single handler therefore sees both directions.
    c.allowAll.signal_toggled().connect([this] {
        if (m_updating)
            return;
        m_whiteList.setAllowAll(m_controls->allowAll.get_active());
        updateEnabled();
    });
    c.mode.signal_changed().connect([this] {
        if (m_updating)
            return;
        m_whiteList.setAllowPatterns(m_controls->mode.get_active_row_number() == KVWhiteListControls::allowPatternsIndex);
        updateEnabled();
    });
    c.subdomains.signal_toggled().connect([this] {
        if (!m_updating)
            m_whiteList.setAllowSubdomains(m_controls->subdomains.get_active());
    });
    c.openInBackground.signal_toggled().connect([this] {
        if (!m_updating)
            m_behavior.setOpenOtherAppInBackground(m_controls->openInBackground.get_active());
    });
    c.patternCell.signal_edited().connect(sigc::mem_fun(*this, &KVWhiteListViewController::rowEdited));
    c.add.signal_clicked().connect([this] { addRow(); });
    c.remove.signal_clicked().connect([this] { removeRow(); });
}

void KVWhiteListViewController::updateEnabled()
{
    Controls& c = *m_controls;
    // The allow-all state comes from the manager but the mode comes from the combo box, so a
    // handler has to store a new allow-all value before calling updateEnabled().
    auto enabled = KVWhiteListControls::enabled(m_whiteList.allowAll(), c.mode.get_active_row_number());
    c.table.set_sensitive(enabled.patterns);
    c.add.set_sensitive(enabled.patterns);
    c.remove.set_sensitive(enabled.patterns);
    c.mode.set_sensitive(enabled.modeList);
    c.subdomains.set_sensitive(enabled.subdomains);
}

void KVWhiteListViewController::addRow()
{
    Controls& c = *m_controls;
    // The empty row exists only in the table at first. Its pattern joins the list when the edit
    // ends with usable text and rowEdited() runs.
    c.rows->append();
    // The new row is the last one: with three patterns before, there are now four rows and this
    // gives index 3.
    std::size_t row = c.rows->children().size() - 1;
    KVTableEditing::selectRow(c.table, row);
    KVTableEditing::startEditing(c.table, row, c.patternColumn);
}

void KVWhiteListViewController::removeRow()
{
    Controls& c = *m_controls;
    auto row = KVTableEditing::selectedRow(c.table);
    if (!row)
        return;
    auto iter = c.rows->children()[*row];
    // The pattern is read from the row before the erase, which makes the iterator unusable for
    // that.
    m_whiteList.removePattern(Glib::ustring((*iter)[c.columns.pattern]).raw());
    c.rows->erase(iter);
    // The count is taken after the erase: removing the last of three rows passes index 2 and count
    // 2.
    KVTableEditing::selectRow(c.table, KVTableRowRemoval::rowToSelect(*row, c.rows->children().size()));
}

void KVWhiteListViewController::rowEdited(const Glib::ustring& path, const Glib::ustring& text)
{
    Controls& c = *m_controls;
    auto pattern = KVWhiteListControls::patternToAdd(text.raw());
    // A row emptied by the user keeps its old text: that pattern is still in the list.
    if (!pattern)
        return;
    // A path that no longer names a row skips only the table update; the pattern is still added to
    // the list.
    if (auto iter = c.rows->get_iter(path))
        (*iter)[c.columns.pattern] = *pattern;
    m_whiteList.addPattern(*pattern);
}

void KVWhiteListViewController::viewWillDisappear()
{
    // A pane that was never built has had no edits, so there is nothing to finish or save.
    if (!m_controls)
        return;
    // An open cell edit has to end before the save, so that any text it hands to rowEdited() is in
    // the list by then.
    KVTableEditing::finishEditing(m_controls->table);
    m_whiteList.savePatterns();
}
