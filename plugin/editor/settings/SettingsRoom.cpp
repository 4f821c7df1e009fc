#include "plugin/editor/settings/SettingsRoom.h"

#include "plugin/editor/settings/LogoPlacement.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/view/gl/TubeLogoMesh.h"

// Drawn for this room: each letter one or two strokes, about 216 units tall
// inside the 232-unit band, left to right K, L, O, M.
const std::array<const char*, 4> SettingsRoom::letterPaths{
    "M 20 8 L 20 224 M 112 8 L 26 122 L 116 224",
    "M 152 8 L 152 224 L 236 224",
    "M 318 8 C 350 8 376 56.4 376 116 C 376 175.6 350 224 318 224 C 286 224 260 175.6 260 116 "
    "C 260 56.4 286 8 318 8",
    "M 416 224 L 416 8 L 476 150 L 536 8 L 536 224",
};

SettingsRoom::SettingsRoom (PluginProcessor& processorToUse)
    : preview (processorToUse)
    , processor (processorToUse)
{
    setVisible (false);
    setWantsKeyboardFocus (true);
    addAndMakeVisible (preview);
    addAndMakeVisible (backButton);
    backButton.onClick = [this] { setOpen (false); };

    for (auto& frame : previewFrames)
        addAndMakeVisible (frame);

    const auto word = vq_touchfield::tubelogo::buildTubeWord ({letterPaths.begin(), letterPaths.end()});
    wordCentre = word.centre;
    wordWidth = word.width;
    wordHeight = word.height;
    logoStage.logo.setMesh (word.mesh, word.centre, word.width, word.height);
    logoStage.logo.setParams (vq_touchfield::TubeLogo::Params{});
    preview.setGLStage (&logoStage);
    preview.addMouseListener (&hoverWatch, true);
}

SettingsRoom::~SettingsRoom() { preview.removeMouseListener (&hoverWatch); }

void SettingsRoom::setOpen (bool open)
{
    setVisible (open);

    if (onOpenedOrClosed)
        onOpenedOrClosed();
}

void SettingsRoom::refreshUpdates (int mode)
{
    lastUpdatesMode = mode;
    ++updatesRefreshes;
    shownSection = mode != 0 ? mode : (shownSection != 0 ? shownSection : 1);
    shownTab = 0;
    toFront (false);
    setOpen (true);
    grabKeyboardFocus();
}

void SettingsRoom::relabelTourButtons() { ++tourButtonRelabels; }

void SettingsRoom::refreshTourButtons()
{
    ++tourButtonRefreshes;
    relabelTourButtons();
    shownChapter = 0;

    if (chapterDone)
        for (int chapter = 0; chapter < 5; ++chapter)
            if (!chapterDone (chapter, false))
            {
                shownChapter = chapter;
                break;
            }

    shownTab = 1;
    toFront (false);
    setOpen (true);
    grabKeyboardFocus();
}

//==============================================================================
void SettingsRoom::resized()
{
    // The preview takes the right part of the room, as the full room's logo
    // stage will.
    const auto left = juce::roundToInt ((float)getWidth() * 0.34f);
    preview.setBounds (left, 0, juce::jmax (0, getWidth() - left), getHeight());
    layoutLogo();

    // Top left, in the part the preview leaves free, as the preset room's.
    constexpr int inset = 18, buttonWidth = 96, buttonHeight = 28;
    backButton.setBounds (inset, inset, juce::jmin (buttonWidth, juce::jmax (0, left - 2 * inset)), buttonHeight);
}

void SettingsRoom::parentHierarchyChanged() { parentSizeChanged(); }

void SettingsRoom::parentSizeChanged()
{
    // The room covers the whole layer it lies on.
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

void SettingsRoom::visibilityChanged() { layoutLogo(); }

juce::Rectangle<float> SettingsRoom::logoArea() const { return preview.getLocalBounds().toFloat(); }

void SettingsRoom::layoutLogo()
{
    const auto placement = klom::settings::placeLogo (logoArea(), wordWidth, wordHeight, isVisible());
    logoStage.logo.setPlacement (placement.centre, placement.scale);
}

void SettingsRoom::HoverWatch::update (const juce::MouseEvent& e, bool inside)
{
    const auto position = e.getEventRelativeTo (&room.preview).position;
    const auto hovering = inside && room.preview.getLocalBounds().toFloat().contains (position);
    room.logoStage.logo.setMouse (hovering ? position : juce::Point<float>(), hovering);
}

void SettingsRoom::refreshSessionText()
{
    cachedSessionRooms = processor.sessionRoomsWatcher.getLastValueSeen();
    ++sessionTextRefreshes;
}
