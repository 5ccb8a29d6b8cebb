#pragma once

#include "disk/DiskReader.h"
#include "platform/UserInterface.h"

#include <QStringList>

namespace vexlo {

// The state and operations that sit behind the main window, without widgets:
// the open drive, the disk list, the tree model and the flags of the long
// operations. The window (app/) and vexlo-cli (cli/) each hold one and give it
// their UserInterface. Each operation lives with the layer that owns it
// (disk/, ntfs/, scan/, tree/, output/, records/); this class holds the shared
// state and runs the slots' logic.
class RecoverySession {
public:
    explicit RecoverySession(UserInterface& ui);
    ~RecoverySession();

    RecoverySession(const RecoverySession&) = delete;
    RecoverySession& operator=(const RecoverySession&) = delete;

    UserInterface& ui() { return ui_; }
    DiskReader& reader() { return reader_; }

    // One rule against re-entry through processEvents: while a scan, listing,
    // tick propagation, size computation or copy runs, a refresh, a scan and
    // loading or saving a record do nothing.
    bool isBusy() const { return busyDepth_ > 0 || listEnabled == 0; }
    class BusyGuard {
    public:
        explicit BusyGuard(RecoverySession& s) : s_(s) { ++s_.busyDepth_; }
        ~BusyGuard() { --s_.busyDepth_; }
        BusyGuard(const BusyGuard&) = delete;
        BusyGuard& operator=(const BusyGuard&) = delete;
    private:
        RecoverySession& s_;
    };

    // 1 when no scan, tick propagation or tree click is running.
    int listEnabled = 1;

private:
    UserInterface& ui_;
    DiskReader reader_;
    int busyDepth_ = 0;
};

} // namespace vexlo
