#pragma once

#include "logic/downloads/KVDownloadRowState.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/separator.h>
#include <memory>

class KVDownloadOperation;

// One row of the downloads list: the file's icon, its name, the amount line, the progress bar, the
// status line and the buttons to show, cancel and resume it. It shows what the operation says when
// asked to; the list controller decides when and handles the buttons.
class KVDownloadCellView : public Gtk::ListBoxRow {
    // The containers come first so that they go last, after the widgets they hold.
    Gtk::Box m_rowView { Gtk::ORIENTATION_VERTICAL, 0 };
    Gtk::Box m_content { Gtk::ORIENTATION_HORIZONTAL, 10 };
    Gtk::Box m_stackView { Gtk::ORIENTATION_VERTICAL, 2 };
    Gtk::Box m_buttons { Gtk::ORIENTATION_HORIZONTAL, 0 };

public:
    explicit KVDownloadCellView(std::shared_ptr<KVDownloadOperation> operation);

    const std::shared_ptr<KVDownloadOperation>& operation() const { return m_operation; }

    // Reads the operation again and shows it. `animateDots` moves running status words one dot on,
    // as the once-a-second update does; filling a new row shows the bare word.
    void updateProgress(bool animateDots);
    // Moves the bar of a download whose progress nobody knows, so the row looks alive.
    void pulse();
    // The last row has nothing below it to keep apart from.
    void hideSeparator(bool toHide);

    // The facts of the operation the row shows.
    KVDownloadRowState::Facts facts() const;

    // The row it shows; the buttons find their operation through it.
    int row = -1;

    Gtk::Image imageViewIcon;
    Gtk::Label downloadName;
    Gtk::Label downloadedBytes;
    Gtk::ProgressBar progressIndicator;
    Gtk::Label downloadStatus;
    Gtk::Button showInFinderButton;
    Gtk::Button cancelDownloadButton;
    Gtk::Button resumeDownloadButton;

private:
    std::string amountText();

    std::shared_ptr<KVDownloadOperation> m_operation;
    Gtk::Separator m_separator { Gtk::ORIENTATION_HORIZONTAL };
};
