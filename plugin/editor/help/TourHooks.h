#pragma once

#include "plugin/editor/help/HelpTours.h"
#include "plugin/editor/help/TargetLookup.h"

#include <type_traits>

/** The help's hands on the main layer. The layer's screens grow one by one;
    these hooks use the operations a layer offers and leave out the ones it
    does not have yet, so the tours keep working while they grow. */
namespace klom::help
{
/** The inspector panel of a layer. */
template <typename Layer>
auto& inspectorOf (Layer& layer)
{
    return layer.inspector;
}

/** Drops the selection on the playfield and in the inspector, and any hint the
    inspector left on the playfield. */
template <typename Overlay, typename Inspector>
void clearSelection (Overlay& overlay, Inspector& inspector)
{
    inspector.clearHoveredDevice();

    if constexpr (requires {
                      inspector.hintShown;
                      overlay.hintText;
                  })
    {
        if (inspector.hintShown)
        {
            overlay.hintText = {};
            overlay.repaint();
            inspector.hintShown = false;

            if constexpr (requires { inspector.refreshContext(); })
                inspector.refreshContext();
        }
    }

    {
        // Changes made here are the program's, not the user's.
        struct Raised
        {
            Overlay& o;
            explicit Raised (Overlay& ov)
                : o (ov)
            {
                if constexpr (requires { ++ov.programmaticSelectionDepth; })
                    ++o.programmaticSelectionDepth;
            }
            ~Raised()
            {
                if constexpr (requires { --o.programmaticSelectionDepth; })
                    --o.programmaticSelectionDepth;
            }
        } raised (overlay);

        using Kind = decltype (overlay.selectionKind);
        const bool had = overlay.selectionKind != Kind::None;
        overlay.selectionKind = Kind::None;
        overlay.instrumentId = {};
        overlay.padId = -1;
        overlay.padIds.clear();

        if constexpr (requires { overlay.dragMode = {}; })
            overlay.dragMode = {};

        if constexpr (requires { overlay.onSelectionChanged(); })
            if (had && overlay.onSelectionChanged)
                overlay.onSelectionChanged();

        overlay.repaint();
    }

    if constexpr (requires { inspector.refreshContext(); })
        inspector.refreshContext();
}

/** The context of the tours on a main layer; processor hooks come from the editor. */
template <typename Layer>
TourContext tourContextFor (Layer& layer)
{
    TourContext context;
    context.root = &layer;
    context.inspector = &inspectorOf (layer);
    context.touchField = &layer.touchField;
    context.routeSwitch = &layer.routeSwitch;
    context.devicesOpen = [&layer] { return (bool)layer.devicesOpen; };
    context.setDevicesOpen = [&layer] (bool open) { layer.setDevicesOpen (open); };
    context.openLibrary = [&layer] (int page)
    {
        if constexpr (requires { layer.setLibraryOpen (true); })
            layer.setLibraryOpen (true);

        if constexpr (requires { layer.libraryPanel.showTab (0); })
            if (page >= 0)
                layer.libraryPanel.showTab (page);
    };
    context.clearSelection = [&layer] { clearSelection (layer.editOverlay, inspectorOf (layer)); };

    if constexpr (requires { inspectorOf (layer).blockRows.rowGeometry().front().bounds; })
        context.instrumentRows = [&layer]
        {
            std::vector<juce::Rectangle<int>> rows;

            for (const auto& row : inspectorOf (layer).blockRows.rowGeometry())
                rows.push_back (row.bounds);

            return rows;
        };

    context.unlocked = [&layer] { return layer.editOverlay.editMode == 1; };
    return context;
}

/** Lets the settings room relabel its chapter buttons, once it can. */
template <typename Room>
void refreshTourButtons (Room& room)
{
    if constexpr (requires { room.relabelTourButtons(); })
        room.relabelTourButtons();
}

/** The inspector's roll button, or none while the inspector has none. */
inline juce::Button* rollButtonIn (juce::Component* root)
{
    // The dice sits in the inspector's head, beside the panel rather than in it.
    return dynamic_cast<juce::Button*> (find (root, ids::rollButton));
}
} // namespace klom::help
