/*
 * Runs the card of one instrument, held as a ValueTree the card listens to. The constructor wires
 * the controls once; setInstrument then points the card at a tree and refreshes it. User actions
 * go from the controls to the write and toggle methods, while changes reported by the tree come
 * back through an asynchronous update that ends in refresh. The owner joins in through callbacks
 * such as onBrowse and onOpenPage, which may be left empty. The nested buttons draw themselves
 * from their state at paint time.
 */
#include "plugin/editor/instrument_card/InstrumentCard.h"

#include "plugin/model/IDs.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/LiftLightness.h"
#include "ui_toolkit/look/RoundedPart.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/panels/Panel.h"

namespace
{
/** The string no type word equals, so that the next refresh counts the library again. */
juce::String cardNoType() { return juce::String::charToString ((juce::juce_wchar)1); }

// The role travels as a named component property, so it can be set on components of different
// types.
void setCardRole (juce::Component& component, int role) { component.getProperties().set ("klomui.role", role); }

// The tip is what hovering shows; the title is the name that accessibility clients read, needed
// because the button shows an icon and no text.
void setUpCardIcon (klomui::IconButton& button, const char* icon, int role, const juce::String& tip,
                    const juce::String& title)
{
    button.iconName = icon;
    button.iconSize = 16.0f;
    setCardRole (button, role);
    button.setTooltip (tip);
    button.setTitle (title);
}
} // namespace

InstrumentCard::InstrumentCard (PluginProcessor& processorToUse)
    : processor (processorToUse)
    , kitRow (processorToUse)
    , lastType (cardNoType())
{
    setUpControls();
    // The painter captures this card, and so do the control callbacks, so the card must stay at
    // one address while they can run.
    painter = [this] (juce::Graphics& g, juce::Rectangle<int> bounds) { paintBackground (g, bounds); };
}

InstrumentCard::~InstrumentCard()
{
    // First of all, so that no notification reaches a card half taken apart.
    instrument.removeListener (this);
    // This comes after the listener is removed: in the other order, a tree change in between could
    // post a new update.
    cancelPendingUpdate();
}

void InstrumentCard::setUpControls()
{
    // Pitch is set up with -48 to 48 and volume with -60 to 12; the pan knob is not configured
    // here and keeps the set-up it has.
    pitchKnob.configure ({}, {}, -48.0f, 48.0f, 0.0f, 0.0);
    volumeKnob.configure ({}, {}, -60.0f, 12.0f, 0.0f, 0.0);

    // A new transaction at the end of a gesture keeps later undoable edits out of the undo step
    // that holds this one.
    for (auto* knob : {&pitchKnob, &volumeKnob, &panKnob})
        knob->onChangeEnd = [this] { processor.undoManager.beginNewTransaction(); };

    pitchKnob.onValueChange = [this] (float v) { writeKnob (klom::IDs::transpose, v); };
    volumeKnob.onValueChange = [this] (float v) { writeKnob (klom::IDs::volume, v); };
    panKnob.onValueChange = [this] (float v) { writeKnob (klom::IDs::pan, v); };

    muteButton.setButtonText ("M");
    muteButton.setTooltip ("Mute this instrument");
    // A click does not flip the button's own toggle state, so toggleMute is in charge of the
    // change and the button cannot run ahead of the model. Solo works the same way.
    muteButton.setClickingTogglesState (false);
    muteButton.onClick = [this] { toggleMute(); };

    soloButton.setButtonText ("S");
    soloButton.setTooltip ("Solo this instrument");
    soloButton.setClickingTogglesState (false);
    soloButton.onClick = [this] { toggleSolo(); };

    setCardRole (eyeButton, 3);
    eyeButton.setTooltip ("Show / hide this instrument on the surface");
    // The button asks for the flag when it paints and holds no copy, so a change of hidden shows
    // at its next repaint.
    eyeButton.isHidden = [this] { return hidden; };
    eyeButton.onClick = [this] { toggleHidden(); };

    setUpCardIcon (previousButton, "chevL", 4, "The previous instrument of its type, in its place",
                   "Previous instrument of its type");
    // The callback is tested at the time of the click, so the owner may assign onBrowse after the
    // card is built. It receives -1 here and 1 from the next button.
    previousButton.onClick = [this]
    {
        if (onBrowse)
            onBrowse (-1);
    };

    setUpCardIcon (nextButton, "chevR", 4, "The next instrument of its type, in its place",
                   "Next instrument of its type");
    nextButton.onClick = [this]
    {
        if (onBrowse)
            onBrowse (1);
    };

    setUpCardIcon (rollButton, "dice", 4,
                   "Roll this one: another instrument of its type, in its place -- or only its sounds (the dropdown "
                   "beside INSTRUMENTS' dice decides)",
                   "Roll this instrument");
    rollButton.drawsDie = true;
    rollButton.onClick = [this] { roll(); };

    menuButton.iconName = "dots";
    menuButton.iconSize = 16.0f;

    outputBar.onSelect = [this] (int index) { writeOutputBus (index); };
    quantizeCombo.onChange = [this] { writeQuantize (quantizeCombo.getSelectedId()); };
}

//==============================================================================
void InstrumentCard::setInstrument (const juce::ValueTree& soundSource)
{
    // Listeners belong to the ValueTree object, and assigning to one that has listeners calls
    // their valueTreeRedirected. Taking the card off first makes the switch silent, and adding it
    // back registers it with the new tree.
    instrument.removeListener (this);
    instrument = soundSource;
    instrument.addListener (this);
    forgetTypeCount();

    // isPageHeader must be set before this call, or the kit row is not given the instrument here.
    if (isPageHeader)
        kitRow.setInstrument (instrument);

    refresh();
}

// Must run before a refresh to have an effect on it, as in setInstrument.
void InstrumentCard::forgetTypeCount() { lastType = cardNoType(); }

juce::String InstrumentCard::displayName() const
{
    const auto name = instrument.getProperty (klom::IDs::name).toString();
    // An unnamed instrument shows its id; an invalid tree has neither and gives an empty string.
    return name.isNotEmpty() ? name : instrument.getProperty (klom::IDs::id).toString();
}

//==============================================================================
void InstrumentCard::paintBackground (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    const auto colour = liftLightness (juce::Colour (klom::instrumentColour (instrument)));
    const auto area = bounds.toFloat();

    klomui::fillPanel (g, bounds, !flatTop, true);
    drawRoundedPart (g, area, colour, !flatTop, true);

    juce::Path clip;
    // The clip follows the card's outline, with 10-px corners that are square at the top when
    // flatTop is set. Without it the 3-px colour stripe would stick out past the rounded corners
    // on the left. The saved state lifts the clip again when the method returns.
    clip.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), 10.0f, 10.0f, !flatTop,
                              !flatTop, true, true);
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (clip);
    g.setColour (colour);
    g.fillRect (juce::Rectangle<float> (area.getX(), area.getY(), 3.0f, area.getHeight()));
}

void InstrumentCard::mouseMove (const juce::MouseEvent&) { setMouseCursor (juce::MouseCursor::NormalCursor); }

void InstrumentCard::mouseDown (const juce::MouseEvent&)
{
    // A card that is not a full header opens the page and does not call onSelect, even when
    // onOpenPage is empty.
    if (!fullHeader)
    {
        if (onOpenPage)
            onOpenPage();
    }
    else if (onSelect)
    {
        onSelect();
    }
}

juce::String InstrumentCard::getTooltip()
{
    // An empty string means no tooltip, so the hint appears just over the colour chip and while a
    // sound lacks its sample.
    if (!hasSilentSound || !colourChip.isShowing())
        return {};

    const auto mouse = getMouseXYRelative();

    // The chip's bounds are relative to its parent, which need not be the card, so they are
    // converted to the card's coordinates, the ones the mouse position uses.
    if (!getLocalArea (colourChip.getParentComponent(), colourChip.getBounds()).contains (mouse))
        return {};

    return "A sound of this instrument has no sample: the dice found none to give it, or its file is gone. Its pads "
           "are darkened. Drop a sample on it to fill it.";
}

//==============================================================================
void InstrumentCard::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // The inspector refreshes the card for changes of the sound source itself.
    if (tree != instrument)
        triggerAsyncUpdate();
}

// Children are not filtered as properties are: a child added directly to the instrument also asks
// for a refresh. A ValueTree reports changes anywhere below it, so deeper nodes count too.
void InstrumentCard::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) { triggerAsyncUpdate(); }

void InstrumentCard::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) { triggerAsyncUpdate(); }

// Requests made before the message loop gets here merge into one, so a burst of tree edits costs a
// single refresh, run after the edits' own callbacks have returned.
void InstrumentCard::handleAsyncUpdate() { refresh(); }

//==============================================================================
void InstrumentCard::EyeButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    using klomui::tone;
    // Without a callback the instrument counts as shown.
    const bool h = isHidden ? isHidden() : false;
    const auto w = (float)getWidth();
    const auto hgt = (float)getHeight();

    // Shown is a solid tone 6 with the eye in tone 0; hidden is a faint wash, about 6% or 10%
    // under the mouse, with the eye in tone 6. The cast selects the overload that takes alpha as 0
    // to 255 and not as a fraction.
    g.setColour (h ? tone (6).withAlpha ((juce::uint8) (highlighted || down ? 0x1A : 0x0F)) : tone (6));
    g.fillRoundedRectangle (0.0f, 0.0f, w, hgt, 6.0f);

    const auto cx = w / 2.0f;
    const auto cy = hgt / 2.0f;
    g.setColour (h ? tone (6) : tone (0));
    g.drawEllipse (cx - 8.0f, cy - 5.0f, 16.0f, 10.0f, 1.2f);
    g.fillEllipse (cx - 1.8f, cy - 1.8f, 3.6f, 3.6f);
}

void InstrumentCard::ComboButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    using klomui::tone;
    const auto w = getWidth();
    const auto hgt = getHeight();
    // The arrow strip takes 22 px, or the whole button if that is narrower.
    const auto strip = juce::jmin (w, 22);

    g.setColour (highlighted || down ? tone (2) : tone (0));
    g.fillRoundedRectangle (0.0f, 0.0f, (float)w, (float)hgt, 6.0f);

    g.setColour (highlighted ? tone (6) : tone (7));
    g.setFont (klomui::font (3, false).withExtraKerningFactor (0.08f));
    // At a width of 100 the text runs from 8 to 78, where the strip begins. At 20 the sum would be
    // -8, so the clamp leaves no room for text and just the arrow shows.
    g.drawText (getButtonText(), juce::Rectangle<int> (8, 0, juce::jmax (0, w - strip - 8), hgt),
                juce::Justification::centredLeft, true);

    g.setColour (tone (8));
    const auto stripArea = juce::Rectangle<float> ((float)(w - strip), 0.0f, (float)strip, (float)hgt);
    drawIcon (g, "chevD", stripArea.withSizeKeepingCentre (12.0f, 12.0f));
}
