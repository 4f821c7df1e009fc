#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace vq_test
{

/** Sets (or unsets) one environment variable for a scope, then puts back what was there. */
class ScopedEnv
{
public:
    ScopedEnv (const char* nameToSet, std::optional<std::string> value)
        : name (nameToSet)
    {
        if (const char* old = std::getenv (name))
            previous = old;

        if (value)
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnv()
    {
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

} // namespace vq_test
