#pragma once

#include "engine/browsing/KVBrowsingServices.h"
#include "shell/preferences/KVCellView.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/listbox.h>
#include <gtkmm/paned.h>
#include <gtkmm/scrolledwindow.h>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkSourceView GtkSourceView;
class KVScriptsManager;

// The user-scripts tab: the rules table, the patterns of the selected rule and the selected rule's
// text in a highlighting editor. Names and states go to the store as the user works; the text when
// the editor loses the focus; the file when the tab disappears.
class KVUserScriptsViewController {
public:
    explicit KVUserScriptsViewController(const KVBrowsingServices::Stores& stores);
    virtual ~KVUserScriptsViewController();

    KVUserScriptsViewController(const KVUserScriptsViewController&) = delete;
    KVUserScriptsViewController& operator=(const KVUserScriptsViewController&) = delete;

    virtual KVScriptsManager& getManager();
    virtual std::string title() const { return "User Scripts"; }
    // The GtkSourceView language of the rules' texts.
    virtual std::string languageId() const { return "js"; }

    // Made, and the store read, on the first call.
    Gtk::Widget& view();
    void viewWillAppear();
    // Ends any edit, the editor's included, and saves the store.
    void viewWillDisappear();

    void addRule();
    void addPattern();
    void removeRule();
    void removePattern();
    // Takes the editor's text into the selected rule.
    void editorEditingEnded();

    Gtk::ListBox& rulesTable() { return m_rulesTable; }
    Gtk::ListBox& patternsTable() { return m_patternsTable; }
    KVCellView* ruleCell(int row);
    KVCellView* patternCell(int row);
    GtkSourceView* editor() { return m_editor; }
    std::string editorText() const;
    void setEditorText(const std::string& text);
    const std::string& selectedRule() const { return m_selectedRule; }
    const std::string& selectedPattern() const { return m_selectedPattern; }

protected:
    const KVBrowsingServices::Stores& stores() const { return m_stores; }

private:
    void loadView();
    KVCellView& appendCell(Gtk::ListBox& table, int tag, const std::string& name, int64_t state);
    void showRule(const std::string& rule);
    void fillPatterns();
    void rowSelected(Gtk::ListBox& table, Gtk::ListBoxRow* row);
    bool renamed(KVCellView& cell, const std::string& edited);
    void removeSelected(Gtk::ListBox& table);
    static KVCellView* cellOf(Gtk::ListBoxRow* row);
    static void clear(Gtk::ListBox& table);

    const KVBrowsingServices::Stores m_stores;
    std::unique_ptr<Gtk::Paned> m_view;
    Gtk::Box m_tablesBox { Gtk::ORIENTATION_VERTICAL, 6 };
    Gtk::ScrolledWindow m_rulesScroll;
    Gtk::ScrolledWindow m_patternsScroll;
    Gtk::ScrolledWindow m_editorScroll;
    Gtk::ListBox m_rulesTable;
    Gtk::ListBox m_patternsTable;
    Gtk::Button m_addRule;
    Gtk::Button m_removeRule;
    Gtk::Button m_addPattern;
    Gtk::Button m_removePattern;
    GtkSourceView* m_editor = nullptr;
    std::string m_selectedRule;
    std::string m_selectedPattern;
    // The text the editor showed when it was filled, so an unchanged text is not stored back.
    std::string m_shownText;
    bool m_filling = false;
};
