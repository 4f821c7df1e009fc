/*
 * Nests two overrides of the active answer, one inside the other, and checks after each change and
 * each scope's end which answer is in force.
 */
#include "platform/ApplicationActive.h"

#include <gtest/gtest.h>

TEST (ApplicationActive, TestsSetTheAnswerAndScopesNest)
{
    // Read before any override, because the real answer depends on where the test runs.
    const auto real = platform::isApplicationActive();
    {
        platform::ScopedApplicationActive outer (false);
        EXPECT_FALSE (platform::isApplicationActive());
        {
            platform::ScopedApplicationActive inner (true);
            EXPECT_TRUE (platform::isApplicationActive());
            inner.set (false);
            EXPECT_FALSE (platform::isApplicationActive());
        }
        EXPECT_FALSE (platform::isApplicationActive());
        outer.set (true);
        EXPECT_TRUE (platform::isApplicationActive());
    }
    EXPECT_EQ (platform::isApplicationActive(), real);
}
