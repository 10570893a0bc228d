/*
 * Runs the passwords pane, from the first listing to adding, editing and removing accounts. A row
 * click goes through the notification centre to passwordSelected, which fills the details page.
 * Button handlers check the input and call the service; its replies change m_accounts, and
 * reloadPasswordList then rebuilds the rows. A row's index doubles as a position in
 * m_accounts.tableViewArray(), so the rows have to be rebuilt whenever that array changes. The
 * visible page of the stack tells whether a form is open, and replies reach the pane through a
 * weak reference because they can outlive it.
 */
#include "shell/preferences/KVPasswordsViewController.h"

#include "logic/base/KVBroadcasts.h"
#include "logic/passwords/KVServiceManager.h"
#include "shell/KVAlert.h"

#include <gtkmm/dialog.h>
#include <gtkmm/separator.h>

namespace {

// Minimum height of a row in pixels; the scroller's minimum height is derived from it, so the two
// change together.
constexpr int rowHeight = 60;

Gtk::Label* makeHeading(const char* text)
{
    auto* heading = Gtk::make_managed<Gtk::Label>(text);
    heading->set_xalign(0);
    Pango::AttrList bold;
    auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
    bold.insert(weight);
    heading->set_attributes(bold);
    return heading;
}

// One row of the list: the site's mark, its host and the user name.
Gtk::ListBoxRow* makeRow(const KVPasswordList::Entry& entry)
{
    auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
    // A width of -1 leaves the row at its natural width; only the height is fixed from below.
    row->set_size_request(-1, rowHeight);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    box->set_margin_start(8);
    box->set_margin_end(8);
    auto* icon = Gtk::make_managed<KVPasswordListIcon>(36);
    icon->setNameFirstChar(KVPasswordList::rowInitial(entry.url));
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    texts->set_valign(Gtk::ALIGN_CENTER);
    auto* host = Gtk::make_managed<Gtk::Label>(KVPasswordList::rowHost(entry.url));
    host->set_xalign(0);
    host->set_ellipsize(Pango::ELLIPSIZE_END);
    // Together with the ellipsis this caps the width a long host asks for. The list never scrolls
    // sideways, so an uncapped label would widen the whole left side.
    host->set_max_width_chars(24);
    host->get_style_context()->add_class("kv-password-host");
    auto* user = Gtk::make_managed<Gtk::Label>(KVPasswordList::rowUserName(entry.userName));
    user->set_xalign(0);
    user->set_ellipsize(Pango::ELLIPSIZE_END);
    user->set_max_width_chars(24);
    user->get_style_context()->add_class("dim-label");
    texts->pack_start(*host, Gtk::PACK_SHRINK);
    texts->pack_start(*user, Gtk::PACK_SHRINK);
    box->pack_start(*icon, Gtk::PACK_SHRINK);
    box->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
    row->add(*box);
    row->show_all();
    return row;
}

} // namespace

KVPasswordsViewController::KVPasswordsViewController(KVServiceManager& service)
    : KVPasswordsViewController(service, Timing())
{
}

// No widget is laid out and the service is not called here; that waits for the first view().
KVPasswordsViewController::KVPasswordsViewController(KVServiceManager& service, Timing timing)
    : m_service(service)
    , m_timing(timing)
    , m_details(timing.clipboardClearDelay)
{
}

KVPasswordsViewController::~KVPasswordsViewController()
{
    // Drops the pending timeout with the pane. Its callback also checks the weak reference, as do
    // the service replies, which cannot be called back from here.
    m_noAnswerTimer.disconnect();
}

Gtk::Widget& KVPasswordsViewController::view()
{
    // The page is built once, since a second build would add the same member widgets to their
    // containers again. The flag goes up before the build, so a nested call would not start
    // another.
    if (!m_appearedOnce) {
        m_appearedOnce = true;
        viewDidLoad();
    }
    return m_root;
}

void KVPasswordsViewController::viewWillAppear()
{
    // Makes sure the list and pages exist before the first selection can arrive, even if nobody
    // has asked for the view yet.
    view();
    m_selectionObservation = KVNotificationCenter::defaultCenter().addObserver(
        KVBroadcasts::passwordListSelectionChanged, [this](const KVPasswordListSelection& selection) {
            // The broadcast goes through the shared default centre, so the list's address tells
            // this pane's selections from those of other lists.
            if (selection.list == &m_passwordListTable)
                passwordSelected(selection.row);
        });
}

void KVPasswordsViewController::viewWillDisappear()
{
    // From here on a selection change no longer reaches passwordSelected, which is why
    // finishRename refreshes the details itself.
    m_selectionObservation.reset();
}

void KVPasswordsViewController::viewDidLoad()
{
    buildList();
    m_detailsTabView.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
    m_detailsTabView.set_hexpand(true);
    m_detailsTabView.set_size_request(380, -1);
    auto* empty = Gtk::make_managed<Gtk::Label>("");
    m_detailsTabView.add(*empty, detailsPageEmpty);
    m_details.editButton().signal_clicked().connect([this] { detailsEditClicked(); });
    m_detailsTabView.add(m_details.view(), detailsPageDetails);
    buildAddPage();
    buildEditPage();
    m_root.pack_start(m_listSide, Gtk::PACK_SHRINK);
    m_root.pack_start(*Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_VERTICAL), Gtk::PACK_SHRINK);
    m_root.pack_start(m_detailsTabView, Gtk::PACK_EXPAND_WIDGET);
    m_root.show_all();
    m_noAnswerLine.hide();
    // Comes after show_all because a GtkStack switches only to a child that is itself visible.
    showPage(detailsPageEmpty);

    m_removePasswordButton.set_sensitive(false);
    reloadPasswordList();
    // The timer and both replies below hold this reference instead of the pane; get() yields null
    // once the pane is gone.
    auto weak = m_weak.weak();
    m_noAnswerTimer = Glib::signal_timeout().connect([weak] {
        if (auto* self = weak.get(); self && !self->m_loaded)
            self->m_noAnswerLine.show();
        // Returning false ends the timeout after one run.
        return false;
    }, static_cast<unsigned>(m_timing.noAnswerDelay.count()));
    // A listing that comes after the timer has fired still counts: it hides the line and fills the
    // list. An empty listing also sets m_loaded, so having no accounts is not taken for silence.
    // The second callback shows the line at once, without waiting for the timer, unless a listing
    // has already arrived.
    m_service.allSavedCredentialsWithReply(
        [weak](std::vector<KVCredentials> credentials) {
            auto* self = weak.get();
            if (!self)
                return;
            self->m_loaded = true;
            self->m_noAnswerTimer.disconnect();
            self->m_noAnswerLine.hide();
            for (const auto& credential : credentials)
                self->m_accounts.append({ credential.url(), credential.username(), credential.password() });
            // Goes through the search instead of a plain reload, so text typed while the answer
            // was pending filters the new accounts too.
            self->searchTextChanged();
        },
        [weak] {
            if (auto* self = weak.get(); self && !self->m_loaded)
                self->m_noAnswerLine.show();
        });
}

void KVPasswordsViewController::buildList()
{
    m_listSide.set_margin_start(12);
    m_listSide.set_margin_end(12);
    m_listSide.set_margin_top(12);
    m_listSide.set_margin_bottom(12);
    m_searchField.set_placeholder_text("Search");
    m_searchField.signal_search_changed().connect([this] { searchTextChanged(); });
    m_passwordListTable.set_selection_mode(Gtk::SELECTION_SINGLE);
    m_passwordListTable.signal_row_selected().connect([this](Gtk::ListBoxRow* row) {
        // Removing a selected row during a reload also emits this signal, with a null row. Posting
        // it would blank the details halfway through the rebuild, so the flag keeps it quiet.
        // Outside a reload, a null row is posted as -1, meaning that nothing is selected.
        if (!m_reloading)
            KVNotificationCenter::defaultCenter().post(KVBroadcasts::passwordListSelectionChanged,
                                                       { &m_passwordListTable, row ? row->get_index() : -1 });
    });
    m_listScroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_listScroller.set_shadow_type(Gtk::SHADOW_IN);
    // Five rows of 60 pixels make a minimum height of 300; the list scrolls vertically beyond the
    // space it gets.
    m_listScroller.set_size_request(260, 5 * rowHeight);
    m_listScroller.add(m_passwordListTable);
    m_noAnswerLine.set_text(noAnswerText);
    // Shown only when the service keeps quiet, whatever shows the pane as a whole.
    m_noAnswerLine.set_no_show_all(true);
    m_noAnswerLine.set_line_wrap(true);
    m_noAnswerLine.set_max_width_chars(30);
    m_noAnswerLine.get_style_context()->add_class("dim-label");

    m_addPasswordButton.set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_addPasswordButton.set_tooltip_text("Add an account");
    m_addPasswordButton.signal_clicked().connect([this] { addPasswordClicked(); });
    m_removePasswordButton.set_image_from_icon_name("list-remove-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_removePasswordButton.set_tooltip_text("Remove the selected account");
    m_removePasswordButton.signal_clicked().connect([this] { removePasswordClicked(); });
    m_listButtons.get_style_context()->add_class("linked");
    m_listButtons.pack_start(m_addPasswordButton, Gtk::PACK_SHRINK);
    m_listButtons.pack_start(m_removePasswordButton, Gtk::PACK_SHRINK);

    m_listSide.pack_start(m_searchField, Gtk::PACK_SHRINK);
    m_listSide.pack_start(m_listScroller, Gtk::PACK_EXPAND_WIDGET);
    m_listSide.pack_start(m_noAnswerLine, Gtk::PACK_SHRINK);
    m_listSide.pack_start(m_listButtons, Gtk::PACK_SHRINK);
}

// Puts the caption in column 0 and the field in column 1 of the given grid row. The field is a
// member of the controller; the grid only shows it.
Gtk::Widget& KVPasswordsViewController::makeFormRow(Gtk::Grid& grid, int row, const char* caption, Gtk::Entry& field)
{
    auto* label = Gtk::make_managed<Gtk::Label>(caption);
    label->set_xalign(1);
    label->set_mnemonic_widget(field);
    field.set_hexpand(true);
    field.set_width_chars(28);
    grid.attach(*label, 0, row);
    grid.attach(field, 1, row);
    return field;
}

// Lays out one form and files it in the stack under `name`, the same string showPage and
// editingOrAdding use to find it. Connecting a signal copies its std::function, so the FormPage
// may be a temporary that ends with the call, while the widgets it refers to have to live on as
// members.
void KVPasswordsViewController::buildFormPage(const char* name, const char* title, const FormPage& form)
{
    auto* page = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    page->set_margin_start(24);
    page->set_margin_end(24);
    page->set_margin_top(24);
    auto* heading = makeHeading(title);
    auto* grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_row_spacing(8);
    grid->set_column_spacing(12);
    makeFormRow(*grid, 0, "Website", form.website);
    makeFormRow(*grid, 1, "User Name", form.userName);
    makeFormRow(*grid, 2, "Password", form.password);
    form.password.set_visibility(false);
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    buttons->set_halign(Gtk::ALIGN_END);
    buttons->pack_start(form.cancel, Gtk::PACK_SHRINK);
    buttons->pack_start(form.confirm, Gtk::PACK_SHRINK);
    form.confirm.get_style_context()->add_class("suggested-action");
    form.cancel.signal_clicked().connect(form.cancelled);
    form.confirm.signal_clicked().connect(form.confirmed);
    page->pack_start(*heading, Gtk::PACK_SHRINK);
    page->pack_start(*grid, Gtk::PACK_SHRINK);
    page->pack_start(*buttons, Gtk::PACK_SHRINK);
    m_detailsTabView.add(*page, name);
}

void KVPasswordsViewController::buildAddPage()
{
    // The values follow the order of FormPage's members, with cancel before confirm for both the
    // buttons and the callbacks. Swapping two of the same type still compiles and wires the wrong
    // action.
    buildFormPage(detailsPageAdd, "Add Account",
                  { m_addTFWebsite, m_addTFUserName, m_addTFPassword, m_addCancelButton, m_addButton, [this] { addCancelClicked(); },
                    [this] { addButtonClicked(); } });
    m_addTFWebsite.set_placeholder_text("example.com");
}

void KVPasswordsViewController::buildEditPage()
{
    buildFormPage(detailsPageEdit, "Edit Account",
                  { m_editTFWebsite, m_editTFUserName, m_editTFPassword, m_editCancelButton, m_editSaveButton,
                    [this] { editCancelClicked(); }, [this] { editSaveClicked(); } });
    // The account stays on its site; only its user name and password change.
    m_editTFWebsite.set_editable(false);
    // Keyboard focus passes over the site and goes to the fields that can change.
    m_editTFWebsite.set_can_focus(false);
}

bool KVPasswordsViewController::editingOrAdding() const
{
    // Copied into a std::string so that the comparisons below look at the text and not at
    // pointers.
    const std::string page = m_detailsTabView.get_visible_child_name();
    return page == detailsPageAdd || page == detailsPageEdit;
}

void KVPasswordsViewController::showPage(const char* name)
{
    m_detailsTabView.set_visible_child(name);
    // Removal is offered only on the details page with a row selected. Since this is worked out on
    // every page change, callers settle the selection before calling showPage.
    m_removePasswordButton.set_sensitive(std::string(name) == detailsPageDetails && selectedRow() >= 0);
}

void KVPasswordsViewController::setRowSelectionAllowed(bool allowed)
{
    // The list keeps its selection but takes no clicks while a form is open.
    m_passwordListTable.set_sensitive(allowed);
}

// Gives the index of the selected row, or -1 with no selection, the same convention the selection
// broadcast uses.
int KVPasswordsViewController::selectedRow() const
{
    const Gtk::ListBoxRow* row = m_passwordListTable.get_selected_row();
    return row ? row->get_index() : -1;
}

// Maps the selected row to its account by position, which holds because reloadPasswordList appends
// one row per entry in array order. The range check covers the moment when the array has already
// shrunk but the rows are still the old ones. Callers have to expect null.
KVPasswordList::EntryRef KVPasswordsViewController::selectedEntry() const
{
    int row = selectedRow();
    const auto& shown = m_accounts.tableViewArray();
    if (row < 0 || static_cast<std::size_t>(row) >= shown.size())
        return nullptr;
    return shown[static_cast<std::size_t>(row)];
}

// Throws away all rows and makes new ones from the accounts currently shown. The selection goes
// with the old rows and no broadcast tells of it, so callers reselect a row or change the page
// themselves.
void KVPasswordsViewController::reloadPasswordList()
{
    m_reloading = true;
    // get_children returns a separate vector, so removing rows inside the loop does not disturb
    // it.
    for (Gtk::Widget* child : m_passwordListTable.get_children()) {
        // Managed rows go with their removal.
        m_passwordListTable.remove(*child);
    }
    for (const auto& entry : m_accounts.tableViewArray())
        m_passwordListTable.append(*makeRow(*entry));
    m_reloading = false;
}

// An empty value or an index past the last row clears the selection. Selecting a row emits the
// list's signal, so while the pane is on screen the details follow by themselves.
void KVPasswordsViewController::selectRow(std::optional<std::size_t> row)
{
    Gtk::ListBoxRow* target = row ? m_passwordListTable.get_row_at_index(static_cast<int>(*row)) : nullptr;
    if (!target) {
        m_passwordListTable.unselect_all();
        return;
    }
    m_passwordListTable.select_row(*target);
    // Scroll the row into view once the list has laid it out.
    Gtk::Allocation place = target->get_allocation();
    auto adjustment = m_listScroller.get_vadjustment();
    // A row that has no place yet reports y as -1 and is left unscrolled. Otherwise the list moves
    // just far enough: with a 300 pixel page at the top, a row at 360 to 420 scrolls it to 120.
    if (place.get_y() >= 0)
        adjustment->clamp_page(place.get_y(), place.get_y() + place.get_height());
}

// Receives the row from the broadcast, where a negative one means that nothing is selected.
void KVPasswordsViewController::passwordSelected(int row)
{
    if (row < 0) {
        showDetailsView(-1);
        m_removePasswordButton.set_sensitive(false);
        return;
    }
    showDetailsView(row);
    // Reads the page back instead of assuming it, because showDetailsView leaves an open form in
    // place, and removal stays off then.
    m_removePasswordButton.set_sensitive(m_detailsTabView.get_visible_child_name() == detailsPageDetails);
}

void KVPasswordsViewController::showDetailsView(int row)
{
    // A selection change must not replace a form the user is filling in. Code that wants to leave
    // a form therefore switches the page first.
    if (editingOrAdding())
        return;
    clearDetailsView();
    const auto& shown = m_accounts.tableViewArray();
    // A row outside the shown accounts, including -1, leads to the empty page with the old details
    // already cleared.
    if (row < 0 || static_cast<std::size_t>(row) >= shown.size()) {
        showPage(detailsPageEmpty);
        return;
    }
    m_details.showEntry(*shown[static_cast<std::size_t>(row)]);
    showPage(detailsPageDetails);
}

void KVPasswordsViewController::clearDetailsView()
{
    m_details.clear();
}

void KVPasswordsViewController::clearAddView()
{
    m_addTFWebsite.set_text("");
    m_addTFUserName.set_text("");
    m_addTFPassword.set_text("");
}

void KVPasswordsViewController::clearEditView()
{
    m_editTFWebsite.set_text("");
    m_editTFUserName.set_text("");
    m_editTFPassword.set_text("");
}

// Blank text brings back the full list, anything else narrows it. The two differ on an open form:
// addPasswordClicked empties this field while its form is up, so the blank case has to keep the
// form, while a real search closes it if the selected account is not found.
void KVPasswordsViewController::searchTextChanged()
{
    const std::string text = m_searchField.get_text();
    if (KVPasswordList::trimmed(text).empty()) {
        restorePasswordList();
        return;
    }
    changeShownAccounts([&] { m_accounts.search(text); }, false);
}

void KVPasswordsViewController::restorePasswordList()
{
    changeShownAccounts([this] { m_accounts.restore(); }, true);
}

void KVPasswordsViewController::changeShownAccounts(const std::function<void()>& change, bool keepOpenForm)
{
    // Taken before the change, since the selected row's index means something only in the old
    // array. An account at row 4 may sit at row 0 after a search; shownRowOf finds its new place.
    auto remembered = selectedEntry();
    change();
    reloadPasswordList();
    auto row = remembered ? m_accounts.shownRowOf(*remembered) : std::nullopt;
    if (row) {
        // The selection signal redraws the details, so nothing more is needed when the account
        // still shows.
        selectRow(row);
        return;
    }
    m_passwordListTable.unselect_all();
    if (keepOpenForm && editingOrAdding())
        return;
    showPage(detailsPageEmpty);
    clearDetailsView();
}

// Deletes the selected account at the service and drops it from the list only when the reply says
// so; on failure the list and details stay as they are. The reply holds the entry and not its row
// number, because a search may move the rows in the meantime.
void KVPasswordsViewController::removePasswordClicked()
{
    auto selected = selectedEntry();
    if (!selected)
        return;
    auto entry = m_accounts.findSameAccount(*selected);
    if (!entry)
        return;
    auto weak = m_weak.weak();
    m_service.deleteCredentialsForURLWithReply(entry->userName, entry->url, [weak, entry](bool deleted) {
        auto* self = weak.get();
        if (!self)
            return;
        if (!deleted) {
            self->showErrorAlert("Unable to delete!", "Unable to delete account. Please restart and try later.");
            return;
        }
        self->m_accounts.remove(entry);
        // Rows still match the old array at this point, so the selection is cleared before they
        // are rebuilt. With nothing selected, showPage then turns removal off.
        self->m_passwordListTable.unselect_all();
        self->reloadPasswordList();
        self->showPage(detailsPageEmpty);
        self->clearDetailsView();
    });
}

// Opens an empty add form and locks the list and the search until it is cancelled or the service
// has replied.
void KVPasswordsViewController::addPasswordClicked()
{
    if (editingOrAdding())
        return;
    // Done while no form is open, since showDetailsView ignores selection changes afterwards.
    m_passwordListTable.unselect_all();
    reloadPasswordList();
    clearAddView();
    clearDetailsView();
    showPage(detailsPageAdd);
    m_addTFWebsite.grab_focus();
    setRowSelectionAllowed(false);
    m_removePasswordButton.set_sensitive(false);
    // Emptying a filled field runs searchTextChanged, which restores the full list. The add page
    // has to be visible by now, or changeShownAccounts would go to the empty page.
    m_searchField.set_text("");
    m_searchField.set_sensitive(false);
}

void KVPasswordsViewController::addCancelClicked()
{
    clearAddView();
    m_passwordListTable.unselect_all();
    // The unselect above leaves the page alone while the form is showing, so this call is what
    // closes it.
    showPage(detailsPageEmpty);
    m_searchField.set_sensitive(true);
    setRowSelectionAllowed(true);
}

// Checks for blank values, then for a usable address, then for an existing account; the first
// check that fails shows an alert and leaves the form and its text in place. Only input that
// passes all three goes to the service.
void KVPasswordsViewController::addButtonClicked()
{
    const std::string website = KVPasswordList::trimmed(m_addTFWebsite.get_text());
    const std::string userName = KVPasswordList::trimmed(m_addTFUserName.get_text());
    const std::string password = KVPasswordList::trimmed(m_addTFPassword.get_text());
    if (auto empty = KVPasswordList::emptyValuesText({ { "Website", website }, { "User Name", userName }, { "Password", password } }); !empty.empty()) {
        showErrorAlert("Empty Values!", empty);
        return;
    }
    auto url = KVPasswordList::websiteURL(website);
    if (!url) {
        showErrorAlert("Invalid Website!", "Please enter a valid website URL");
        return;
    }
    // Compares the URL made by websiteURL and not the typed text, since that is the form in which
    // the account is stored.
    if (m_accounts.alreadyExists(*url, userName)) {
        showErrorAlert("Already Exist!", "Account already exist. Please edit the same account or create a different account.");
        return;
    }
    auto weak = m_weak.weak();
    // The reply may run after this method has returned, so it carries its own copies of the URL,
    // name and password.
    m_service.saveCredentialsUsernameForURLWithReply(password, userName, *url, [weak, url = *url, userName, password](bool saved) {
        auto* self = weak.get();
        if (!self)
            return;
        if (saved)
            self->m_accounts.append({ url, userName, password });
        else
            self->showErrorAlert("Unable to add!", "Unable to add account. Please restart and try later.");
        // Runs after success and failure alike: the full list comes back, the form is emptied and
        // closed, and the controls are unlocked. A new account appears in the list but is not
        // selected.
        self->m_accounts.restore();
        self->reloadPasswordList();
        self->setRowSelectionAllowed(true);
        self->clearAddView();
        self->showPage(detailsPageEmpty);
        self->m_searchField.set_sensitive(true);
    });
}

void KVPasswordsViewController::detailsEditClicked()
{
    if (editingOrAdding())
        return;
    clearEditView();
    // The form is filled from the list's selection, which editSaveClicked reads again to know
    // which account it is saving.
    if (auto entry = selectedEntry()) {
        // Only the host is displayed; saving uses the entry's full URL and never reads this field.
        m_editTFWebsite.set_text(KVPasswordList::host(entry->url));
        m_editTFUserName.set_text(entry->userName);
        m_editTFPassword.set_text(entry->password);
    }
    showPage(detailsPageEdit);
    m_editTFUserName.grab_focus();
    m_removePasswordButton.set_sensitive(false);
    // With the search and the list locked, the user cannot move the selection away from the
    // account being edited.
    m_searchField.set_sensitive(false);
    setRowSelectionAllowed(false);
}

void KVPasswordsViewController::editCancelClicked()
{
    // The details page was not cleared when the form opened, so it still shows the account, and
    // showPage allows removal again while its row is selected.
    showPage(detailsPageDetails);
    clearEditView();
    m_searchField.set_sensitive(true);
    setRowSelectionAllowed(true);
}

// Saves in one of two ways. With the user name unchanged the service updates the password in
// place. With a new name there are two steps, saving the new credential and then deleting the old
// one, and both ways end in finishRename.
void KVPasswordsViewController::editSaveClicked()
{
    const std::string userName = KVPasswordList::trimmed(m_editTFUserName.get_text());
    const std::string password = KVPasswordList::trimmed(m_editTFPassword.get_text());
    if (auto empty = KVPasswordList::emptyValuesText({ { "User Name", userName }, { "Password", password } }); !empty.empty()) {
        showErrorAlert("Empty Values!", empty);
        return;
    }
    auto entry = selectedEntry();
    if (!entry || entry->url.empty()) {
        showErrorAlert("Unknown Error!", "Please restart and try later.");
        editCancelClicked();
        return;
    }
    // The entry is passed along so that the check can leave it out; otherwise a change of password
    // alone would collide with the account's own site and name.
    if (m_accounts.alreadyExists(entry->url, userName, entry.get())) {
        showErrorAlert("Already Exist!", "Account already exist. Please edit the same account or create a different account.");
        return;
    }
    auto weak = m_weak.weak();
    if (userName == entry->userName) {
        m_service.updateCredentialsForUsernameSavedForWithReply(password, userName, entry->url, [weak, entry, password](bool updated) {
            auto* self = weak.get();
            if (!self)
                return;
            if (updated)
                entry->password = password;
            else
                self->showErrorAlert("Unable to Update!", "Unable to update account. Please restart and try later.");
            // Nothing was renamed, so `deleted` is true to keep finishRename from adding a second
            // entry. After a failed update the entry still holds its old password, and the details
            // show that again.
            self->finishRename(entry, entry->userName, entry->password, true);
        });
        return;
    }
    // The new name is saved before the old one is deleted, so a failure here leaves the old
    // credential untouched.
    m_service.saveCredentialsUsernameForURLWithReply(password, userName, entry->url, [weak, entry, userName, password](bool saved) {
        auto* self = weak.get();
        if (!self)
            return;
        if (!saved) {
            self->showErrorAlert("Unable to Update!", "Unable to update account. Please restart and try later.");
            // Passes the entry's own values back, which changes no data and only returns the pane
            // from the form to the details.
            self->finishRename(entry, entry->userName, entry->password, true);
            return;
        }
        // The old name's credential goes next; an answer that does not come in time counts as a
        // failure, and whichever comes first decides.
        auto decided = std::make_shared<bool>(false);
        // Copies of this callback go to the timer and to both reply slots. The flag is shared
        // through a pointer so that they all see the first decision; a plain bool would be copied
        // into each and finishRename could run more than once.
        auto decide = [weak, entry, userName, password, decided](bool deleted) {
            if (*decided)
                return;
            *decided = true;
            if (auto* self = weak.get())
                self->finishRename(entry, userName, password, deleted);
        };
        // With the default timing this fires after 5000 milliseconds. It is not cancelled by an
        // earlier answer; it then finds the flag set and returns.
        Glib::signal_timeout().connect_once([decide] { decide(false); }, static_cast<unsigned>(self->m_timing.renameDeleteTimeout.count()));
        // The entry still carries the old user name here, because finishRename changes it only
        // after this deletion has been decided.
        self->m_service.deleteCredentialsForURLWithReply(entry->userName, entry->url, decide, [decide] { decide(false); });
    });
}

// Brings the list in line with the service after an edit and shows the result. If the old
// credential is gone, the existing entry takes the new name and password. If not, both exist at
// the service, so the old entry stays and a new one is added: renaming ann to bea then lists ann
// and bea, with bea selected.
void KVPasswordsViewController::finishRename(const KVPasswordList::EntryRef& entry, const std::string& newUserName, const std::string& password, bool deleted)
{
    KVPasswordList::EntryRef shownEntry = entry;
    if (deleted) {
        entry->userName = newUserName;
        entry->password = password;
    } else {
        shownEntry = m_accounts.append({ entry->url, newUserName, password });
    }
    // Back on the Details page before the row is selected, so the selection shows the account.
    m_detailsTabView.set_visible_child(detailsPageDetails);
    clearEditView();
    m_searchField.set_sensitive(true);
    setRowSelectionAllowed(true);
    m_accounts.restore();
    // Emptying a filled field runs searchTextChanged at once, which rebuilds the rows and may
    // select one. The lookup and selection below therefore come after it.
    m_searchField.set_text("");
    reloadPasswordList();
    auto row = m_accounts.shownRowOf(*shownEntry);
    selectRow(row);
    // Called directly because the selection broadcast is heard only while the pane is on screen,
    // and a reply can arrive after it has been left.
    showDetailsView(row ? static_cast<int>(*row) : -1);
    // Comes last, so the list and details already show both accounts when the alert appears.
    if (!deleted)
        showErrorAlert("Unable to delete!", "New account created, but unable to delete old account. Please try deleting separately.");
}

void KVPasswordsViewController::showErrorAlert(const std::string& msg, const std::string& info)
{
    // Outside a window get_toplevel returns the topmost container, here possibly m_root itself, so
    // the cast gives null and the alert is shown without a parent.
    auto* parent = dynamic_cast<Gtk::Window*>(m_root.get_toplevel());
    KVAlert::beginSheetModalForWindow(parent && parent->get_is_toplevel() ? parent : nullptr, msg, info, { { "OK", Gtk::RESPONSE_OK } },
                                      Gtk::RESPONSE_OK, Gtk::RESPONSE_OK, nullptr);
}
