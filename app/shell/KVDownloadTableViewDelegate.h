#pragma once

#include "logic/base/KVNotificationCenter.h"
#include "shell/KVDownloadCellView.h"

#include <gtkmm/listbox.h>
#include <memory>
#include <sigc++/connection.h>
#include <vector>

class KVDownloadQueue;
class KVDownloadOperation;
struct KVDownloadEvent;

// The list of the downloads pop-over: one row per operation of the queue, oldest first, refreshed
// once a second while the pop-over is open, and the rows' buttons. One per opened pop-over.
class KVDownloadTableViewDelegate {
public:
    static constexpr int rowHeight = KVDownloadRowState::rowHeight;
    // The rows' updater: the main loop runs it once a second while the pop-over is open.
    static constexpr unsigned updateIntervalMilliseconds = 1000;

    // `queue` outlives the delegate.
    explicit KVDownloadTableViewDelegate(KVDownloadQueue& queue);
    ~KVDownloadTableViewDelegate();
    KVDownloadTableViewDelegate(const KVDownloadTableViewDelegate&) = delete;
    KVDownloadTableViewDelegate& operator=(const KVDownloadTableViewDelegate&) = delete;

    Gtk::ListBox& tableView() { return m_tableView; }

    // While true the list shows no rows and hears no progress news.
    void setZeroTableView(bool zero);
    bool zeroTableView() const { return m_zeroTableView; }

    // Takes the queue's list again and shows one row per operation.
    void reloadData();
    int numberOfRowsInTableView() const;
    KVDownloadCellView* cellViewForRow(int row) const;

    void updateProgressForRow(int row);
    void updateProgress();
    void startUpdateProcess();
    void cancelUpdateProcess();
    bool updatesAllowed() const { return m_updater.connected(); }

    void btnCancelClicked(int row);
    void btnResumeClicked(int row);
    void btnFinderClicked(int row);

private:
    void updateProgressRowForOperationNotification(const KVDownloadEvent& event);
    void connectButtons(KVDownloadCellView& cell);

    KVDownloadQueue& m_queue;
    bool m_zeroTableView = true;
    Gtk::ListBox m_tableView;
    // The queue's operations as the rows show them, in the same order.
    std::vector<std::shared_ptr<KVDownloadOperation>> m_array;
    // After the list, so the rows leave it before it goes.
    std::vector<std::unique_ptr<KVDownloadCellView>> m_cells;
    sigc::connection m_updater;
    sigc::connection m_pulser;
    KVNotificationCenter::Observation m_progressObservation;
};
