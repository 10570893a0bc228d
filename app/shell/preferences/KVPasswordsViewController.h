#pragma once

#include "logic/base/KVNotificationCenter.h"
#include "logic/base/KVWeakPtr.h"
#include "logic/passwords/KVPasswordList.h"
#include "shell/preferences/KVPasswordDetailsView.h"
#include "shell/preferences/KVPreferencePane.h"

#include <chrono>
#include <functional>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/stack.h>
#include <memory>

class KVServiceManager;

// The passwords pane: the accounts the credential service keeps, listed by site with a search box
// on the left, and on the right nothing, one account's details, or a form to add or edit one.
// Every change goes to the service first and reaches the list only once the service confirms it.
class KVPasswordsViewController : public KVPreferencePane {
public:
    struct Timing {
        // A copied password leaves the clipboard after this long, unless something else was
        // copied since.
        std::chrono::milliseconds clipboardClearDelay { std::chrono::seconds(30) };
        // With no answer to the first listing by then, the pane says the service does not answer.
        std::chrono::milliseconds noAnswerDelay { std::chrono::seconds(5) };
        // How long a rename waits for the old name's deletion before it counts as failed.
        std::chrono::milliseconds renameDeleteTimeout { std::chrono::seconds(5) };
    };

    static constexpr char detailsPageEmpty[] = "";
    static constexpr char detailsPageDetails[] = "Details";
    static constexpr char detailsPageAdd[] = "Add";
    static constexpr char detailsPageEdit[] = "Edit";
    static constexpr char noAnswerText[] = "The password service does not answer.";

    explicit KVPasswordsViewController(KVServiceManager& service);
    KVPasswordsViewController(KVServiceManager& service, Timing timing);
    ~KVPasswordsViewController() override;

    std::string title() const override { return "Passwords"; }
    Gtk::Widget& view() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

    // The controls, named as the design names them, for whoever drives the pane.
    Gtk::ListBox& passwordListTable() { return m_passwordListTable; }
    Gtk::Stack& detailsTabView() { return m_detailsTabView; }
    Gtk::SearchEntry& searchField() { return m_searchField; }
    Gtk::Button& addPasswordButton() { return m_addPasswordButton; }
    Gtk::Button& removePasswordButton() { return m_removePasswordButton; }
    KVPasswordListIcon& detailsIconView() { return m_details.iconView(); }
    Gtk::Label& detailsTFHostName() { return m_details.hostName(); }
    Gtk::Button& detailsTFUserName() { return m_details.userName(); }
    Gtk::Button& detailsTFPassword() { return m_details.password(); }
    Gtk::Button& detailsTFWebsite() { return m_details.website(); }
    Gtk::Button& detailsEditButton() { return m_details.editButton(); }
    Gtk::Entry& addTFWebsite() { return m_addTFWebsite; }
    Gtk::Entry& addTFUserName() { return m_addTFUserName; }
    Gtk::Entry& addTFPassword() { return m_addTFPassword; }
    Gtk::Button& addButton() { return m_addButton; }
    Gtk::Button& addCancelButton() { return m_addCancelButton; }
    Gtk::Entry& editTFWebsite() { return m_editTFWebsite; }
    Gtk::Entry& editTFUserName() { return m_editTFUserName; }
    Gtk::Entry& editTFPassword() { return m_editTFPassword; }
    Gtk::Button& editSaveButton() { return m_editSaveButton; }
    Gtk::Button& editCancelButton() { return m_editCancelButton; }
    Gtk::Label& noAnswerLine() { return m_noAnswerLine; }
    // The menu the last click on a details button opened.
    Gtk::Menu* openMenu() { return m_details.openMenu(); }
    const KVPasswordList& accounts() const { return m_accounts; }

private:
    void viewDidLoad();
    void buildList();
    // The fields and buttons of the add or edit page, and what its two buttons do.
    struct FormPage {
        Gtk::Entry& website;
        Gtk::Entry& userName;
        Gtk::Entry& password;
        Gtk::Button& cancel;
        Gtk::Button& confirm;
        std::function<void()> cancelled;
        std::function<void()> confirmed;
    };
    void buildFormPage(const char* name, const char* title, const FormPage& form);
    void buildAddPage();
    void buildEditPage();
    Gtk::Widget& makeFormRow(Gtk::Grid& grid, int row, const char* label, Gtk::Entry& field);

    void addPasswordClicked();
    void addCancelClicked();
    void addButtonClicked();
    void detailsEditClicked();
    void editCancelClicked();
    void editSaveClicked();
    void removePasswordClicked();
    void searchTextChanged();
    void passwordSelected(int row);
    void showDetailsView(int row);
    void restorePasswordList();
    // Changes which accounts the list shows, keeping the selected one selected while it still
    // shows; otherwise the details go empty, unless `keepOpenForm` and an add or edit form is open.
    void changeShownAccounts(const std::function<void()>& change, bool keepOpenForm);
    void reloadPasswordList();
    void selectRow(std::optional<std::size_t> row);
    int selectedRow() const;
    KVPasswordList::EntryRef selectedEntry() const;
    void clearDetailsView();
    void clearAddView();
    void clearEditView();
    void setRowSelectionAllowed(bool allowed);
    void showPage(const char* name);
    bool editingOrAdding() const;
    void finishRename(const KVPasswordList::EntryRef& entry, const std::string& newUserName, const std::string& password, bool deleted);
    void showErrorAlert(const std::string& msg, const std::string& info);

    KVServiceManager& m_service;
    const Timing m_timing;
    KVPasswordList m_accounts;
    bool m_appearedOnce = false;
    bool m_loaded = false;
    bool m_reloading = false;

    Gtk::Box m_root { Gtk::ORIENTATION_HORIZONTAL, 0 };
    Gtk::Box m_listSide { Gtk::ORIENTATION_VERTICAL, 6 };
    Gtk::SearchEntry m_searchField;
    Gtk::ScrolledWindow m_listScroller;
    Gtk::ListBox m_passwordListTable;
    Gtk::Label m_noAnswerLine;
    Gtk::Box m_listButtons { Gtk::ORIENTATION_HORIZONTAL, 0 };
    Gtk::Button m_addPasswordButton;
    Gtk::Button m_removePasswordButton;
    Gtk::Stack m_detailsTabView;

    KVPasswordDetailsView m_details;

    Gtk::Entry m_addTFWebsite;
    Gtk::Entry m_addTFUserName;
    Gtk::Entry m_addTFPassword;
    Gtk::Button m_addButton { "Add" };
    Gtk::Button m_addCancelButton { "Cancel" };
    Gtk::Entry m_editTFWebsite;
    Gtk::Entry m_editTFUserName;
    Gtk::Entry m_editTFPassword;
    Gtk::Button m_editSaveButton { "Save" };
    Gtk::Button m_editCancelButton { "Cancel" };

    sigc::connection m_noAnswerTimer;
    // The list's selection news, heard while the pane is on screen.
    KVNotificationCenter::Observation m_selectionObservation;
    KVWeakFactory<KVPasswordsViewController> m_weak { this };
};
