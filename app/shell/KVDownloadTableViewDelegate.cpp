#include "shell/KVDownloadTableViewDelegate.h"

#include "logic/base/KVBroadcasts.h"
#include "logic/downloads/KVDownloadOperation.h"
#include "logic/downloads/KVDownloadQueue.h"
#include "shell/KVDesktopPlatform.h"

#include <algorithm>
#include <glibmm/fileutils.h>
#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>

namespace {

// Bars of downloads nobody knows the size of move this often, so they read as busy, not stuck.
constexpr unsigned pulseIntervalMilliseconds = 120;

} // namespace

KVDownloadTableViewDelegate::KVDownloadTableViewDelegate(KVDownloadQueue& queue)
    : m_queue(queue)
{
    m_tableView.set_selection_mode(Gtk::SELECTION_NONE);
    m_tableView.set_activate_on_single_click(false);
    // The rows sit on the pop-over itself, as one list with it, in light and dark themes alike.
    static Glib::RefPtr<Gtk::CssProvider> clearBackground = [] {
        auto provider = Gtk::CssProvider::create();
        provider->load_from_data("list { background-color: transparent; }");
        return provider;
    }();
    m_tableView.get_style_context()->add_provider(clearBackground, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    m_tableView.show();
}

KVDownloadTableViewDelegate::~KVDownloadTableViewDelegate()
{
    cancelUpdateProcess();
    for (auto& cell : m_cells)
        m_tableView.remove(*cell);
}

void KVDownloadTableViewDelegate::setZeroTableView(bool zero)
{
    m_zeroTableView = zero;
    if (zero) {
        m_progressObservation.reset();
        return;
    }
    m_progressObservation = KVNotificationCenter::defaultCenter().addObserver(
            KVBroadcasts::updatedDownloadProgressRowForOperation, [this](const KVDownloadEvent& event) { updateProgressRowForOperationNotification(event); });
}

void KVDownloadTableViewDelegate::reloadData()
{
    std::vector<std::shared_ptr<KVDownloadOperation>> operations;
    if (!m_zeroTableView)
        operations = m_queue.operationsArray();
    // A row that stays keeps its widgets, so its dots and its bar go on where they were.
    std::vector<std::unique_ptr<KVDownloadCellView>> cells;
    for (const auto& operation : operations) {
        auto kept = std::find_if(m_cells.begin(), m_cells.end(), [&](const auto& cell) { return cell && cell->operation() == operation; });
        if (kept != m_cells.end()) {
            cells.push_back(std::move(*kept));
            continue;
        }
        auto cell = std::make_unique<KVDownloadCellView>(operation);
        connectButtons(*cell);
        cells.push_back(std::move(cell));
    }
    for (auto& cell : m_cells)
        if (cell)
            m_tableView.remove(*cell);
    for (auto& cell : cells)
        if (cell->get_parent())
            m_tableView.remove(*cell);
    m_cells = std::move(cells);
    m_array = std::move(operations);
    for (size_t index = 0; index < m_cells.size(); ++index) {
        KVDownloadCellView& cell = *m_cells[index];
        cell.row = static_cast<int>(index);
        cell.hideSeparator(index + 1 == m_cells.size());
        cell.updateProgress(false);
        m_tableView.append(cell);
        cell.show();
    }
}

int KVDownloadTableViewDelegate::numberOfRowsInTableView() const
{
    return m_zeroTableView ? 0 : static_cast<int>(m_cells.size());
}

KVDownloadCellView* KVDownloadTableViewDelegate::cellViewForRow(int row) const
{
    if (m_zeroTableView || row < 0 || row >= static_cast<int>(m_cells.size()))
        return nullptr;
    return m_cells[row].get();
}

void KVDownloadTableViewDelegate::connectButtons(KVDownloadCellView& cell)
{
    // The rows move when others are cleared away; the button asks its row view where it is now.
    cell.cancelDownloadButton.signal_clicked().connect([this, &cell] { btnCancelClicked(cell.row); });
    cell.resumeDownloadButton.signal_clicked().connect([this, &cell] { btnResumeClicked(cell.row); });
    cell.showInFinderButton.signal_clicked().connect([this, &cell] { btnFinderClicked(cell.row); });
}

void KVDownloadTableViewDelegate::updateProgressForRow(int row)
{
    if (KVDownloadCellView* cell = cellViewForRow(row))
        cell->updateProgress(true);
}

void KVDownloadTableViewDelegate::updateProgress()
{
    // Downloads added while the pop-over is open get their rows at the next tick.
    auto operations = m_queue.operationsArray();
    if (operations != m_array)
        reloadData();
    for (int row = 0; row < numberOfRowsInTableView(); ++row)
        updateProgressForRow(row);
}

void KVDownloadTableViewDelegate::startUpdateProcess()
{
    reloadData();
    if (updatesAllowed())
        return;
    m_updater = Glib::signal_timeout().connect([this] {
        updateProgress();
        return true;
    }, updateIntervalMilliseconds);
    m_pulser = Glib::signal_timeout().connect([this] {
        for (auto& cell : m_cells)
            cell->pulse();
        return true;
    }, pulseIntervalMilliseconds);
}

void KVDownloadTableViewDelegate::cancelUpdateProcess()
{
    m_updater.disconnect();
    m_pulser.disconnect();
}

void KVDownloadTableViewDelegate::updateProgressRowForOperationNotification(const KVDownloadEvent& event)
{
    // The updater refreshes every row soon anyway; one row at a time is for a closed updater.
    if (updatesAllowed() || !event.operation)
        return;
    for (auto& cell : m_cells)
        if (cell->operation() == event.operation)
            updateProgressForRow(cell->row);
}

void KVDownloadTableViewDelegate::btnCancelClicked(int row)
{
    KVDownloadCellView* cell = cellViewForRow(row);
    if (!cell || cell->operation()->isCanceling())
        return;
    cell->cancelDownloadButton.hide();
    cell->cancelDownloadButton.set_sensitive(false);
    cell->operation()->cancelDownload();
    updateProgressForRow(row);
}

void KVDownloadTableViewDelegate::btnResumeClicked(int row)
{
    KVDownloadCellView* cell = cellViewForRow(row);
    if (!cell || cell->operation()->done() == KVDownloadOperation::State::Resuming)
        return;
    cell->resumeDownloadButton.hide();
    cell->resumeDownloadButton.set_sensitive(false);
    cell->operation()->resume();
    updateProgressForRow(row);
    // A running download needs the wide pop-over for its speed and time left.
    KVNotificationCenter::defaultCenter().post(KVBroadcasts::resizeDownloadPopover, {});
}

void KVDownloadTableViewDelegate::btnFinderClicked(int row)
{
    KVDownloadCellView* cell = cellViewForRow(row);
    if (!cell)
        return;
    std::string path = cell->operation()->path();
    if (path.empty() || !Glib::file_test(path, Glib::FILE_TEST_EXISTS))
        return;
    KVDesktopPlatform::revealFile(path);
}
