/*
 * Shows the current kit of an instrument and lets the user name, step through, tag and save kits,
 * either as two lines or as one compact grid line. The instrument's ValueTree is the source:
 * changes to it schedule an asynchronous refresh, and refreshKitLabel derives the drift mark,
 * tags, name text and button states from it. The mode decides what the text in the name field
 * means, so Return saves a kit, adds a tag or renames, and a refresh only rewrites the text in kit
 * mode. The constructor builds the two-line form; applyGridLayout then rearranges the same
 * components.
 */
#include "plugin/editor/instrument_card/KitRow.h"

#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/KitPresets.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/controls/PopupClick.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

#include <cmath>

namespace
{
namespace KitIds = klom::IDs;
namespace lid = klomui::detail::id;

// A proportion of the font height, so the spacing grows with the font size.
constexpr float kitKerning = 0.08f;

// Layout settings are stored as properties on the component. Flush is set to true on each call, so
// a frame that wants it off has to reset it afterwards, as nameBand does in the two-line form.
void setFrame (juce::Component& frame, bool isRow, int gapSlot, int along, int across)
{
    klomui::align (klomui::column (frame), along, across);
    frame.getProperties().set (lid::isRow, isRow);
    frame.getProperties().set (lid::flush, true);
    frame.getProperties().set (lid::gapSlot, gapSlot);
}

void setRole (juce::Component& component, int role) { component.getProperties().set (lid::role, role); }

void placeKitPart (juce::Component& frame, juce::Component& child, klomui::Size width, klomui::Size height)
{
    klomui::place (frame, child).width (width).height (height);
}

klomui::Size px (int pixels) { return klomui::Size::fixed (pixels); }

juce::Font kitFont (int size, bool bold = false, bool kerned = false)
{
    auto font = klomui::font (size, bold);
    return kerned ? font.withExtraKerningFactor (kitKerning) : font;
}

void setUpIconButton (klomui::IconButton& button, const juce::String& icon, int role, const juce::String& title,
                      const juce::String& tooltip)
{
    button.iconName = icon;
    setRole (button, role);
    button.setTitle (title);
    button.setTooltip (tooltip);
}
} // namespace

//==============================================================================
void KitRow::TagSelector::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (!wraps)
    {
        juce::TextButton::paintButton (g, highlighted, down);
        return;
    }

    // The look and feel still draws the background, so only the text differs from a normal button.
    // The insets of 10 pixels at each side and 4 above and below must match the 20 and 8 that
    // fitTagArea uses when it measures.
    getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, down);
    tagText (getButtonText(), klomui::tone (6))
        .draw (g, juce::Rectangle<float> (10.0f, 4.0f, (float)juce::jmax (0, getWidth() - 20),
                                          (float)juce::jmax (0, getHeight() - 8)));
}

void KitRow::BandClick::mouseUp (const juce::MouseEvent& event)
{
    // A drag that ends on the band doesn't count as a click, nor does one that klomui takes for a
    // popup's.
    if (owner.bandClicks && !klomui::isPopupClick (event) && !event.mouseWasDraggedSinceMouseDown() &&
        owner.onBandClick)
        owner.onBandClick();
}

//==============================================================================
KitRow::KitRow (PluginProcessor& p)
    : processor (p)
{
    setUpIconButton (previousKitButton, "chevL", 4, "Previous kit",
                     "Previous kit: each sound takes its sample, keeping its settings");
    setUpIconButton (nextKitButton, "chevR", 4, "Next kit",
                     "Next kit: each sound takes its sample, keeping its settings");
    setUpIconButton (randomKitButton, "dice", 4, "Random kit", "A kit of this instrument, by chance");
    randomKitButton.drawsDie = true;
    setUpIconButton (addTagButton, "plus", 4, "Add a tag", "Find a tag, or make a new one, for this kit");
    setUpIconButton (menuButton, "dots", 4, "Kit menu", "Its kits: switch, rename, tags, delete");
    setRole (saveButton, 3);
    setRole (tagSelector, 1);
    saveButton.setTooltip ("Save what the sounds play as this kit: a new name adds a kit (and asks for its tag), an "
                           "existing one updates it");
    tagSelector.setTooltip ("This kit's tags -- click to add or remove them");
    nameField.setTooltip ("The kit to save: a new name adds a kit, an existing one updates it");

    // The name band paints its background and the naming hint behind the field, so an opaque field
    // would cover them.
    for (auto id : {juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                    juce::TextEditor::focusedOutlineColourId})
        nameField.setColour (id, juce::Colours::transparentBlack);

    nameField.setColour (juce::TextEditor::textColourId, klomui::tone (6));
    nameField.setMultiLine (false);
    nameField.addListener (this);
    // The drift star and the hover underline follow the end of the text, so the band must be
    // redrawn as the user types.
    nameField.onTextChange = [this] { nameBand.repaint(); };

    for (auto* silent : {&caption, &tagsCaption})
    {
        silent->setInterceptsMouseClicks (false, false);
        // Both captions report the width of "TAGS:", so what follows them starts at the same x on
        // both lines. A negative height in the hint falls back to 26.
        silent->measurer = [] (klomui::SizeHint hint)
        { return juce::Point<int> (tagsCaptionWidth(), hint.height >= 0 ? hint.height : 26); };
    }

    tagsCaption.painter = [] (juce::Graphics& g, juce::Rectangle<int> bounds)
    {
        g.setColour (klomui::tone (7));
        g.setFont (kitFont (3));
        g.drawText ("TAGS:", bounds, juce::Justification::centredLeft, false);
    };
    caption.painter = [this] (juce::Graphics& g, juce::Rectangle<int> bounds)
    {
        if (gridForm)
        {
            g.setColour (klomui::tone (8));
            g.setFont (kitFont (3, false, true));
            g.drawText ("KIT", bounds, juce::Justification::centred, false);
            return;
        }

        g.setColour (klomui::tone (mode == taken ? 10 : 7));
        g.setFont (kitFont (3));
        g.drawText (captionOf (mode), bounds, juce::Justification::centredLeft, false);
    };
    nameBand.painter = [this] (juce::Graphics& g, juce::Rectangle<int> bounds) { paintNameBand (g, bounds); };
    positionBand.painter = [this] (juce::Graphics& g, juce::Rectangle<int> bounds) { paintPositionBand (g, bounds); };
    // Needed because paintPositionBand picks its colour by whether the mouse is over it.
    positionBand.setRepaintsOnMouseActivity (true);
    positionBand.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    positionBand.onClick = [this] { showMenu(); };

    previousKitButton.onClick = [this] { stepKit (-1); };
    nextKitButton.onClick = [this] { stepKit (1); };
    randomKitButton.onClick = [this] { rollKit(); };
    addTagButton.onClick = [this] { showTagPanel (addTagButton); };
    tagSelector.onClick = [this] { showTagPanel (tagSelector); };
    saveButton.onClick = [this] { saveTypedKit(); };
    menuButton.onClick = [this] { showMenu(); };

    nameBand.addMouseListener (&bandClick, false);
    // Added without being made visible: in the two-line form the position band opens the same
    // menu.
    addChildComponent (menuButton);
    applyUx2Layout();
}

KitRow::~KitRow()
{
    // The pending refresh is dropped and the registrations are undone before the members go, so no
    // callback reaches a half-destroyed row.
    cancelPendingUpdate();
    instrument.removeListener (this);
    nameField.removeListener (this);
    nameBand.removeMouseListener (&bandClick);
}

void KitRow::applyUx2Layout()
{
    setFrame (*this, false, 2, 0, 0);
    // The row itself lets clicks through to what lies behind it, while its children still receive
    // theirs.
    setInterceptsMouseClicks (false, true);
    setFrame (kitLine, true, 2, 0, 1);
    setFrame (tagLine, true, 2, 0, 0);
    kitLine.setInterceptsMouseClicks (false, true);
    tagLine.setInterceptsMouseClicks (false, true);
    placeKitPart (*this, kitLine, klomui::Size::fill(), px (26));
    placeKitPart (*this, tagLine, klomui::Size::fill(), klomui::Size::natural());

    placeKitPart (kitLine, caption, klomui::Size::natural(), px (26));
    placeKitPart (kitLine, nameBand, klomui::Size::fill(), px (26));
    nameBand.getProperties().set (lid::minWidth, 60);
    placeKitPart (kitLine, previousKitButton, px (26), px (26));
    placeKitPart (kitLine, positionBand, px (40), px (26));
    placeKitPart (kitLine, nextKitButton, px (26), px (26));
    placeKitPart (kitLine, randomKitButton, px (26), px (26));
    placeKitPart (kitLine, saveButton, px (26), px (26));

    setFrame (nameBand, true, 1, 0, 1);
    // Undoes the flush that setFrame has just set.
    nameBand.getProperties().set (lid::flush, false);
    nameBand.setInterceptsMouseClicks (false, true);
    placeKitPart (nameBand, nameField, klomui::Size::fill(), px (22));

    placeKitPart (tagLine, tagsCaption, klomui::Size::natural(), px (26));
    placeKitPart (tagLine, tagSelector, klomui::Size::fill(), px (26));
    placeKitPart (tagLine, addTagButton, px (26), px (26));
    tagSelector.wraps = true;

    setPlaceholder (placeholderOf (mode));
    refreshKitLabel (true);
}

void KitRow::applyGridLayout()
{
    // Set before the closing refreshKitLabel, which reads it to decide when saving is enabled and
    // whether the position band may be hidden.
    gridForm = true;
    tagLine.setVisible (false);

    setFrame (nameBand, true, 0, 0, 1);
    placeKitPart (nameBand, previousKitButton, px (20), px (28));
    placeKitPart (nameBand, nameField, klomui::Size::fill(), px (24));
    placeKitPart (nameBand, nextKitButton, px (20), px (28));
    nameField.setJustification (juce::Justification::centred);

    // The position is plain text in this form, so it loses its click, its hand cursor and its
    // share of mouse events; menuButton opens the menu instead.
    positionBand.onClick = nullptr;
    positionBand.setMouseCursor (juce::MouseCursor::NormalCursor);
    positionBand.setInterceptsMouseClicks (false, false);

    setRole (saveButton, 4);

    setFrame (kitLine, true, 1, 0, 1);
    placeKitPart (kitLine, caption, px (28), px (28));
    placeKitPart (kitLine, nameBand, klomui::Size::fill(), px (28));
    placeKitPart (kitLine, positionBand, px (positionWidth), px (28));
    placeKitPart (kitLine, randomKitButton, px (28), px (28));
    placeKitPart (kitLine, saveButton, px (28), px (28));
    placeKitPart (kitLine, menuButton, px (28), px (28));
    placeKitPart (*this, kitLine, klomui::Size::fill(), px (28));
    refreshKitLabel (true);
}

void KitRow::resized()
{
    klomui::layout (*this);
    // Runs on each resize because the width left for the tags depends on the row's width; it lays
    // out a second time only if the tag area changed.
    fitTagArea();
}

//==============================================================================
void KitRow::setInstrument (const juce::ValueTree& soundSource)
{
    // Two ValueTrees are equal when they refer to the same node, so setting the same instrument
    // again keeps a rename or typed name in progress.
    if (soundSource == instrument)
        return;

    // Listeners belong to this ValueTree variable, so the row is taken off before the assignment
    // and put back on the new tree. Going back to kit mode drops an unfinished rename or tag entry
    // meant for the old instrument.
    instrument.removeListener (this);
    instrument = soundSource;
    instrument.addListener (this);
    mode = kit;
    setPlaceholder (placeholderOf (kit));
    refreshKitLabel (true);
}

// A negative index means no current kit and gives an invalid tree, so callers test isValid()
// before they read from it.
juce::ValueTree KitRow::currentKitPreset() const
{
    const auto index = klom::kits::currentKitIndex (instrument);
    return index >= 0 ? klom::kits::kitPresets (instrument)[index] : juce::ValueTree();
}

juce::StringArray KitRow::displayedTags() const
{
    const auto current = currentKitPreset();
    // While no kit is current there is no preset to hold tags, so the ones in pendingTags are
    // shown.
    return current.isValid() ? tagsOf (current) : pendingTags;
}

juce::StringArray KitRow::tagsOf (const juce::ValueTree& kitPreset)
{
    juce::StringArray tags;

    // Pieces are upper-cased and trimmed, and blank ones dropped: "bass, ,Dark " becomes BASS and
    // DARK. Duplicates are kept.
    for (const auto& piece : juce::StringArray::fromTokens (kitPreset[KitIds::tag].toString().toUpperCase(), ",", {}))
        if (auto trimmed = piece.trim(); trimmed.isNotEmpty())
            tags.add (std::move (trimmed));

    return tags;
}

juce::String KitRow::defaultKitName (const juce::ValueTree& soundSource)
{
    const juce::String base ("default kit");

    if (!klom::kits::findKitPreset (soundSource, base).isValid())
        return base;

    // Takes the first free number from 2 up: with "default kit" and "default kit 2" present the
    // result is "default kit 3". It ends because the presets are finite.
    for (int n = 2;; ++n)
        if (const auto name = base + " " + juce::String (n); !klom::kits::findKitPreset (soundSource, name).isValid())
            return name;
}

// Compares the sounds with the current preset in both directions: first each sample the preset
// lists, then sounds it doesn't list. Without a current kit the answer is false, so
// refreshKitLabel judges that case by other means.
bool KitRow::kitDrifted (const juce::ValueTree& soundSource)
{
    namespace S = klom::SoundIDs;
    const auto index = klom::kits::currentKitIndex (soundSource);

    if (index < 0)
        return false;

    const auto preset = klom::kits::kitPresets (soundSource)[index];
    const auto kitNode = soundSource.getChildWithName (S::KIT);
    juce::Array<juce::var> named;

    for (const auto& sample : preset)
    {
        if (!sample.hasType (KitIds::KIT_SAMPLE))
            continue;

        named.add (sample[S::soundId]);
        // Matching goes by soundId, so a different order of sounds is no drift. A sound the preset
        // names but the kit no longer has is.
        const auto sound = kitNode.getChildWithProperty (S::soundId, sample[S::soundId]);

        if (!sound.isValid())
            return true;

        // Both sides through the same text conversion: a gain stored as 0 and one read back as "0" agree.
        for (const auto& key :
             {S::samplePath, S::name, S::sampleGainDb, S::samplePitch, S::sampleStart, S::sampleLengthRatio})
            if (sound[key].toString() != sample[key].toString())
                return true;
    }

    // Catches a sample put on a sound the preset doesn't know. Sounds with no sample path are
    // ignored, so an empty one never marks the kit as changed.
    for (const auto& sound : kitNode)
        if (sound.hasType (S::SOUND) && sound[S::samplePath].toString().isNotEmpty() &&
            !named.contains (sound[S::soundId]))
            return true;

    return false;
}

juce::String KitRow::positionText() const
{
    const auto count = klom::kits::kitPresets (instrument).size();

    if (count == 0)
        return "-";

    const auto index = klom::kits::currentKitIndex (instrument);
    // The index counts from 0 and the display from 1: index 2 of 5 kits reads "3/5", and with no
    // current kit it reads "./5".
    return (index < 0 ? juce::String (".") : juce::String (index + 1)) + "/" + juce::String (count);
}

int KitRow::tagsCaptionWidth()
{
    // Measured once and then reused, so the captions and fitTagArea work with the same number.
    static const int width = (int)std::ceil (kitFont (3).getStringWidthFloat ("TAGS:")) + 2;
    return width;
}

// Used for both measuring and painting, so the lines wrap in the same places and the height from
// fitTagArea fits the drawn text.
juce::AttributedString KitRow::tagText (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString attributed;
    attributed.append (text, kitFont (2), colour);
    attributed.setJustification (juce::Justification::centredLeft);
    attributed.setWordWrap (juce::AttributedString::byWord);
    return attributed;
}

void KitRow::fitTagArea()
{
    const auto rowWidth = getWidth();

    // Before the first layout there is no width to fit into.
    if (rowWidth <= 0)
        return;

    const auto avail = juce::jmax (rowWidth - tagsCaptionWidth() - 42, 60);
    const auto textWidth = (int)std::ceil (kitFont (2).getStringWidthFloat (tagSelector.getButtonText()));
    // With a row of 300 and a caption of 40, avail is 218: text of 30 gives 60, text of 100 gives
    // 122, and text of 400 is held at 218 and wraps. At 38 the sum is exactly 60, so the width
    // doesn't jump at the threshold.
    const auto width = textWidth < 38 ? 60 : juce::jmin (avail, textWidth + 22);

    juce::TextLayout text;
    text.createLayout (tagText (tagSelector.getButtonText(), klomui::tone (6)), (float)(juce::jmax (width, 21) - 20));
    // The 8 is the inset above and below. Text 14 high is raised to 18 and gives 26, the height of
    // the caption beside it; text 28 high gives 36.
    const auto height = juce::jmax ((int)std::ceil (text.getHeight()), 18) + 8;

    // Ends the recursion: the layout and onLayoutChanged below can lead back here through
    // resized(). The new values are therefore stored before either is called.
    if (height == tagAreaHeight && width == tagSelectorWidth)
        return;

    tagAreaHeight = height;
    tagSelectorWidth = width;
    placeKitPart (tagLine, tagsCaption, klomui::Size::natural(), px (26));
    placeKitPart (tagLine, tagSelector, px (width), px (height));
    placeKitPart (tagLine, addTagButton, px (26), px (26));
    addTagButton.setVisible (hasTags);
    klomui::layout (*this);

    if (onLayoutChanged)
        onLayoutChanged();
}

//==============================================================================
void KitRow::refreshKitLabel (bool force)
{
    const auto kits = klom::kits::kitPresets (instrument);
    // Stepping and rolling need a second kit to go to.
    const bool multi = kits.size() > 1;

    for (auto* button : {&previousKitButton, &nextKitButton, &randomKitButton})
        button->setEnabled (multi);

    // The grid form keeps the band, since it also has to show "NO KIT".
    if (!gridForm)
        positionBand.setVisible (multi);

    const auto current = currentKitPreset();
    // With no current preset there is nothing to compare against, so the processor's own drift
    // check counts, as does a kit label left on the instrument.
    const bool nowDrifted = current.isValid() ? kitDrifted (instrument)
                                              : processor.hasInstrumentDrifted (instrument[KitIds::id].toString()) ||
                                                    instrument[KitIds::kitLabel].toString().isNotEmpty();

    if (nowDrifted != drifted)
    {
        drifted = nowDrifted;
        nameBand.repaint();
    }

    const auto tags = displayedTags();
    // Tags BASS and DARK read "BASS / DARK". The button text has to be set before fitTagArea,
    // which measures it.
    const auto text = tags.isEmpty() ? juce::String ("NONE") : tags.joinIntoString (" / ").toUpperCase();

    if (text != tagSelector.getButtonText())
    {
        tagSelector.setButtonText (text);
        tagSelector.repaint();
    }

    hasTags = !tags.isEmpty();
    addTagButton.setVisible (hasTags);
    fitTagArea();

    // A normal refresh leaves the text alone while the user is typing; force overwrites it.
    // Outside kit mode the field holds a rename or a new tag and isn't touched even then.
    if (mode == kit && (force || !nameField.hasKeyboardFocus (true)))
    {
        const auto label = instrument[KitIds::kitLabel].toString();
        // The name falls back from the preset to the instrument's kit label, then to a free
        // default name. Passing false sends no change message, so the listener doesn't take this
        // for typing.
        nameField.setText (current.isValid() ? current[KitIds::name].toString()
                                             : (label.isNotEmpty() ? label : defaultKitName (instrument)),
                           false);
    }

    // The two-line form can save whenever the field is in kit mode, as a typed name may add a kit.
    // The grid form also wants something unsaved: drift, or no current kit.
    const bool canSave = mode == kit && (!gridForm || drifted || !current.isValid());
    saveButton.setEnabled (canSave);
    saveButton.dirty = gridForm && canSave;

    klomui::layout (*this);
    positionBand.repaint();
    caption.repaint();
}

void KitRow::endEditing()
{
    // The mode must change first, because refreshKitLabel puts the kit's name back only in kit
    // mode.
    mode = kit;
    setPlaceholder (placeholderOf (kit));
    refreshKitLabel (true);
}

//==============================================================================
void KitRow::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // The taken mode falls into the last branch, so Return after a refused name tries the rename
    // again.
    if (mode == kit)
        saveTypedKit();
    else if (mode == newTag)
        commitNewTag();
    else
        renameCurrentKit();
}

void KitRow::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    if (mode == kit)
        refreshKitLabel (true);
    else
        endEditing();
}

void KitRow::textEditorFocusLost (juce::TextEditor&)
{
    nameHint = false;
    nameBand.repaint();

    // Losing focus cancels a rename or a new tag. In kit mode the typed name stays until the next
    // refresh, so it is still there when the user moves on to the save button.
    if (mode != kit)
        endEditing();
}

void KitRow::textEditorTextChanged (juce::TextEditor&)
{
    if (mode == taken)
    {
        // The first edit after a refused name clears the warning and goes back to a plain rename.
        mode = rename;
        caption.repaint();
        nameBand.repaint();
    }
}

//==============================================================================
bool KitRow::concernsKits (const juce::ValueTree& node)
{
    return node.hasType (KitIds::KITS) || node.hasType (KitIds::KIT_PRESET) || node.hasType (KitIds::KIT_SAMPLE);
}

void KitRow::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    namespace S = klom::SoundIDs;
    // These are the six fields kitDrifted compares; a field added there has to be added here too,
    // or its changes won't update the star.
    const bool sampleField = property == S::samplePath || property == S::name || property == S::sampleGainDb ||
                             property == S::samplePitch || property == S::sampleStart ||
                             property == S::sampleLengthRatio;

    if (concernsKits (node) || (node.hasType (S::SOUND) && sampleField))
        triggerAsyncUpdate();
}

void KitRow::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // Both ends are checked: a KITS node added to the instrument shows up as the child, and
    // changes inside it as the parent.
    if (concernsKits (parent) || concernsKits (child))
        triggerAsyncUpdate();
}

void KitRow::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (concernsKits (parent) || concernsKits (child))
        triggerAsyncUpdate();
}

void KitRow::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    // The order matters because the position shown is the kit's index.
    if (concernsKits (parent))
        triggerAsyncUpdate();
}

// Not forced, so a change in the tree doesn't replace a name being typed.
void KitRow::handleAsyncUpdate() { refreshKitLabel (false); }

//==============================================================================
juce::String KitRow::captionOf (Mode m)
{
    switch (m)
    {
    case rename:
        return "RENAME:";
    case taken:
        return "TAKEN:";
    case newTag:
        return "NEW TAG:";
    case kit:
    default:
        return "KIT:";
    }
}

juce::String KitRow::placeholderOf (Mode m)
{
    switch (m)
    {
    case rename:
    case taken:
        return "name a kit, then save";
    case newTag:
        return "type the new tag";
    case kit:
    default:
        return "default kit";
    }
}

void KitRow::setPlaceholder (const juce::String& text) { nameField.setTextToShowWhenEmpty (text, klomui::tone (8)); }

void KitRow::paintNameBand (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    g.setColour (klomui::tone (0));
    g.fillRoundedRectangle (bounds.toFloat(), 6.0f);

    if (gridForm)
    {
        if (mode != kit)
        {
            g.setColour (klomui::tone (mode == taken ? 10 : 8));
            g.setFont (kitFont (3, false, true));
            // Drops the colon, so "RENAME:" shows as "RENAME"; captions must therefore keep ending
            // in a single extra character. The 24 pixels trimmed at the right clear the 20-pixel
            // next button.
            g.drawText (captionOf (mode).dropLastCharacters (1), bounds.withTrimmedRight (24),
                        juce::Justification::centredRight, false);
        }

        return;
    }

    const auto field = nameField.getBounds();
    const auto glyphs =
        nameField.getTextBounds ({0, nameField.getTotalNumChars()}).getBounds().translated (field.getX(), field.getY());

    if (bandClicks && nameBand.isMouseOver (true))
    {
        g.setColour (klomui::tone (6));
        g.fillRect (glyphs.getX(), glyphs.getBottom() - 1, glyphs.getWidth(), 1);
    }

    if (drifted)
    {
        g.setColour (klomui::tone (6));
        g.setFont (nameField.getFont());
        // Starts 2 pixels after the last glyph, so the star sits next to the name however long it
        // is.
        g.drawText ("*", juce::Rectangle<int> (glyphs.getRight() + 2, field.getY(), 14, field.getHeight()),
                    juce::Justification::centredLeft, false);
    }

    // Shown only while the empty field has focus; textEditorFocusLost clears nameHint, so the hint
    // doesn't return by itself.
    if (nameHint && nameField.isEmpty() && nameField.hasKeyboardFocus (false))
    {
        g.setColour (klomui::tone (8));
        g.setFont (kitFont (1, true));
        g.drawText ("name your kit", field.withTrimmedLeft (5), juce::Justification::centredLeft, true);
    }
}

void KitRow::paintPositionBand (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    if (gridForm)
    {
        g.setColour (klomui::tone (8));
        g.setFont (kitFont (3, false, true));
        // positionText would give "-" for an empty list, which the grid form spells out instead.
        const auto text = klom::kits::kitPresets (instrument).isEmpty() ? juce::String ("NO KIT") : positionText();
        g.drawText (text, bounds.withTrimmedLeft (8), juce::Justification::centredLeft, false);
        return;
    }

    g.setColour (klomui::tone (positionBand.isMouseOver (true) ? 6 : 7));
    g.setFont (kitFont (2));
    g.drawText (positionText(), bounds, juce::Justification::centred, false);
}
