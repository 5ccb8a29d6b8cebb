#pragma once

#include "platform/UserInterface.h"

#include <QElapsedTimer>

namespace vexlo {

// Lets the event loop run from inside a long loop by elapsed time rather than
// once per step: a sweep of hundreds of thousands of records would otherwise
// spend more time in the event loop than on the records. The window still
// gets its events several times within every 50 ms, which nobody can tell
// from once per record.
class ElapsedPump {
public:
    static constexpr qint64 kIntervalMs = 20;
    static constexpr unsigned kCallsPerClockRead = 16;

    explicit ElapsedPump(UserInterface& ui) : ui_(ui) { timer_.start(); }

    // True (after processing events) when the interval has passed; the caller
    // may update its progress display at the same moments.
    bool pump()
    {
        // The clock is read every few calls only: a call per record is cheap,
        // a clock read per record is not.
        if (++calls_ % kCallsPerClockRead != 0 || timer_.elapsed() < kIntervalMs)
            return false;
        ui_.processEvents();
        timer_.restart();
        return true;
    }

    // Processes events now, whatever the time.
    void pumpNow()
    {
        ui_.processEvents();
        timer_.restart();
    }

private:
    UserInterface& ui_;
    QElapsedTimer timer_;
    unsigned calls_ = 0;
};

} // namespace vexlo
