/*
 * Builds the list of saved user names, keeps its highlight in step with the menu model and hands
 * the chosen credentials to the delegate. New items go into the model first and the rows are
 * rebuilt from it in the same order, so a row's index in the list is also its index in the model.
 * Keys and clicks change the model's highlight before the rows are restyled, and a choice reads
 * that highlight back. A choice has an effect only once the delegate and the web view are set.
 */
#include "shell/passwords/KVAutoFillMenuViewController.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>
#include <pangomm/layout.h>

namespace {

// Room between a row's edge and its text.
constexpr int textInset = 12;
// Neighbouring rows are divided by a hairline that stops short of both sides.
constexpr int separatorInset = 6;

constexpr const char* menuStyle = R"(
.autofill-menu {
    background-color: @theme_bg_color;
    border-radius: 6px;
    box-shadow: 0 0 4px rgba(0, 0, 0, 0.9);
    margin: 4px;
}
.autofill-menu list { background-color: transparent; }
.autofill-menu row { border-radius: 6px; min-height: 44px; }
.autofill-menu row.highlighted { background-color: @theme_selected_bg_color; color: @theme_selected_fg_color; }
.autofill-menu separator { background-color: #d3d3d3; min-height: 1px; }
)";

void applyStyle(Gtk::Widget& widget, const Glib::RefPtr<Gtk::CssProvider>& provider)
{
    widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

} // namespace

KVAutoFillMenuViewController::KVAutoFillMenuViewController()
    : m_visualEffectView(Gtk::ORIENTATION_VERTICAL)
{
    m_style->load_from_data(menuStyle);
    m_visualEffectView.get_style_context()->add_class("autofill-menu");
    applyStyle(m_visualEffectView, m_style);
    applyStyle(m_tableView, m_style);

    m_scrollView.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // The scroller asks for the height its rows want, so a short list gets no spare room and a
    // long one scrolls within the window's size.
    m_scrollView.set_propagate_natural_height(true);
    m_scrollView.add(m_tableView);
    m_visualEffectView.pack_start(m_scrollView, true, true);

    // The highlight is the model's alone: the list's own selection would also follow the pointer
    // and the focus.
    m_tableView.set_selection_mode(Gtk::SELECTION_NONE);
    m_tableView.set_activate_on_single_click(true);
    m_tableView.set_can_focus(false);
    // The list calls this with each row and the one above it. Only rows with a neighbour above get
    // a line, so three rows have two separators.
    m_tableView.set_header_func([style = m_style](Gtk::ListBoxRow* row, Gtk::ListBoxRow* before) {
        if (!before) {
            row->unset_header();
            return;
        }
        // The list may ask again about a row it has already seen; the separator made then is kept.
        if (row->get_header())
            return;
        auto* separator = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL);
        separator->set_margin_start(separatorInset);
        separator->set_margin_end(separatorInset);
        applyStyle(*separator, style);
        row->set_header(*separator);
    });
    // A click highlights the row and chooses it.
    m_tableView.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
        // The model must have the new highlight before selectMenu runs, because that reads the
        // choice from the model and not from the clicked row.
        m_model.highlightRow(static_cast<size_t>(row->get_index()));
        showHighlight();
        selectMenu();
    });
}

void KVAutoFillMenuViewController::setItems(std::vector<KVCredentials> items)
{
    m_model.setItems(std::move(items));
    reloadData();
}

void KVAutoFillMenuViewController::reloadData()
{
    // get_children returns a list of its own, so removing rows does not disturb the loop.
    for (Gtk::Widget* row : m_tableView.get_children())
        m_tableView.remove(*row);
    for (const auto& item : m_model.items()) {
        auto* label = Gtk::make_managed<Gtk::Label>(item.username());
        label->set_xalign(0);
        label->set_margin_start(textInset);
        label->set_margin_end(textInset);
        label->set_size_request(-1, KVAutoFillMenuModel::rowHeight);
        m_tableView.append(*label);
        // A provider styles only the widget it is given to, so every row gets it.
        if (Gtk::Widget* row = label->get_parent())
            applyStyle(*row, m_style);
    }
    m_tableView.show_all();
    showHighlight();
}

// Restyles every row from the model, so a highlight that has moved or gone leaves no old row
// marked.
void KVAutoFillMenuViewController::showHighlight()
{
    auto highlighted = m_model.highlightedRow();
    for (Gtk::Widget* child : m_tableView.get_children()) {
        auto* row = dynamic_cast<Gtk::ListBoxRow*>(child);
        if (!row)
            continue;
        bool isHighlighted = highlighted && static_cast<size_t>(row->get_index()) == *highlighted;
        if (isHighlighted)
            row->get_style_context()->add_class("highlighted");
        else
            row->get_style_context()->remove_class("highlighted");
        // Long lists scroll; the highlighted row stays in sight.
        Gtk::Allocation area = row->get_allocation();
        // Scrolls only as far as needed: a row at 440, 44 high, ends at 484, so a page 480 high
        // scrolled to 0 moves to 4.
        if (isHighlighted && area.get_height() > 0)
            m_scrollView.get_vadjustment()->clamp_page(area.get_y(), area.get_y() + area.get_height());
    }
}

void KVAutoFillMenuViewController::selectDown()
{
    m_model.selectDown();
    showHighlight();
}

void KVAutoFillMenuViewController::selectUp()
{
    m_model.selectUp();
    showHighlight();
}

// Does nothing without a highlighted row, a delegate or a page that still exists; the page is held
// weakly and may have closed while the menu was open.
void KVAutoFillMenuViewController::selectMenu()
{
    const KVCredentials* item = m_model.highlightedItem();
    KVWebView* view = webView.get();
    if (!item || !view || !delegate)
        return;
    // The delegate may hide the menu and replace its items; it gets its own copy.
    KVCredentials chosen = *item;
    delegate->passwordDidSelectedWebView(chosen, *view);
}

KVAutoFillMenuModel::Size KVAutoFillMenuViewController::getSize()
{
    std::vector<double> rowWidths;
    rowWidths.reserve(m_model.items().size());
    for (const auto& item : m_model.items()) {
        int width = 0;
        int height = 0;
        // Measured with the list's own font settings, without needing the rows to be laid out. A
        // name 100 pixels wide gives a row of 124, with the inset on both sides.
        m_tableView.create_pango_layout(item.username())->get_pixel_size(width, height);
        rowWidths.push_back(width + 2.0 * textInset);
    }
    return KVAutoFillMenuModel::sizeFor(rowWidths);
}
