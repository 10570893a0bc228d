#pragma once

#include "logic/shell/KVDockMonitorSelection.h"

// Hears what the user does with the dock monitor's overlay.
class KVDockMonitorSelectionViewDelegate {
public:
    virtual ~KVDockMonitorSelectionViewDelegate() = default;
    // The three names are kept as the design spells them: the overlay's peers know them so.
    virtual void selectionDidChanged(const KVDockMonitorSelection::Rect& selection) = 0;
    // A drag (drawing, resizing or moving) was let go.
    virtual void selectionDidEnded() = 0;
    // A plain click put the overlay away.
    virtual void selectionEditingDidEnded() = 0;
};
