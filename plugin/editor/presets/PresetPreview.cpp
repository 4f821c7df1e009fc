/*
 * Builds what a preset preview shows from the preset's surface tree: room content, tempo,
 * instrument names with colours, and a pad count. build lets scratchMap assemble a throwaway map
 * for the drawing, then walks the same children again for the list. Both skip children that do not
 * parse, so the drawing and the list cover the same instruments.
 */
#include "plugin/editor/presets/PresetPreview.h"

#include "plugin/model/IDs.h"
#include "plugin/model/palette/Palette.h"
#include "plugin/model/placement/InstrumentFile.h"
#include "plugin/model/placement/InstrumentPlacement.h"
#include "ui_toolkit/look/Tokens.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/preview/RoomPreviewContent.h"

namespace TF = vq_touchfield::IDs;

namespace klom::preset_preview
{
namespace
{
    juce::Colour chipColour (const juce::String& text)
    {
        if (text.isEmpty())
            return juce::Colour (klomui::tokens::tones[8]);

        // The text is read as hexadecimal ARGB. A colour that the palette maps from its legacy set
        // is replaced; any other is used as it is.
        const auto argb = (juce::uint32)text.getHexValue64();
        return juce::Colour (klom::palette::migrateLegacyColour (argb).value_or (argb));
    }
} // namespace

juce::ValueTree scratchMap (const juce::ValueTree& surface)
{
    juce::ValueTree map (TF::MAP), touchField (TF::TOUCHFIELD), plugin (TF::PLUGIN);
    plugin.setProperty (TF::pluginId, 0, nullptr);
    auto used = klom::instrument_placement::collectUsedIds (plugin);
    int placed = 0;

    for (const auto& child : surface)
    {
        const auto contents = klom::instrument_file::parse (child);

        if (!contents.ok)
            continue;

        // The group is copied so that placing it and giving it a new parent leaves the parsed one
        // alone.
        auto group = contents.group.createCopy();
        // An instrument without an anchor goes to the middle, (0.5, 0.5). The number in its name
        // counts parsed instruments only, so a skipped child leaves no gap.
        const auto origin = contents.hasAnchor ? contents.anchor : klom::instrument_file::Vec2{0.5f, 0.5f};
        klom::instrument_placement::placeGroup (group, origin, used, "preview" + juce::String (++placed));
        plugin.appendChild (group, nullptr);
    }

    touchField.appendChild (plugin, nullptr);
    map.appendChild (touchField, nullptr);
    return map;
}

Preview build (const juce::ValueTree& surface)
{
    Preview preview;
    preview.content = vq_touchfield::room_preview::makeContent (scratchMap (surface));
    // An invalid surface gives a tempo of 0, and the loop below then has no children to visit.
    preview.bpm = surface.isValid() ? (double)surface.getProperty (klom::IDs::bpm, 0.0) : 0.0;

    for (const auto& child : surface)
    {
        const auto contents = klom::instrument_file::parse (child);

        if (!contents.ok)
            continue;

        preview.instruments.push_back (
            {(contents.name.isNotEmpty() ? contents.name : contents.type).toUpperCase(), chipColour (contents.colour)});

        // Only direct children of the group are counted, not pads nested deeper.
        for (const auto& node : contents.group)
            if (node.hasType (TF::PAD))
                ++preview.pads;
    }

    return preview;
}
} // namespace klom::preset_preview
