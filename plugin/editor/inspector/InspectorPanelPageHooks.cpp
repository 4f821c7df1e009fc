// The main page's remaining hooks: the picture a sample drag shows over a
// block of the tree, what the instrument page calls back, and the hidden
// sound-pool section (its tab's pick and layout, "+ ADD SOUND", its caption).

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/editor/drag/DragDescriptions.h"
#include "plugin/model/library/PeakCache.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

namespace
{
constexpr int dragCardWidth = 81;
constexpr int dragCardHeight = 41;
constexpr int soundPoolCapacity = 128;
} // namespace

//==============================================================================
juce::Image InspectorPanel::sampleDragPicture (const juce::File& file, juce::Colour colour, bool replace)
{
    juce::Image card (juce::Image::ARGB, dragCardWidth, dragCardHeight, true);

    {
        juce::Graphics g (card);
        const auto w = (float)dragCardWidth, h = (float)dragCardHeight;
        g.setColour (klomui::tone (0));
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
        g.setColour (colour);
        g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 5.5f, 1.0f);

        // Peaks not computed yet draw nothing: the next block under the drag draws them.
        klom::PeakCache::instance()->drawWaveform (g, {4, 6, dragCardWidth - 8, dragCardHeight - 12}, file,
                                                   colour.withAlpha ((juce::uint8)0x80), nullptr);
    }

    auto picture = BlockRows::makeBadgeImage (card, replace ? 2 : 1, colour);
    picture.multiplyAllAlphas (0.7f);
    return picture;
}

void InspectorPanel::showDragOverBlock (const juce::var& description, std::optional<juce::Colour> colour, bool onTile)
{
    const auto paths = klom::drag::sampleFilePaths (description);
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

    if (container == nullptr || paths.isEmpty() || !container->isDragAndDropActive())
        return;

    // Leaving the blocks keeps the picture the drag has now.
    if (!colour.has_value())
        return;

    container->setCurrentDragImage (juce::ScaledImage (sampleDragPicture (paths.getFirst(), *colour, onTile), 1.0));
}

//==============================================================================
InspectorPanel::PageHooks InspectorPanel::instrumentPageHooks()
{
    PageHooks hooks;
    hooks.addPad = [this] { processor.addPad (contextId); };
    hooks.paintRow = [this] (juce::Graphics& g, juce::Rectangle<int> area, int padId)
    { paintInstrumentThumbnail (g, area, contextId, padId); };
    hooks.audition = [this] (int gesture, bool on) { auditionPageGesture (gesture, on); };
    hooks.request = [this]
    {
        if (onBeginPlayfieldMode)
            onBeginPlayfieldMode();
    };
    hooks.padPicked = [this] (int padId) { pickPagePad (padId); };
    hooks.notesPlayed = [this] (const std::vector<int>& notes) { markPlayedNotes (notes); };
    return hooks;
}

void InspectorPanel::pickPagePad (int widgetId)
{
    treeFocusLevel = 2;

    if (widgetId >= 0 && contextId.isNotEmpty())
        selectPadOnOverlay (contextId, widgetId);
}

void InspectorPanel::auditionPageGesture (int, bool on)
{
    // The touch goes to the selected pad: its widget decides whether the press
    // is a touch or an edge entry, so the gesture number itself is not needed.
    if (contextKind == Pad && contextPad >= 0)
        auditionGesture (contextPad, on);
}

//==============================================================================
void InspectorPanel::pickPoolSound (int note)
{
    openSoundNote = note;
    soundsTab.showNote (note);

    if (contextKind != Pad)
        refreshContext();
    else if (contextId.isNotEmpty())
        selectInstrumentOnOverlay (contextId);
}

void InspectorPanel::layOutPoolSounds()
{
    const bool bodyShown = (contextKind == Instrument || contextKind == Pad) && isPageOpen();

    if (bodyShown && !showsSoundView() && !showsPadView())
        layOutInstrumentBody();
}

void InspectorPanel::paintSoundPoolCaption (juce::Graphics& g, juce::Rectangle<int> area, int count)
{
    g.setColour (klomui::tone (7));
    g.setFont (klomui::font (3, true));
    g.drawText ("SOUND POOL", area, juce::Justification::centredLeft, true);

    if (count < 0)
        return;

    g.setColour (klomui::tone (count < soundPoolCapacity ? 8 : 10));
    g.setFont (klomui::font (3, false));
    g.drawText (juce::String (count) + " / " + juce::String (soundPoolCapacity), area,
                juce::Justification::centredRight, true);
}

void InspectorPanel::setUpCaption (klomui::Frame& frame, const char* text)
{
    frame.setInterceptsMouseClicks (false, false);
    frame.painter = [text] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (klomui::tone (7));
        g.setFont (klomui::font (3, true));
        g.drawText (text, area, juce::Justification::centredLeft, true);
    };
}

void InspectorPanel::wireRemainingHooks()
{
    blockRows.onDragOverBlock = [this] (const juce::var& description, std::optional<juce::Colour> colour, bool onTile)
    { showDragOverBlock (description, colour, onTile); };

    soundPoolTab.onEditSound = [this] (int note) { pickPoolSound (note); };
    soundPoolTab.onChanged = [this] { layOutPoolSounds(); };
    addSoundButton.onClick = [this] { soundPoolTab.addEmptySoundToKit(); };
    soundCountCaption.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    { paintSoundPoolCaption (g, area, shownSoundCount); };

    // The page's own hooks: its pad swatches show the instrument with that pad
    // lit, notes it sounds glow in the tree as played ones do, and its presses
    // add, pick and sound pads or ask for the playfield.
    const auto hooks = instrumentPageHooks();
    instrumentPage.paintPadSwatch = hooks.paintRow;
    instrumentPage.onFlashNotes = hooks.notesPlayed;
    instrumentPage.onAddPad = hooks.addPad;
    instrumentPage.onAudition = hooks.audition;
    instrumentPage.onRequestPlayfield = hooks.request;
    instrumentPage.onPadPicked = hooks.padPicked;
}
