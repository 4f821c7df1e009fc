#pragma once

namespace klom::ui
{
/** The process's trace of timed interface work: one line per ended scope
    ("start name duration", milliseconds) in the file KLOM_UI_TIMING names.
    A developer's aid; with the variable unset nothing is written. */
struct TimingRecord;

/** The trace record, made on first use: the file the variable names is
    replaced by an empty one and opened. Null when the variable is unset or
    empty, or the file cannot be opened. */
TimingRecord* timingScopeOpen();

/** The one record every scope of the process uses, fetched once: with the
    trace off a scope costs a test of this pointer. */
inline TimingRecord* timingRecord()
{
    static TimingRecord* const cached = timingScopeOpen();
    return cached;
}

/** The high-resolution millisecond clock the trace is written in. */
double timingNow();

/** When the record was made, on that clock: lines count from here. */
double timingStartOf (const TimingRecord& record);

/** Formats and writes one line; every 64th line flushes the file. */
void timingWriteLine (TimingRecord& record, const char* name, double start, double end);

/** Times the work of one block: made at its start, it writes its line on
    every path out of it. The name is the caller's constant, never copied. */
class TimingScope
{
public:
    explicit TimingScope (const char* scopeName)
        : TimingScope (scopeName, timingRecord())
    {
    }

    /** A scope on a record of the caller's (the benchmarks time both states). */
    TimingScope (const char* scopeName, TimingRecord* traceRecord)
        : name (scopeName)
        , record (traceRecord)
        , start (traceRecord != nullptr ? timingNow() : 0.0)
    {
    }

    ~TimingScope();

    TimingScope (const TimingScope&) = delete;
    TimingScope& operator= (const TimingScope&) = delete;

    const char* const name;
    TimingRecord* const record;
    const double start;
};

/** Ends a scope: its line, when tracing is on. */
void timingScopeEnd (const TimingScope& scope);

inline TimingScope::~TimingScope()
{
    if (record != nullptr)
        timingScopeEnd (*this);
}
} // namespace klom::ui
