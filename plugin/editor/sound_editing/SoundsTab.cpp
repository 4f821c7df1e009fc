// The sounds tab's presentations: binding the editor, measuring, laying out
// and painting the tiles and the sample band, and the tile mouse. The kit
// edits live in SoundsTabEdits.cpp, the macro menu and tints in
// SoundsTabMacros.cpp.

#include "plugin/editor/sound_editing/SoundsTab.h"

#include "plugin/model/params/SamplerParams.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/controls/PopupClick.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/CanonicalOrder.h"

namespace params = klom::sampler_params;
using klomui::tone;

SoundsTab::SoundsTab (PluginProcessor& owner)
    : editor (owner)
    , processor (owner)
    , tabColour (tone (8))
    , peaks (klom::PeakCache::instance())
{
    chooseButton.setTooltip ("Pick an audio file for this sound (or drop one on the waveform)");
    chooseButton.getProperties().set ("klomui.role", 3);
    chooseButton.onClick = [this] { chooseSample(); };
    // Added hidden; refresh shows it once there is a sound and the header is wanted.
    addChildComponent (chooseButton);
    addAndMakeVisible (editor);

    editor.onSampleFileDropped = [this] (const juce::File& file)
    {
        // A handler set by the owner replaces the tab's own handling of a dropped file.
        if (onSampleFileDropped)
            onSampleFileDropped (file);
        else
            setSampleFile (file);
    };
    editor.onLayoutChanged = [this]
    {
        // The wanted height depends on the open section, so the owner is told after the tab has
        // laid itself out, and can measure it again.
        resized();

        if (onChanged)
            onChanged();
    };
    editor.onParamMenu = [this] (const params::ParamDef& record, juce::Component& control)
    { showMacroMenu (record, control); };
    forwardAmountHooks();
}

SoundsTab::~SoundsTab() = default;

// A sound without an id gives -1, so the reference still names the parameter but no numbered
// sound.
klom::macros::ParamRef SoundsTab::refOf (const params::ParamDef& record) const
{
    return {(int)selectedSound.getProperty ("soundId", -1), record.key};
}

// Only knob parameters of a valid sound reach the outer amount hooks; other kinds are dropped
// silently.
bool SoundsTab::forwards (const params::ParamDef& record) const
{
    return selectedSound.isValid() && record.kind == params::knob;
}

void SoundsTab::forwardAmountHooks()
{
    // The outer hook is looked up at each call, so the owner may set or replace it after the tab
    // is built.
    editor.onAmountDragStarted = [this] (const params::ParamDef& record)
    {
        if (onAmountDragStarted && forwards (record))
            onAmountDragStarted (refOf (record));
    };
    editor.onAmountDragged = [this] (const params::ParamDef& record, float amount)
    {
        if (onAmountDragged && forwards (record))
            onAmountDragged (refOf (record), amount);
    };
    // The end carries no record to test, so it is passed on even when the start was held back.
    editor.onAmountDragEnded = [this]
    {
        if (onAmountDragEnded)
            onAmountDragEnded();
    };
    editor.onAmountReset = [this] (const params::ParamDef& record)
    {
        if (onAmountReset && forwards (record))
            onAmountReset (refOf (record));
    };
}

//==============================================================================
void SoundsTab::setSoundSource (juce::ValueTree source, juce::Colour colour)
{
    soundSource = std::move (source);
    tabColour = colour;
    rows.clear();

    // A source without a kit gives an invalid tree here, which has no children, so rows stays
    // empty.
    for (const auto& child : soundSource.getChildWithName (vq_touchfield::IDs::KIT))
        if (child.hasType (vq_touchfield::IDs::SOUND))
            rows.push_back (child);

    // The selection survives a rebuild when its sound is still in the kit; otherwise the first
    // sound takes over, or none in an empty kit. The picked tile has no such fallback.
    if (rowOf (selectedSound) < 0)
        selectedSound = rows.empty() ? juce::ValueTree() : rows.front();

    if (rowOf (pickedSound) < 0)
        pickedSound = {};

    // The buttons are made anew in the order of rows, so that index i means the same sound in
    // rows, rowBounds and both button lists.
    editButtons.clear();
    deleteButtons.clear();

    if (tiles)
    {
        for (const auto& row : rows)
        {
            auto edit = std::make_unique<juce::TextButton> ("EDIT");
            edit->getProperties().set ("klomui.role", 2);
            edit->setTooltip ("Edit this sound");
            // Read when the button is made, not when it is clicked.
            const int note = row.getProperty ("minNote", 0);
            edit->onClick = [this, note]
            {
                if (onEditSound)
                    onEditSound (note);
            };
            addAndMakeVisible (*edit);
            editButtons.push_back (std::move (edit));

            auto cross = std::make_unique<juce::TextButton> ("x");
            cross->getProperties().set ("klomui.role", 5);
            cross->setTooltip ("Delete this sound; pads that played it go silent (undoable)");
            cross->onClick = [weak = juce::WeakReference<SoundsTab> (this), sound = row]
            {
                // Runs after the click has returned, because setSoundSource destroys these buttons
                // and must not do so inside the handler of one of them. The weak reference covers
                // a tab that has gone by then.
                juce::MessageManager::callAsync (
                    [weak, sound]
                    {
                        if (auto* tab = weak.get())
                            tab->deleteSound (sound);
                    });
            };
            addAndMakeVisible (*cross);
            deleteButtons.push_back (std::move (cross));
        }
    }

    rowBounds.assign (rows.size(), {});
    refresh();
}

// The first sound in kit order whose range holds the note wins, even if a later one fits more
// closely. Without bounds a sound covers 0 to 127. If none matches, the selection stays and
// onChanged is not called.
void SoundsTab::showNote (int note)
{
    for (const auto& row : rows)
    {
        if ((int)row.getProperty ("minNote", 0) <= note && (int)row.getProperty ("maxNote", 127) >= note)
        {
            if (row != selectedSound)
            {
                selectedSound = row;
                refresh();

                if (onChanged)
                    onChanged();
            }

            return;
        }
    }
}

// Brings the child components in line with selectedSound and the display flags. Code that changes
// the selection must call this, or the editor stays bound to the old sound.
void SoundsTab::refresh()
{
    const auto shown = selectedSound.isValid();
    editor.setVisible (!tiles && shown);
    chooseButton.setVisible (!tiles && sampleHeader && shown);
    bindSoundEditor (editor, soundSource, selectedSound, tabColour);
    applyParamTints();
    resized();
    repaint();
}

// Returns the source's kit and adds one if there is none, in its canonical place among the
// children. The addition goes through the undo manager but opens no transaction, so it joins the
// caller's step. An invalid source gives an invalid tree.
juce::ValueTree SoundsTab::kitNode()
{
    if (!soundSource.isValid())
        return {};

    if (auto kit = soundSource.getChildWithName (vq_touchfield::IDs::KIT); kit.isValid())
        return kit;

    juce::ValueTree kit (vq_touchfield::IDs::KIT);
    vq_touchfield::canonicalise (kit, &processor.undoManager);
    soundSource.addChild (kit, vq_touchfield::canonicalInsertionIndex (soundSource, kit), &processor.undoManager);
    return kit;
}

juce::ValueTree SoundsTab::instrument() const { return groupOf (soundSource); }

juce::ValueTree SoundsTab::groupOf (const juce::ValueTree& source)
{
    // Starts at the parent, so the source itself is not considered, and stops at the nearest
    // group.
    for (auto node = source.getParent(); node.isValid(); node = node.getParent())
        if (node.hasType (vq_touchfield::IDs::GROUP))
            return node;

    return {};
}

int SoundsTab::rowOf (const juce::ValueTree& sound) const
{
    if (!sound.isValid())
        return -1;

    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == sound)
            return (int)i;

    return -1;
}

//==============================================================================
std::vector<juce::Rectangle<int>> SoundsTab::layoutRows (int width, int count)
{
    // A tile needs at least 88 px plus a 6 px gap, and the tiles then widen to fill the row. At a
    // width of 300 there are 3 columns of 96 px, at 0, 102 and 204. Below 88 px there is one
    // column, which keeps its 88 px and runs past the edge.
    const auto n = std::max (1, (width + 6) / 94);
    auto c = (width - 6 * (n - 1)) / n;

    if (c <= 88)
        c = 88;

    std::vector<juce::Rectangle<int>> bounds;
    bounds.reserve ((size_t)std::max (0, count));

    for (int i = 0; i < count; ++i)
        bounds.emplace_back ((i % n) * (c + 6), (i / n) * (c + 6), c, c);

    return bounds;
}

int SoundsTab::editorHeight() const
{
    const auto section = editor.openSection;
    // 185 is the part above the body at full size in SoundEditor's layout: name row 18, gap 12,
    // waveform 104, gap 12, section heads 27, gap 12. A change there has to be repeated here.
    return std::max (SoundEditor::sectionKnobsHeight (section), section == 2 ? 262 : 198) + 185;
}

int SoundsTab::heightForWidth (int width)
{
    if (tiles)
    {
        const auto bounds = layoutRows (width, (int)rows.size());
        return bounds.empty() ? 0 : bounds.back().getBottom();
    }

    // The 46 is the 38 px sample header and the 8 px gap below it; 48 is the height of the empty
    // message. Only the tile view depends on the width.
    const auto content = selectedSound.isValid() ? editorHeight() + (sampleHeader ? 46 : 0) : 48;
    return border.getTop() + content + border.getBottom();
}

juce::Point<int> SoundsTab::getNaturalSize (klomui::SizeHint hint)
{
    const auto width = hint.width > 0 ? hint.width : getWidth();
    return {width, heightForWidth (width)};
}

void SoundsTab::resized()
{
    nameLine = fileLine = emptyMessageArea = {};

    if (tiles)
    {
        rowBounds = layoutRows (getWidth(), (int)rows.size());

        // Bounded by the buttons as well, because setSoundSource makes them only when tiles is
        // set, so there can be fewer buttons than rows.
        for (size_t i = 0; i < rowBounds.size() && i < editButtons.size(); ++i)
        {
            const auto& t = rowBounds[i];
            const auto inner = std::max (t.getWidth() - 12, 0);
            deleteButtons[i]->setBounds (t.getX() + 6 + inner - 20, t.getY() + 6, 20, 20);
            editButtons[i]->setBounds (t.getX() + 6, t.getY() + 6 + std::max (t.getHeight() - 12, 0) - 22, inner, 22);
        }

        return;
    }

    const auto x0 = border.getLeft();
    auto y = border.getTop();
    const auto cw = getWidth() - border.getLeftAndRight();
    auto ch = getHeight() - border.getTopAndBottom();

    if (!selectedSound.isValid())
    {
        emptyMessageArea = {x0, y, cw, std::min (ch, 48)};
        return;
    }

    if (sampleHeader)
    {
        const auto b = std::min (ch, 38);
        const auto f = std::min (cw, 136);
        // The button keeps its 136 px and stays centred on its column, so in a narrower tab it
        // sticks out evenly on both sides.
        chooseButton.setBounds (x0 + cw - f - (136 - f) / 2, y + (b - 26) / 2, 136, 26);
        const auto tw = (cw - f) - std::min (cw - f, 8);
        const auto nameHeight = std::min (ch, 22);
        nameLine = {x0, y, tw, nameHeight};
        fileLine = {x0, y + nameHeight, tw, b - nameHeight};
        // The editor below starts after the header and its gap, and gets only the height that is
        // left.
        const auto step = b + std::min (ch - b, 8);
        y += step;
        ch -= step;
    }

    editor.setBounds (x0, y, cw, std::min (ch, editorHeight()));
}

//==============================================================================
void SoundsTab::paintTile (juce::Graphics& g, size_t row)
{
    const auto tile = rowBounds[row];
    const auto& sound = rows[row];
    const auto x = tile.getX(), y = tile.getY(), w = tile.getWidth(), h = tile.getHeight();

    g.setColour (tone (2));
    g.fillRoundedRectangle (tile.toFloat(), 6.0f);

    // The outline marks the picked sound, which is kept apart from the selected one that the
    // editor shows.
    if (sound == pickedSound)
    {
        g.setColour (tone (6));
        g.drawRoundedRectangle (tile.toFloat().reduced (0.75f), 6.0f, 1.5f);
    }

    const auto nameHeight = std::min (std::max (h - 12, 0), 20);
    g.setColour (tone (6));
    g.setFont (klomui::font (2, false));
    // 38 leaves the 6 px margins, the 20 px delete button and a gap of 6 px. In a 96 px tile the
    // name ends at 64 and the button starts at 70.
    g.drawText (params::soundDisplayName (sound), juce::Rectangle<int> (x + 6, y + 6, std::max (w - 38, 0), nameHeight),
                juce::Justification::centredLeft, true);

    const auto rest = std::max (h - 12, 0) - nameHeight;
    // Keeps 28 px free at the bottom for the 22 px EDIT button and a gap. In a 96 px tile the
    // waveform gets 30 px, from 32 to 62, and the button starts at 68.
    const auto buttonRoom = std::min (rest, 28);
    const auto gap = std::min (rest - buttonRoom, 6);
    const juce::Rectangle<int> area (x + 6, y + 6 + nameHeight + gap, std::max (w - 12, 0), rest - buttonRoom - gap);
    const auto path = sound.getProperty ("samplePath").toString();
    juce::String text;

    if (path.isEmpty())
    {
        text = "no sample - EDIT to choose one";
    }
    else
    {
        const auto file = processor.sampleFileOf (path);

        // A null result leaves the area blank, while an empty one means there is nothing to draw
        // for this file and shows a message instead.
        if (const auto* found = peaks->peaksFor (file.getFullPathName(), this); found != nullptr)
        {
            if (found->empty())
                text = "sample not found";
            else
                peaks->drawWaveform (g, area, file, tabColour.withAlpha ((juce::uint8)0xD9), this);
        }
    }

    if (text.isNotEmpty())
    {
        g.setColour (tone (8));
        g.setFont (klomui::font (3, false));
        g.drawText (text, area, juce::Justification::centredLeft, true);
    }
}

void SoundsTab::paint (juce::Graphics& g)
{
    if (sampleHeader)
        g.fillAll (tone (1));

    if (tiles)
    {
        for (size_t i = 0; i < rowBounds.size() && i < rows.size(); ++i)
            paintTile (g, i);

        // Drawn after the tiles, so that it lies on top of them.
        if (dragging)
            paintDropIndicator (g);

        return;
    }

    if (!selectedSound.isValid())
    {
        g.setColour (tone (8));
        g.setFont (klomui::font (2, false));
        g.drawText ("No sound in this instrument's kit", emptyMessageArea, juce::Justification::centred, true);
        return;
    }

    if (!sampleHeader)
        return;

    g.setColour (tone (6));
    g.setFont (klomui::font (1, false));
    g.drawText (params::soundDisplayName (selectedSound), nameLine, juce::Justification::centredLeft, true);

    const auto path = selectedSound.getProperty ("samplePath").toString();
    g.setColour (tone (8));
    g.setFont (klomui::font (3, false));
    g.drawText (path.isEmpty() ? juce::String ("no sample") : processor.sampleFileOf (path).getFileName(), fileLine,
                juce::Justification::centredLeft, true);
}

//==============================================================================
void SoundsTab::mouseMove (const juce::MouseEvent& event)
{
    if (!tiles)
        return;

    for (const auto& tile : rowBounds)
    {
        if (tile.contains (event.getPosition()))
        {
            setMouseCursor (juce::MouseCursor::PointingHandCursor);
            return;
        }
    }

    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void SoundsTab::mouseDown (const juce::MouseEvent& event)
{
    if (!tiles)
        return;

    // Cleared first, so a press outside the tiles does not leave the row of an earlier press
    // behind.
    pressedRow = -1;
    dragging = false;

    for (size_t i = 0; i < rowBounds.size() && i < rows.size(); ++i)
    {
        if (!rowBounds[i].contains (event.getPosition()))
            continue;

        if (klomui::isPopupClick (event))
        {
            const auto sound = rows[i];

            // A popup click selects its sound before the menu opens, so the menu and the selection
            // refer to the same sound. pressedRow stays -1, so the release that follows picks
            // nothing.
            if (sound != selectedSound)
            {
                selectedSound = sound;
                refresh();

                if (onChanged)
                    onChanged();
            }

            showSoundMenuAt (sound, localAreaToGlobal (rowBounds[i]));
        }
        else
        {
            // An ordinary press only notes the row; mouseUp decides whether it was a click or the
            // end of a drag.
            pressedRow = (int)i;
        }

        return;
    }
}

void SoundsTab::mouseUp (const juce::MouseEvent& event)
{
    if (!tiles)
        return;

    if (dragging)
    {
        // Alt counts as it is at the release, whatever it was earlier in the drag, and it is read
        // before drop is called.
        dragCopies = event.mods.isAltDown();
        drop (pressedRow, insertionSlotAt (event.getPosition()));
    }
    else if (pressedRow >= 0 && pressedRow < (int)rowBounds.size() &&
             rowBounds[(size_t)pressedRow].contains (event.getPosition()))
    {
        pickedSound = rows[(size_t)pressedRow];
    }

    pressedRow = -1;
    dragging = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}
