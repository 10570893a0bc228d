/*
 * Edits page rules through a list of rules, a list of the selected rule's patterns and a source
 * editor for the rule's text. Changes go into the KVScriptsManager as they are made, and
 * saveJson() follows when the pane disappears. showRule() is the central step: it makes a rule
 * current and refills the patterns and the editor from the store. Typed text is stored when the
 * editor loses the focus and before another rule is selected or added. m_filling is set while
 * lists and editor are refilled, so that the handlers do not take this for user input.
 */
#include "shell/preferences/KVUserScriptsViewController.h"

#include "logic/page/KVScriptsManager.h"
#include "logic/preferences/KVRuleRowNames.h"

#include <algorithm>
#include <gtksourceview/gtksource.h>
#include <gtkmm/label.h>

namespace {

// Just the row is managed; the two buttons stay the property of the caller.
Gtk::Box& buttonRow(Gtk::Button& add, Gtk::Button& remove)
{
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
    row->get_style_context()->add_class("linked");
    add.set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
    remove.set_image_from_icon_name("list-remove-symbolic", Gtk::ICON_SIZE_BUTTON);
    row->pack_start(add, Gtk::PACK_SHRINK);
    row->pack_start(remove, Gtk::PACK_SHRINK);
    return *row;
}

Gtk::Label& heading(const char* text)
{
    auto* label = Gtk::make_managed<Gtk::Label>();
    // The text is read as Pango markup and is not escaped here, so it must not contain characters
    // such as & or <.
    label->set_markup(std::string("<b>") + text + "</b>");
    label->set_halign(Gtk::ALIGN_START);
    return *label;
}

} // namespace

KVUserScriptsViewController::KVUserScriptsViewController(const KVBrowsingServices::Stores& stores)
    : m_stores(stores)
{
}

KVUserScriptsViewController::~KVUserScriptsViewController() = default;

// Rules are read and written through this call alone, so the store in use is decided in one place.
KVScriptsManager& KVUserScriptsViewController::getManager()
{
    return m_stores.userScripts;
}

Gtk::Widget& KVUserScriptsViewController::view()
{
    if (!m_view)
        loadView();
    return *m_view;
}

void KVUserScriptsViewController::loadView()
{
    m_view = std::make_unique<Gtk::Paned>(Gtk::ORIENTATION_HORIZONTAL);
    m_view->set_border_width(12);

    m_addRule.set_tooltip_text("Add a rule");
    m_removeRule.set_tooltip_text("Remove the selected rule");
    m_addPattern.set_tooltip_text("Add a pattern");
    m_removePattern.set_tooltip_text("Remove the selected pattern");
    m_rulesScroll.add(m_rulesTable);
    m_rulesScroll.set_shadow_type(Gtk::SHADOW_IN);
    m_rulesScroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_rulesScroll.set_vexpand(true);
    m_patternsScroll.add(m_patternsTable);
    m_patternsScroll.set_shadow_type(Gtk::SHADOW_IN);
    m_patternsScroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_patternsScroll.set_vexpand(true);
    m_tablesBox.set_size_request(240, -1);
    m_tablesBox.set_margin_end(12);
    m_tablesBox.pack_start(heading("Rules"), Gtk::PACK_SHRINK);
    m_tablesBox.pack_start(m_rulesScroll, Gtk::PACK_EXPAND_WIDGET);
    m_tablesBox.pack_start(buttonRow(m_addRule, m_removeRule), Gtk::PACK_SHRINK);
    m_tablesBox.pack_start(heading("Patterns"), Gtk::PACK_SHRINK);
    m_tablesBox.pack_start(m_patternsScroll, Gtk::PACK_EXPAND_WIDGET);
    m_tablesBox.pack_start(buttonRow(m_addPattern, m_removePattern), Gtk::PACK_SHRINK);

    GtkSourceBuffer* buffer = gtk_source_buffer_new(nullptr);
    GtkSourceLanguage* language = gtk_source_language_manager_get_language(
        gtk_source_language_manager_get_default(), languageId().c_str());
    // The lookup gives null for an unknown language, and the editor then works as a plain text
    // field.
    if (language)
        gtk_source_buffer_set_language(buffer, language);
    else
        g_message("the editor shows the rules' texts without highlighting, no language \"%s\"", languageId().c_str());
    gtk_source_buffer_set_highlight_syntax(buffer, TRUE);
    m_editor = GTK_SOURCE_VIEW(gtk_source_view_new_with_buffer(buffer));
    // The view holds a reference of its own, so the one from creating the buffer is given back;
    // otherwise the buffer would outlive the view.
    g_object_unref(buffer);
    gtk_source_view_set_show_line_numbers(m_editor, TRUE);
    gtk_source_view_set_auto_indent(m_editor, TRUE);
    gtk_source_view_set_highlight_current_line(m_editor, TRUE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(m_editor), TRUE);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(m_editor), 6);
    // The wrapper is managed, so the widget's lifetime is left to the scroller it is added to.
    // m_editor is a plain pointer to that same widget.
    Gtk::Widget* editor = Gtk::manage(Glib::wrap(GTK_WIDGET(m_editor)));
    // Leaving the editor stores its text. Returning false lets the widget's own focus handling go
    // on.
    editor->signal_focus_out_event().connect([this](GdkEventFocus*) {
        editorEditingEnded();
        return false;
    });
    m_editorScroll.add(*editor);
    m_editorScroll.set_shadow_type(Gtk::SHADOW_IN);
    m_editorScroll.set_size_request(480, 360);
    m_editorScroll.set_hexpand(true);

    auto* editorBox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    editorBox->pack_start(heading(languageId() == "css" ? "Style sheet" : "Script"), Gtk::PACK_SHRINK);
    editorBox->pack_start(m_editorScroll, Gtk::PACK_EXPAND_WIDGET);
    editorBox->set_margin_start(12);
    // Extra width goes to the editor while the lists keep theirs, and neither side can be dragged
    // below its minimum size.
    m_view->pack1(m_tablesBox, false, false);
    m_view->pack2(*editorBox, true, false);

    m_rulesTable.signal_row_selected().connect([this](Gtk::ListBoxRow* row) { rowSelected(m_rulesTable, row); });
    m_patternsTable.signal_row_selected().connect([this](Gtk::ListBoxRow* row) { rowSelected(m_patternsTable, row); });
    m_addRule.signal_clicked().connect([this] { addRule(); });
    m_removeRule.signal_clicked().connect([this] { removeRule(); });
    m_addPattern.signal_clicked().connect([this] { addPattern(); });
    m_removePattern.signal_clicked().connect([this] { removePattern(); });

    KVScriptsManager& store = getManager();
    // The selection handlers are already connected, so the flag has them ignore whatever the
    // filling sets off.
    m_filling = true;
    for (const std::string& rule : store.rulesArray())
        appendCell(m_rulesTable, KVCellView::rulesTag, rule, store.getRuleState(rule));
    m_filling = false;
    std::vector<std::string> rules = store.rulesArray();
    // The rule is shown before its row is selected, so rowSelected() finds it current and does not
    // load it a second time. Without rules the empty name leaves the editor and the button for
    // adding patterns disabled.
    showRule(rules.empty() ? std::string() : rules.front());
    if (!rules.empty())
        m_rulesTable.select_row(*m_rulesTable.get_row_at_index(0));
    m_view->show_all();
}

// Makes the row for one rule or pattern and connects it to the store. The tag tells the shared
// handlers which of the two kinds a cell is.
KVCellView& KVUserScriptsViewController::appendCell(Gtk::ListBox& table, int tag, const std::string& name, int64_t state)
{
    KVCellView::Delegate delegate;
    delegate.stateChanged = [this](int64_t newState, const std::string& text, int cellTag) {
        // A pattern is found by its rule and its name together. m_selectedRule is read when the
        // state changes, not when the cell is made, so a rename of the rule in between is
        // followed. This relies on the pattern list holding the patterns of the selected rule and
        // no others.
        if (cellTag == KVCellView::patternsTag)
            getManager().setStateForRuleForPattern(newState, m_selectedRule, text);
        else
            getManager().setStateForRule(newState, text);
    };
    delegate.editingEnded = [this](KVCellView& cell, const std::string& edited) { return renamed(cell, edited); };
    auto* cell = Gtk::make_managed<KVCellView>(tag, std::move(delegate));
    cell->setName(name);
    cell->setState(state);
    // Clicking into a row's name selects that row, as a click on the row itself does.
    cell->textField().signal_focus_in_event().connect([this, &table, cell](GdkEventFocus*) {
        if (auto* row = dynamic_cast<Gtk::ListBoxRow*>(cell->get_parent()); row && !row->is_selected())
            table.select_row(*row);
        return false;
    });
    // The list box wraps a child that is not a row in a row of its own, so from here on the cell's
    // parent is that row. addRule() and addPattern() rely on this when they select the new row.
    table.append(*cell);
    cell->get_parent()->show_all();
    return *cell;
}

// Gives null for a missing row as well as for a row with another kind of child, so the result of a
// lookup can be passed in unchecked.
KVCellView* KVUserScriptsViewController::cellOf(Gtk::ListBoxRow* row)
{
    return row ? dynamic_cast<KVCellView*>(row->get_child()) : nullptr;
}

KVCellView* KVUserScriptsViewController::ruleCell(int row)
{
    return cellOf(m_rulesTable.get_row_at_index(row));
}

KVCellView* KVUserScriptsViewController::patternCell(int row)
{
    return cellOf(m_patternsTable.get_row_at_index(row));
}

void KVUserScriptsViewController::clear(Gtk::ListBox& table)
{
    // The loop runs over a copy of the child list, so rows can be taken out on the way.
    for (Gtk::Widget* row : table.get_children()) {
        table.remove(*row);
        delete row;
    }
}

std::string KVUserScriptsViewController::editorText() const
{
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(m_editor));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // TRUE includes text hidden by tags, so nothing is lost on the way to the store. The returned
    // string is newly allocated, hence the copy and the g_free.
    char* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

void KVUserScriptsViewController::setEditorText(const std::string& text)
{
    // GTK expects the length in bytes, which is what size() gives, and not in characters.
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(m_editor)), text.c_str(), static_cast<int>(text.size()));
}

// Makes a rule the current one, an empty name standing for none. The editor's contents are
// replaced without being stored, so a caller leaving a rule that still exists must call
// editorEditingEnded() first.
void KVUserScriptsViewController::showRule(const std::string& rule)
{
    // Set first, because fillPatterns() looks up the patterns of m_selectedRule.
    m_selectedRule = rule;
    m_selectedPattern.clear();
    fillPatterns();
    // Remembers the text as loaded, so that editorEditingEnded() can tell whether anything was
    // typed. A rule without a script counts as having an empty one.
    m_shownText = rule.empty() ? std::string() : getManager().scriptForRule(rule).value_or("");
    m_filling = true;
    setEditorText(m_shownText);
    m_filling = false;
    // Without a rule there is nothing to store a text or a pattern under, so both ways of entering
    // one are disabled.
    gtk_widget_set_sensitive(GTK_WIDGET(m_editor), !rule.empty());
    m_addPattern.set_sensitive(!rule.empty());
}

void KVUserScriptsViewController::fillPatterns()
{
    m_filling = true;
    clear(m_patternsTable);
    for (const std::string& pattern : getManager().patternsNamesForRule(m_selectedRule))
        appendCell(m_patternsTable, KVCellView::patternsTag, pattern, getManager().getPatternStateForRulule(pattern, m_selectedRule));
    m_filling = false;
}

void KVUserScriptsViewController::rowSelected(Gtk::ListBox& table, Gtk::ListBoxRow* row)
{
    if (m_filling)
        return;
    KVCellView* cell = cellOf(row);
    if (&table == &m_patternsTable) {
        m_selectedPattern = cell ? cell->name() : std::string();
        return;
    }
    // A cleared selection gives no cell and keeps the rule shown so far. Selecting the current
    // rule again loads nothing, so text being typed is not overwritten.
    if (cell && cell->name() != m_selectedRule) {
        // The text typed for the rule shown so far stays with that rule.
        editorEditingEnded();
        showRule(cell->name());
    }
}

void KVUserScriptsViewController::addRule()
{
    // The typed text goes to the old rule now, before the new rule takes over the editor.
    editorEditingEnded();
    KVScriptsManager& store = getManager();
    // The count before the addition is the index of the new row: with two rules present it is 2.
    // The names in use are passed along with it.
    int row = static_cast<int>(m_rulesTable.get_children().size());
    std::string name = KVRuleRowNames::defaultRuleName(row, store.rulesArray());
    // The store has to know the rule before its row is selected, since selecting it leads through
    // rowSelected() to showRule(), which reads from the store.
    store.addRuleState(name, 1);
    KVCellView& cell = appendCell(m_rulesTable, KVCellView::rulesTag, name, 1);
    m_rulesTable.select_row(*dynamic_cast<Gtk::ListBoxRow*>(cell.get_parent()));
    showRule(name);
    cell.startEditing();
}

void KVUserScriptsViewController::addPattern()
{
    // A pattern exists only under a rule, so with none selected there is nothing to add to.
    if (m_selectedRule.empty())
        return;
    KVScriptsManager& store = getManager();
    int row = static_cast<int>(m_patternsTable.get_children().size());
    std::string name = KVRuleRowNames::defaultPatternName(row, store.patternsNamesForRule(m_selectedRule));
    store.addPatternForRuleState(name, m_selectedRule, 1);
    KVCellView& cell = appendCell(m_patternsTable, KVCellView::patternsTag, name, 1);
    m_patternsTable.select_row(*dynamic_cast<Gtk::ListBoxRow*>(cell.get_parent()));
    m_selectedPattern = name;
    cell.startEditing();
}

// Answers a cell whose name was edited. False refuses the new name and leaves the store unchanged.
// The cell still has its old name here, and that is how the entry in the store is found.
bool KVUserScriptsViewController::renamed(KVCellView& cell, const std::string& edited)
{
    KVScriptsManager& store = getManager();
    if (cell.tag() == KVCellView::rulesTag) {
        if (!KVRuleRowNames::acceptsRename(cell.name(), edited, store.rulesArray()))
            return false;
        store.renameRuleToName(cell.name(), edited);
        // Patterns and text are stored by rule name, so the current name must follow the rename,
        // or later writes would go to the old one. The check is needed because the renamed rule
        // need not be the selected one.
        if (m_selectedRule == cell.name())
            m_selectedRule = edited;
        return true;
    }
    if (!KVRuleRowNames::acceptsRename(cell.name(), edited, store.patternsNamesForRule(m_selectedRule)))
        return false;
    store.renamePatternToNameForRule(cell.name(), edited, m_selectedRule);
    m_selectedPattern = edited;
    return true;
}

void KVUserScriptsViewController::removeRule()
{
    removeSelected(m_rulesTable);
}

void KVUserScriptsViewController::removePattern()
{
    removeSelected(m_patternsTable);
}

void KVUserScriptsViewController::removeSelected(Gtk::ListBox& table)
{
    Gtk::ListBoxRow* row = table.get_selected_row();
    KVCellView* cell = cellOf(row);
    if (!cell)
        return;
    // Taken while the row is still in the table, to find the row that moves into its place.
    int index = row->get_index();
    bool rules = &table == &m_rulesTable;
    if (rules)
        getManager().removeRule(cell->name());
    else
        getManager().removePatternFromRule(cell->name(), m_selectedRule);
    // Keeps rowSelected() from reacting while the row is taken out; what is current afterwards is
    // set at the end of this method.
    m_filling = true;
    table.remove(*row);
    delete row;
    m_filling = false;

    int left = static_cast<int>(table.get_children().size());
    // The following row moves up to the removed index, and past the end the last row is used. With
    // three rows, removing index 1 selects index 1 again, and removing index 2 also selects index
    // 1, the smaller of 2 and 1.
    Gtk::ListBoxRow* next = left == 0 ? nullptr : table.get_row_at_index(std::min(index, left - 1));
    if (next) {
        m_filling = true;
        table.select_row(*next);
        m_filling = false;
    }
    std::string nextName = next ? cellOf(next)->name() : std::string();
    // The editor's text is not stored first, since its rule has just been removed and a write
    // would be made under that name. After the last rule the empty name clears and disables the
    // editor.
    if (rules)
        showRule(nextName);
    else
        m_selectedPattern = nextName;
}

void KVUserScriptsViewController::editorEditingEnded()
{
    // Nothing is stored without an editor, during a refill or without a current rule.
    if (!m_editor || m_filling || m_selectedRule.empty())
        return;
    std::string text = editorText();
    // Moving the focus in and out without typing leaves the store alone.
    if (text == m_shownText)
        return;
    getManager().addScriptForRule(text, m_selectedRule);
    // The stored text becomes the new point of comparison, so a focus loss followed by closing the
    // pane writes it once.
    m_shownText = text;
}

void KVUserScriptsViewController::viewWillAppear()
{
}

void KVUserScriptsViewController::viewWillDisappear()
{
    // Without a view nothing was edited here, so there is nothing to save.
    if (!m_view)
        return;
    // Names still being edited are ended first, then the script text is stored under the current
    // rule.
    for (Gtk::ListBox* table : { &m_rulesTable, &m_patternsTable }) {
        for (Gtk::Widget* row : table->get_children()) {
            if (KVCellView* cell = cellOf(dynamic_cast<Gtk::ListBoxRow*>(row)); cell && cell->isEditing())
                cell->endEditing();
        }
    }
    editorEditingEnded();
    // Comes last, so that the saved data includes what the steps above put into the store.
    getManager().saveJson();
}
