#pragma once

namespace look
{
/** The editor's theme as its dark-mode switch stores it. Other values may
    arrive from a stored setting; whoever draws by theme handles them. */
enum Theme : int
{
    light = 0,
    dark = 1,
};

/** Whoever knows the current theme: the editor. */
class ThemeSource
{
public:
    virtual ~ThemeSource() = default;
    virtual Theme getTheme() = 0;
};
} // namespace look
