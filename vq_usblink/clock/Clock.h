#pragma once

#include <atomic>
#include <memory>

namespace vq_usblink
{

/** The millisecond counter the backends and the daemon protocol time their
    rules by. The program uses the system's counter; tests step a clock of
    their own instead of sleeping through seconds of waiting. */
class Clock
{
public:
    virtual ~Clock() = default;

    /** Milliseconds on a monotonic counter. */
    virtual double nowMs() const = 0;

    /** Whether time moves only when someone moves it: waits then look at the
        clock in short real slices instead of sleeping their whole length. */
    virtual bool isStepped() const { return false; }

    /** The high-resolution millisecond counter of the framework. */
    static std::shared_ptr<Clock> system();
};

/** A clock that stands still until it is advanced. */
class SteppedClock : public Clock
{
public:
    double nowMs() const override { return now.load(); }
    bool isStepped() const override { return true; }

    void advance (double ms) { now.store (now.load() + ms); }
    void set (double ms) { now.store (ms); }

private:
    std::atomic<double> now{1000000.0};
};

} // namespace vq_usblink
