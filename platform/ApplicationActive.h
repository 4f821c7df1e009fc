#pragma once

#include <optional>

namespace platform
{
/** Whether this program is the one the user is working in: the process is in
    the foreground as the framework sees it, unless a test has set the answer. */
bool isApplicationActive();

/** Sets what isApplicationActive answers for this object's life, for tests;
    the answer can change while it lives. Scopes nest. Message thread only. */
class ScopedApplicationActive
{
public:
    explicit ScopedApplicationActive (bool active);
    ~ScopedApplicationActive();

    void set (bool active);

    ScopedApplicationActive (const ScopedApplicationActive&) = delete;
    ScopedApplicationActive& operator= (const ScopedApplicationActive&) = delete;

private:
    std::optional<bool> previous;
};
} // namespace platform
