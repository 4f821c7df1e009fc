/*
 * Parses a decimal port by hand and falls back to the default for whatever does not come out from
 * 1 to 65535.
 */
#include "vq_networking/transport/BroadcastPort.h"

#include <cctype>

namespace vq_networking
{

int broadcastPortFromEnvironmentValue (const char* value)
{
    if (value == nullptr)
        return defaultBroadcastPort;

    auto* p = value;

    while (std::isspace (static_cast<unsigned char> (*p)))
        ++p;

    bool negative = false;

    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');

    // Saturate instead of overflowing: anything past 65535 is refused anyway.
    long long number = 0;

    while (std::isdigit (static_cast<unsigned char> (*p)))
    {
        // Past 65535 the number stops growing while its digits are still skipped: 99999999 stays
        // at 99999 and is refused.
        if (number <= 65535)
            number = number * 10 + (*p - '0');

        ++p;
    }

    if (negative || number < 1 || number > 65535)
        return defaultBroadcastPort;

    return static_cast<int> (number);
}

} // namespace vq_networking
