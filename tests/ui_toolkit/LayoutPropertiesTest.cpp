/*
 * Compares a table of juce::Identifier constants with the text that each should hold. Such
 * constants serve as keys into a component's property set, as the icon button tests do with the
 * role key, so their text decides which stored value a lookup finds. The table is written out by
 * hand: a constant added to the header is checked once it has a row here.
 */
#include "ui_toolkit/LayoutProperties.h"

#include "IdentifierTableCheck.h"

TEST (LayoutProperties, EveryConstantHoldsThePrefixedName)
{
    // Most rows give the constant's own name and the shared prefix. The last row spells out its
    // whole text, because skinProperty holds "klomui.skin" and so does not end in the constant's
    // name.
    vq_test::expectEveryEntryHoldsItsText ({
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, frame, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, isRow, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, wrap, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, stack, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, gapSlot, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, flush, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, flushEdges, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, bleedEdges, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, alignAlong, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, alignAcross, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, order, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, nextOrder, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, placed, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, widthKind, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, widthPx, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, heightKind, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, heightPx, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, minWidth, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, maxWidth, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, minHeight, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, maxHeight, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, role, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, textSize, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klomui::detail::id, chevron, "klomui."),
        VQ_ID_ENTRY_AS (klomui::detail, skinProperty, "klomui.skin"),
    });
}
