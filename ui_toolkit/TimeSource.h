#pragma once

namespace klomui
{
/** Where the toolkit's animations (icon spin, save tick) and the touch field
    read the time: the high-resolution millisecond counter, unless a test has
    put a stepped clock in its place. */
class TimeSource
{
public:
    virtual ~TimeSource() = default;
    virtual double getMillisecondCounterHiRes() const = 0;
};

/** The current time in milliseconds from the installed source. */
double nowMs();

/** Puts a source in place of the real counter for this object's life; the
    source must outlive it. Scopes nest: the previous source comes back. */
class ScopedTimeSource
{
public:
    explicit ScopedTimeSource (const TimeSource& source);
    ~ScopedTimeSource();

    ScopedTimeSource (const ScopedTimeSource&) = delete;
    ScopedTimeSource& operator= (const ScopedTimeSource&) = delete;

private:
    const TimeSource* previous;
};

/** A clock that moves only when told to: for tests. */
class SteppedTimeSource final : public TimeSource
{
public:
    explicit SteppedTimeSource (double startMs = 1000.0)
        : now (startMs)
    {
    }

    double getMillisecondCounterHiRes() const override { return now; }
    void advance (double ms) { now += ms; }
    void set (double ms) { now = ms; }

private:
    double now;
};
} // namespace klomui
