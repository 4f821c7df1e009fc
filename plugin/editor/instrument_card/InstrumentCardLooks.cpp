/*
 * Wires the page header's fields and buttons and carries out what the user picks from the card's
 * menus, colour popup and text fields. Menus and the popup answer later, so their handlers hold
 * the card by a safe pointer and check it before they write. A choice ends in a write method such
 * as writeColour(), writeType() or commitName(), which makes one undo step of it.
 * setAsPageHeader() has to run before the type button, name field and new-type field react to the
 * user.
 */
#include "plugin/editor/instrument_card/ColourRow.h"
#include "plugin/editor/instrument_card/InstrumentCard.h"

#include "plugin/model/IDs.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/library/InstrumentTypes.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/layout/Layout.h"
#include "ui_toolkit/look/LiftLightness.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/panels/Popup.h"
#include "ui_toolkit/prompts/Menu.h"
#include "vq_touchfield/IDs.h"

// The card's colour chip and picker, its type menu and new-type field, its
// name field and its instrument menu (stacking, delete).

namespace TF = vq_touchfield::IDs;

namespace card_menu_ids
{
// The type choices are numbered from 1 upward, so these two ids lie far above them; the result
// handler tests them before the range of choices.
constexpr int noType = 900;
constexpr int newType = 901;
// The four stacking ids must stay consecutive and in this order: the menu handler subtracts
// `front` to get the direction 0 to 3 that restack() passes on.
constexpr int front = 1;
constexpr int forward = 2;
constexpr int backward = 3;
constexpr int back = 4;
constexpr int deleteIt = 5;
} // namespace card_menu_ids

//==============================================================================
void InstrumentCard::setAsPageHeader()
{
    isPageHeader = true;
    kitRow.setInstrument (instrument);

    backChevron.getProperties().set ("klomui.role", 3);
    backChevron.getProperties().set ("klomui.chevron", -1);
    backChevron.setTooltip ("Back to the main page");
    backChevron.onClick = [this]
    {
        if (onBack)
            onBack();
    };
    klomui::place (topRow, backChevron).width (klomui::Size::fixed (26)).height (klomui::Size::fixed (26));

    typeButton.getProperties().set ("klomui.role", 3);
    typeButton.setTooltip ("This instrument's type -- click to change it");
    typeButton.onClick = [this] { showTypeMenu(); };

    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    nameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    nameEditor.setColour (juce::TextEditor::textColourId, klomui::tone (6));
    nameEditor.setTextToShowWhenEmpty ("name this instrument", klomui::tone (7));
    // commitName() runs twice on return, since giving the focus away fires onFocusLost as well.
    // After a rename the second run finds the text equal to the stored name and adds no undo step;
    // after an empty entry it is the run that puts the old name back.
    nameEditor.onReturnKey = [this]
    {
        commitName();
        nameEditor.giveAwayKeyboardFocus();
    };
    nameEditor.onFocusLost = [this] { commitName(); };
    // The old name is restored before the focus goes; the other way round, the commit on focus
    // loss would store the text the user wanted to drop.
    nameEditor.onEscapeKey = [this]
    {
        nameEditor.setText (displayName(), juce::dontSendNotification);
        nameEditor.giveAwayKeyboardFocus();
    };

    typeEditor.setTextToShowWhenEmpty ("type the new category", klomui::tone (8));
    typeEditor.setFont (klomui::font (2, false));
    typeEditor.onReturnKey = [this]
    {
        // Read before the field is hidden. A text that normalises to nothing just closes the field
        // and keeps the current type; clearing the type is left to the menu's "No type".
        const auto type = klom::normalisedInstrumentType (typeEditor.getText());

        if (typeEditor.isVisible())
            typeEditor.setVisible (false);

        if (type.isNotEmpty())
            writeType (type);
    };
    typeEditor.onEscapeKey = [this] { typeEditor.setVisible (false); };
    typeEditor.onFocusLost = [this] { typeEditor.setVisible (false); };
    addChildComponent (typeEditor);

    kitRow.onBandClick = [this]
    {
        if (onOpenPage)
            onOpenPage();
    };
    // Lays out the card's own rows first and then the parent, so that a change in the kit row can
    // also move what stands around the card.
    kitRow.onLayoutChanged = [this]
    {
        klomui::layout (*this);

        if (auto* parent = getParentComponent())
            klomui::layout (*parent);
    };
}

//==============================================================================
void InstrumentCard::showHeaderMenu()
{
    if (!instrument.isValid())
        return;

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addSectionHeader ("Stacking on the playground");
    menu.addItem (card_menu_ids::front, "Bring to front");
    menu.addItem (card_menu_ids::forward, "Bring forward");
    menu.addItem (card_menu_ids::backward, "Send backward");
    menu.addItem (card_menu_ids::back, "Send to back");
    menu.addSeparator();
    menu.addItem (card_menu_ids::deleteIt, "Delete this instrument");

    // The menu closes long after this method has returned, and the card may have been deleted by
    // then.
    juce::Component::SafePointer<InstrumentCard> safe (this);
    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (&menuButton),
                      [safe] (int result)
                      {
                          // 0 is JUCE's result for a menu closed without a choice.
                          if (safe == nullptr || result == 0)
                              return;

                          if (result == card_menu_ids::deleteIt)
                          {
                              // The id is read when the choice arrives, so it is that of the
                              // instrument bound at that moment. No card member is used after the
                              // callback, which may take the card down.
                              if (safe->onDelete)
                                  safe->onDelete (safe->instrument.getProperty (TF::id).toString());
                          }
                          else if (result >= card_menu_ids::front && result <= card_menu_ids::back)
                          {
                              safe->restack (result - card_menu_ids::front);
                          }
                      });
}

void InstrumentCard::restack (int direction)
{
    // The direction is 0 for front, 1 for forward, 2 for backward and 3 for back. The second,
    // unnamed beginNewTransaction() closes the step, so that a following knob drag does not join
    // it.
    processor.undoManager.beginNewTransaction ("Instrument stacking");
    processor.restackInstrument (instrument.getProperty (TF::id).toString(), direction);
    processor.undoManager.beginNewTransaction();
}

//==============================================================================
void InstrumentCard::paintColourChip (juce::Graphics& g, juce::Rectangle<int> b)
{
    // Painted from the bottom up: the owner's face, the badge for missing samples, then the hover
    // ring.
    if (dotPainter)
        dotPainter (g, b);

    drawSilentBadge (hasSilentSound, g, b);

    if (colourChip.isMouseOver (false))
    {
        // The inset of 0.75 is half the line width, which keeps the whole 1.5 px stroke inside the
        // bounds: a 28 px chip gets a 26.5 px outline. jmax keeps the size from going negative on
        // a tiny chip.
        g.setColour (klomui::tone (6));
        g.drawRoundedRectangle ((float)b.getX() + 0.75f, (float)b.getY() + 0.75f,
                                juce::jmax ((float)b.getWidth() - 1.5f, 0.0f),
                                juce::jmax ((float)b.getHeight() - 1.5f, 0.0f), 5.25f, 1.5f);
    }
}

void InstrumentCard::drawSilentBadge (bool silent, juce::Graphics& g, juce::Rectangle<int> b)
{
    // The icon is 16 px wide, so a smaller area gets no badge.
    if (!silent || b.getWidth() < 16 || b.getHeight() < 16)
        return;

    // The disc reaches 3 px beyond the icon on each side. In a 28 px chip at 0 the centre is 14,
    // the icon spans 6 to 22 and the disc 3 to 25.
    const auto c = b.toFloat().getCentre();
    const auto p = c - juce::Point<float> (8.0f, 8.0f);
    g.setColour (klomui::tone (0));
    g.fillEllipse (p.x - 3.0f, p.y - 3.0f, 22.0f, 22.0f);
    g.setColour (klomui::tone (6));
    drawIcon (g, "flatWave", {p.x, p.y, 16.0f, 16.0f});
}

void InstrumentCard::clickColourChip()
{
    // With the full header the chip edits the colour; otherwise it acts as part of the card and
    // opens the page.
    if (fullHeader)
        showColourPicker();
    else if (onOpenPage)
        onOpenPage();
}

void InstrumentCard::showColourPicker()
{
    auto row = std::make_unique<ColourRow>();
    // Ownership of the row goes to the popup below. The raw pointer stays usable in onPick because
    // the row itself makes that call.
    auto* rowPointer = row.get();
    juce::Component::SafePointer<InstrumentCard> safe (this);

    row->colours = klom::instrumentPalette();
    // Lifted in lightness, so the colour handed to the row is not the stored value itself; a card
    // deleted meanwhile gives a transparent colour.
    row->currentColour = [safe] {
        return safe != nullptr ? liftLightness (juce::Colour (klom::instrumentColour (safe->instrument)))
                               : juce::Colour();
    };
    row->onPick = [safe, rowPointer] (juce::Colour colour)
    {
        if (safe != nullptr)
            safe->writeColour (colour);

        // Closed from the message loop, never from inside the box's own mouse handling.
        juce::Component::SafePointer<juce::CallOutBox> box (rowPointer->findParentComponentOfClass<juce::CallOutBox>());
        juce::MessageManager::callAsync (
            [box]
            {
                if (box != nullptr)
                    box->dismiss();
            });
    };
    // Needs `colours` to be filled already: 10 colours give a width of 236.
    row->setSize (24 * (int)row->colours.size() - 4, 28);
    klomui::showPopup (std::move (row), colourChip.getScreenBounds(), &colourChip.getLookAndFeel());
}

void InstrumentCard::writeColour (juce::Colour colour)
{
    if (!instrument.isValid())
        return;

    // The instrument and its pads store the same text, the ARGB value in lower-case hex, for
    // example "ffc0392b" for an opaque red.
    const auto hex = colour.toString().toLowerCase();
    processor.runEditTransaction ("Instrument colour",
                                  [this, &hex]
                                  {
                                      auto* undo = &processor.undoManager;
                                      instrument.setProperty (klom::IDs::color, hex, undo);
                                      auto group = instrument.getParent();

                                      // Climbs to the nearest enclosing group, whose direct pads
                                      // take the colour in the same undo step. Without such a
                                      // group the tree ends up invalid, the loop below has no
                                      // children to visit and the instrument alone is coloured.
                                      while (group.isValid() && !group.hasType (TF::GROUP))
                                          group = group.getParent();

                                      for (auto pad : group)
                                          if (pad.hasType (TF::PAD))
                                              pad.setProperty (TF::colour, hex, undo);
                                  });
    repaint();
}

//==============================================================================
void InstrumentCard::showTypeMenu()
{
    if (!instrument.isValid())
        return;

    const auto choices = typeChoices();
    // Normalised like the choices, so that the tick lands on the right item even if the stored
    // spelling differs.
    const auto current = klom::normalisedInstrumentType (instrument.getProperty (TF::type).toString());

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addSectionHeader ("Type of \"" + displayName() + "\"");

    // Ids start at 1 because 0 means no choice.
    for (int i = 0; i < choices.size(); ++i)
        menu.addItem (i + 1, choices[i].toUpperCase(), true, choices[i] == current);

    menu.addSeparator();
    menu.addItem (card_menu_ids::newType, "New type...");
    menu.addItem (card_menu_ids::noType, "No type", true, current.isEmpty());

    juce::Component::SafePointer<InstrumentCard> safe (this);
    // The handler keeps its own copy of the choices, so result - 1 still points at the word the
    // user saw if the library changes while the menu is open.
    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (&typeButton),
                      [safe, choices] (int result)
                      {
                          if (safe == nullptr || result == 0)
                              return;

                          if (result == card_menu_ids::noType)
                              safe->writeType ({});
                          else if (result == card_menu_ids::newType)
                              safe->openTypeField();
                          else if (result >= 1 && result <= choices.size())
                              safe->writeType (choices[result - 1]);
                      });
}

void InstrumentCard::openTypeField()
{
    // The name row's bounds are relative to its parent, while the field is a child of the card,
    // hence the conversion. The field covers the row's width and is centred in its height: a 28 px
    // row puts the 22 px field 3 px down.
    const auto area = getLocalArea (nameRow.getParentComponent(), nameRow.getBounds());
    typeEditor.setBounds (area.getX(), area.getY() + (area.getHeight() - 22) / 2, area.getWidth(), 22);
    typeEditor.setText ({}, juce::dontSendNotification);

    if (typeEditor.getParentComponent() == nullptr)
        addChildComponent (typeEditor);

    // Has to come before the focus call, as JUCE gives no focus to a component that is not
    // showing.
    typeEditor.setVisible (true);
    typeEditor.toFront (false);
    typeEditor.grabKeyboardFocus();
}

void InstrumentCard::writeType (const juce::String& type)
{
    if (!instrument.isValid())
        return;

    const auto t = klom::normalisedInstrumentType (type);

    // Compared with the stored text as it is: an equal type makes no undo step, while a stored
    // spelling that differs from its normalised form is rewritten.
    if (t == instrument.getProperty (TF::type).toString())
        return;

    processor.undoManager.beginNewTransaction ("Instrument type");

    // No type is stored as a missing property, which reads back as an empty string.
    if (t.isEmpty())
        instrument.removeProperty (TF::type, &processor.undoManager);
    else
        instrument.setProperty (TF::type, t, &processor.undoManager);

    processor.undoManager.beginNewTransaction();
    refresh();
}

void InstrumentCard::commitName()
{
    const auto text = nameEditor.getText().trim();

    // An unchanged or empty text writes nothing. After a rename the field is left as it is, and
    // the listener's refresh brings in the trimmed name.
    if (instrument.isValid() && text.isNotEmpty() && text != displayName())
    {
        processor.undoManager.beginNewTransaction ("Instrument name");
        instrument.setProperty (TF::name, text, &processor.undoManager);
        processor.undoManager.beginNewTransaction();
        return;
    }

    // While the user is still in the field the text is left alone; once the focus has gone, an
    // empty or padded entry goes back to the current name.
    if (!nameEditor.hasKeyboardFocus (true))
        nameEditor.setText (displayName(), juce::dontSendNotification);
}
