#pragma once

// Keeps a page that opens one script dialog after another from locking its window: from the
// second dialog of the same page load on, the user may stop that page's dialogs, and from then on
// they are answered at once without being shown until the page navigates.
class KVScriptDialogLoop {
public:
    enum class Action {
        // Shown as usual.
        Ask,
        // Shown, with a way to stop this page's further dialogs.
        AskOfferingToStop,
        // Not shown: an alert is dismissed, a confirm is refused, a prompt gets no text.
        AnswerAtOnce,
    };

    // What to do with the dialog the page asks for now; it counts as the page's next dialog.
    Action dialogRequested();
    // The user chose to stop this page's dialogs in the dialog just answered.
    void stopRequested() { m_stopped = true; }
    // A new page load starts counting afresh and shows dialogs again.
    void pageNavigated();

private:
    unsigned m_dialogsThisLoad = 0;
    bool m_stopped = false;
};
