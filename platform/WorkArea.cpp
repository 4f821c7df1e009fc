/*
 * Finds the area left free by panels and docks by reading root window properties over an X
 * connection opened for each call. The rectangle for the current desktop is picked from the
 * published list, scaled to logical pixels and then intersected with a display's user area.
 */
#include "platform/WorkArea.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform
{
namespace
{
    /** One long property of the root window, by index; nothing when it is absent. */
    std::optional<std::vector<long>> rootCardinals (::Display* display, const char* name)
    {
        // True looks the name up without creating it, so a property name unknown to the server
        // gives None.
        const auto atom = XInternAtom (display, name, True);

        if (atom == None)
            return std::nullopt;

        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;

        // The length counts 32-bit units: at most 1024 values, enough for 256 desktops.
        if (XGetWindowProperty (display, DefaultRootWindow (display), atom, 0, 1024, False, XA_CARDINAL, &type, &format,
                                &count, &remaining, &data) != Success)
            return std::nullopt;

        std::optional<std::vector<long>> values;

        // The call also succeeds when the property is absent or of another type, so type and
        // format decide whether the data can be read as longs.
        if (type == XA_CARDINAL && format == 32 && data != nullptr)
        {
            // Xlib hands 32-bit properties over as longs.
            const auto* longs = reinterpret_cast<const long*> (data);
            values.emplace (longs, longs + count);
        }

        if (data != nullptr)
            XFree (data);

        return values;
    }
} // namespace

std::optional<juce::Rectangle<int>> publishedWorkArea()
{
    // From here on the result is gathered in area, so that every path reaches XCloseDisplay.
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return std::nullopt;

    std::optional<juce::Rectangle<int>> area;

    if (const auto values = rootCardinals (display, "_NET_WORKAREA"); values.has_value() && values->size() >= 4)
    {
        size_t desktop = 0;

        if (const auto current = rootCardinals (display, "_NET_CURRENT_DESKTOP"); current && !current->empty())
            desktop = (size_t)juce::jmax (0L, current->front());

        // Each desktop has four values: x, y, width, height. Desktop 2 needs indices 8 to 11, so
        // with a list of only 8 values the first desktop's area is used.
        if (desktop * 4 + 3 >= values->size())
            desktop = 0;

        const auto* v = values->data() + desktop * 4;
        const juce::Rectangle<int> physical ((int)v[0], (int)v[1], (int)v[2], (int)v[3]);

        if (!physical.isEmpty())
        {
            const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
            const auto scale = main != nullptr && main->scale > 0.0 ? main->scale : 1.0;
            // Rounds outwards: at scale 1.5, a width of 1921 from x 0 becomes 1280.67 and then
            // 1281.
            area = (physical.toDouble() / scale).getSmallestIntegerContainer();
        }
    }

    XCloseDisplay (display);
    return area;
}

juce::Rectangle<int> userAreaOf (const juce::Displays::Display& display)
{
    if (const auto work = publishedWorkArea())
        if (const auto limited = display.userArea.getIntersection (*work); !limited.isEmpty())
            return limited;

    return display.userArea;
}
} // namespace platform
