#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <vector>

namespace vq_test
{
// One constant of an identifier table, next to the name it was declared under.
struct IdentifierEntry
{
    juce::Identifier identifier;
    juce::String constantName;
    juce::String expectedText;
};

// The constant's name is taken from the source, so a constant whose text
// drifts from its name fails here.
#define VQ_ID_ENTRY(ns, constant)                                                                                      \
    ::vq_test::IdentifierEntry { ns::constant, #constant, #constant }
#define VQ_PREFIXED_ID_ENTRY(ns, constant, prefix)                                                                     \
    ::vq_test::IdentifierEntry { ns::constant, #constant, juce::String (prefix) + #constant }
#define VQ_ID_ENTRY_AS(ns, constant, text)                                                                             \
    ::vq_test::IdentifierEntry { ns::constant, #constant, text }

inline void expectEveryEntryHoldsItsText (const std::vector<IdentifierEntry>& table)
{
    ASSERT_FALSE (table.empty());

    for (const auto& entry : table)
    {
        EXPECT_EQ (entry.identifier.toString(), entry.expectedText) << "constant " << entry.constantName;
        // Identifiers compare by their pooled string: a key built from the same
        // text anywhere else must be the same key.
        EXPECT_TRUE (entry.identifier == juce::Identifier (entry.expectedText)) << "constant " << entry.constantName;
    }
}
} // namespace vq_test
