#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace vq_test
{

/** Sets (or, given nullptr, removes) one environment variable for a scope and
    puts the earlier value back afterwards. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToUse, const char* value)
        : name (nameToUse)
    {
        if (const char* old = std::getenv (name.c_str()))
            previous = old;

        if (value != nullptr)
            setenv (name.c_str(), value, 1);
        else
            unsetenv (name.c_str());
    }

    ~ScopedEnvironment()
    {
        if (previous)
            setenv (name.c_str(), previous->c_str(), 1);
        else
            unsetenv (name.c_str());
    }

    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

private:
    std::string name;
    std::optional<std::string> previous;
};

/** Sets TZ for a scope; the C library reads it again on tzset(). */
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone (const char* zone)
        : variable ("TZ", zone)
    {
        tzset();
    }
    ~ScopedTimeZone() { tzset(); }

private:
    ScopedEnvironment variable;
};

} // namespace vq_test
