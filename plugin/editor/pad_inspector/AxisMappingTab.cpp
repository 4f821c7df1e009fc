/*
 * Turns the mapping nodes of one pad into rows of controls and turns knob moves, menu choices and
 * drops back into undoable tree edits. Edits go out through runEdit; the tree then reports the
 * change to the listener methods, which only ask for an async update, and handleAsyncUpdate
 * decides between rebuilding the rows and refreshing them. The shared state is the pad and
 * instrument handles plus builtFrom, the list of mappings the present rows stand for. A knob move
 * waits in its row's timer before it is written, so a row can hold a range the tree does not have
 * yet, and refreshing or destroying a row has to respect that.
 */
#include "plugin/editor/pad_inspector/AxisMappingTab.h"

#include "plugin/model/kit/AxisGrant.h"
#include "plugin/model/kit/PadMapping.h"
#include "plugin/model/params/SamplerParams.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/prompts/Menu.h"
#include "vq_touchfield/IDs.h"

#include <cmath>
#include <cstdlib>

namespace pm = klom::pad_mapping;
namespace TF = vq_touchfield::IDs;
using klomui::tone;

namespace klom::pad_mapping
{
namespace
{
    /** The number a part begins with; 0 when it begins with none or is not finite. */
    float leadingNumber (const juce::String& part)
    {
        // The string needs a name of its own, because end points into its buffer and is compared
        // with it below.
        const auto text = part.trim().toStdString();
        char* end = nullptr;
        const auto value = std::strtod (text.c_str(), &end);
        // An unmoved end means that no number was read. Text after the number is ignored, so
        // "0.25*x" gives 0.25, while "inf", "nan" or an overflowing "1e999" gives 0.
        return end == text.c_str() || !std::isfinite (value) ? 0.0f : (float)value;
    }
} // namespace

ScaleRange rowRangeOf (const juce::String& expression)
{
    ScaleRange range;
    const auto open = expression.indexOfChar ('(');
    const auto close = expression.lastIndexOfChar (')');

    // A missing ")" gives close = -1, so this test catches it too, and the default range goes
    // back.
    if (open < 0 || close <= open)
        return range;

    juce::StringArray parts;
    parts.addTokens (expression.substring (open + 1, close), ",", {});
    auto number = [&parts] (int position) { return leadingNumber (parts[position - 1]); };

    // The number of parts alone picks the form; the name before the bracket is not looked at.
    // "f(x, 0.2, 1.5)" has 3 parts and reads as 0.2, 1.5, 0, and the clamp at the end then makes
    // it 0.2, 1, 0.
    switch (parts.size())
    {
    case 3:
        range = {number (2), number (3), 0.0f};
        break;
    case 4:
        range = {number (2), number (3), number (4)};
        break;
    case 5:
        range = {number (4), number (5), 0.0f};
        break;
    case 6:
        range = {number (4), number (5), number (6)};
        break;
    default:
        return range;
    }

    return {juce::jlimit (0.0f, 1.0f, range.a), juce::jlimit (0.0f, 1.0f, range.b),
            juce::jlimit (-1.0f, 1.0f, range.c)};
}

// The halves-to-even rule comes from nearbyint in its default rounding mode: 0.125 is 12.5 and
// shows "12%", 0.375 is 37.5 and shows "38%".
juce::String rowPercentText (float value) { return juce::String ((int)std::nearbyint ((double)value * 100.0)) + "%"; }
} // namespace klom::pad_mapping

//==============================================================================
AxisMappingTab::Row::Tile::Tile (Row& owner)
    : row (owner)
{
    setTooltip ("Click to choose which macro this axis turns (or see its card, or remove it)");
}

// The outline colour in paint depends on isMouseOver, so entering and leaving must each ask for a
// repaint.
void AxisMappingTab::Row::Tile::mouseEnter (const juce::MouseEvent&) { repaint(); }

void AxisMappingTab::Row::Tile::mouseExit (const juce::MouseEvent&) { repaint(); }

// Only a plain click opens the menu; a press that turned into a drag is ignored.
void AxisMappingTab::Row::Tile::mouseUp (const juce::MouseEvent& event)
{
    if (!event.mouseWasDraggedSinceMouseDown())
        row.showMenu();
}

void AxisMappingTab::Row::Tile::paint (juce::Graphics& g)
{
    // Every size below is clamped at 0, since a squeezed layout can leave the tile smaller than
    // its insets.
    const auto w = (float)std::max (getWidth(), 0), h = (float)std::max (getHeight(), 0);
    g.setColour (tone (4));
    g.fillRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 6.0f);
    g.setColour (isMouseOver() ? tone (6) : row.tab.accent);
    g.drawRoundedRectangle (1.25f, 1.25f, std::max (w - 2.5f, 0.0f), std::max (h - 2.5f, 0.0f), 6.0f, 1.5f);

    // The name gets at most 14 pixels and gives way first: a tile 46 high has the full 14, one 20
    // high has 11.
    const auto nameHeight = std::max (std::min (h - 9.0f, 14.0f), 0.0f);
    g.setColour (tone (6));
    g.setFont (klomui::font (3, false));
    g.drawText (klom::sampler_params::macroDisplayName (row.tab.instrument, pm::sendMacroNumber (row.mapping)),
                juce::Rectangle<float> (4.5f, 4.5f, std::max (w - 9.0f, 0.0f), nameHeight),
                juce::Justification::centred, true);

    // A small level glyph: five bars rising to the right under the name.
    const auto glyph = juce::Rectangle<float> (4.0f, 4.5f + nameHeight, w - 8.0f, h - 8.5f - nameHeight);

    if (glyph.getWidth() <= 0.0f || glyph.getHeight() <= 0.0f)
        return;

    g.setColour (tone (7));
    // Five bars and the four gaps between them share the width as nine equal parts, so bar i
    // starts at part 2 * i.
    const auto bar = glyph.getWidth() / 9.0f;

    for (int i = 0; i < 5; ++i)
    {
        // The heights run from 0.3 to 0.9 of the glyph in steps of 0.15, measured up from its
        // bottom edge.
        const auto height = glyph.getHeight() * (0.3f + 0.15f * (float)i);
        g.fillRect (glyph.getX() + bar * 2.0f * (float)i, glyph.getBottom() - height, bar, height);
    }
}

//==============================================================================
AxisMappingTab::Row::Row (AxisMappingTab& owner, juce::ValueTree mappingToShow)
    : tab (owner)
    , mapping (std::move (mappingToShow))
    , tile (*this)
{
    addAndMakeVisible (tile);

    struct KnobSetup
    {
        Knob& knob;
        const char* caption;
        float min, max, defaultValue;
    };

    // One table sets up the three knobs. Only the slope goes below zero, and the defaults 0, 1, 0
    // match the range that an unreadable expression gives.
    for (const auto& setup : {KnobSetup{minKnob, "min", 0.0f, 1.0f, 0.0f}, KnobSetup{maxKnob, "max", 0.0f, 1.0f, 1.0f},
                              KnobSetup{slopeKnob, "slope", -1.0f, 1.0f, 0.0f}})
    {
        setup.knob.configure (
            setup.caption, [] (float v) { return pm::rowPercentText (v); }, setup.min, setup.max, setup.defaultValue,
            0.0);
        setup.knob.parseText = [] (const juce::String& typed)
        { return klom::sampler_params::parseParamValue (klom::sampler_params::fraction, typed); };
        // Each change restarts the countdown, so a continuous turn ends in one write and one undo
        // step instead of one for each mouse move. The callback is attached after configure, so
        // setting up the knob cannot start a write through it.
        setup.knob.onValueChange = [this] (float) { startTimer (writeDelayMs); };
        addAndMakeVisible (setup.knob);
    }

    // Runs last because it needs configured knobs. It sets them without notification, so showing a
    // row never schedules a write.
    refresh();
}

// A running timer means that a knob change has not reached the tree. It is written here, while the
// knobs and the tab can still be used, or it would be lost with the row.
AxisMappingTab::Row::~Row()
{
    if (isTimerRunning())
    {
        stopTimer();
        write();
    }
}

void AxisMappingTab::Row::resized()
{
    const auto w = getWidth(), h = getHeight();
    auto x = 0;

    // Gives a child the next slot from the left. When the row is too narrow the slot shrinks but
    // the child keeps its size and is centred on it: at width 180 the slope knob has a slot of 20
    // at x = 160 and is placed at 146. From 208 upwards everything fits.
    auto place = [&] (juce::Component& child, int width, int height, int gapAfter)
    {
        const auto slot = std::min (width, std::max (w - x, 0));
        child.setBounds (x + (slot - width) / 2, (h - height) / 2, width, height);
        x += slot;
        x += std::min (gapAfter, std::max (w - x, 0));
    };

    place (tile, 52, 46, 4);
    place (minKnob, 48, 50, 4);
    place (maxKnob, 48, 50, 4);
    place (slopeKnob, 48, 50, 0);
}

void AxisMappingTab::Row::timerCallback()
{
    // Stopping makes the timer fire once for each burst of changes. It also lets refresh work
    // again, since that does nothing while the timer runs.
    stopTimer();
    write();
}

void AxisMappingTab::Row::refresh()
{
    // The knobs are newer than the expression until the write has happened; reading back now would
    // undo the user's change.
    if (isTimerRunning())
        return;

    const auto send = mapping;
    // The second child of a send holds the range expression and the first holds the macro number.
    // With fewer than two children the text is empty and the knobs show the default range.
    const auto text = send.getNumChildren() >= 2 ? send.getChild (1)[TF::value].toString() : juce::String();
    const auto range = pm::rowRangeOf (text);

    // The mouse test includes the knob's children, so a dial being held is not pulled away from
    // the hand. Without notification the new value does not come back as another write.
    for (auto [knob, value] : {std::pair<Knob*, float>{&minKnob, range.a}, {&maxKnob, range.b}, {&slopeKnob, range.c}})
        if (!knob->isMouseButtonDown (true))
            knob->dial.setValue (value, juce::dontSendNotification);

    // The macro may have changed even if the range did not, and the tile reads its name only while
    // painting.
    tile.repaint();
}

void AxisMappingTab::Row::write()
{
    // A removed mapping has no parent. This matters for the delayed write, which can come after
    // the removal.
    if (!mapping.getParent().isValid())
        return;

    const auto expression = pm::scaleExpression ((float)minKnob.dial.getValue(), (float)maxKnob.dial.getValue(),
                                                 (float)slopeKnob.dial.getValue());
    // A ValueTree copy is a handle to the same node, so the edit changes the real mapping and does
    // not depend on the row.
    auto send = mapping;
    auto& undo = tab.processor.undoManager;
    tab.runEdit ("Set pad mapping range",
                 [send, expression, &undo]() mutable
                 {
                     if (send.getNumChildren() >= 2)
                         send.getChild (1).setProperty (TF::value, expression, &undo);
                 });
}

void AxisMappingTab::Row::showMenu()
{
    const auto current = pm::sendMacroNumber (mapping);
    juce::PopupMenu menu;

    // Item ids 1 to 8 are the macro numbers themselves, so the commands below use ids well above
    // them, and 0 is left for a dismissed menu.
    for (int n = 1; n <= 8; ++n)
        menu.addItem (n, klom::sampler_params::macroDisplayName (tab.instrument, n), true, n == current);

    menu.addSeparator();
    menu.addItem (99, "Show this macro's card");
    menu.addItem (100, "Remove");

    // The menu is asynchronous and a rebuild may destroy this row while it is open, so the
    // callback has to check before it touches the row.
    juce::Component::SafePointer<Row> self (this);
    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (&tile),
                      [self, current] (int choice)
                      {
                          if (self == nullptr || choice == 0)
                              return;

                          auto& row = *self;
                          auto& tab = row.tab;
                          auto& undo = tab.processor.undoManager;
                          auto send = row.mapping;

                          if (choice == 99)
                          {
                              if (tab.onShowMacroCard)
                                  tab.onShowMacroCard (current);
                          }
                          else if (choice == 100)
                          {
                              // The row is not deleted here. It goes when the async update finds
                              // the list of mappings changed.
                              tab.runEdit ("Remove pad mapping", [send, &undo] { pm::removeAxisSend (send, &undo); });
                          }
                          else if (choice >= 1 && choice <= 8 && choice != current)
                          {
                              // Picking the macro that is already ticked makes no edit and so adds
                              // no undo step.
                              tab.runEdit ("Map pad to macro",
                                           [send, choice, &undo]() mutable
                                           {
                                               if (send.getNumChildren() > 0)
                                                   send.getChild (0).setProperty (TF::value, choice, &undo);
                                           });
                          }
                      });
}

//==============================================================================
AxisMappingTab::AxisMappingTab (PluginProcessor& owner)
    : processor (owner)
    , accent (tone (7))
{
    for (auto [button, axis] : {std::pair<juce::TextButton*, Axis>{&xAddButton, Axis::X}, {&yAddButton, Axis::Y}})
    {
        button->getProperties().set ("klomui.role", 3);
        button->setTooltip ("Turn another macro with this axis");
        // The axis is copied by an init-capture because a structured binding cannot be captured
        // directly before C++20.
        button->onClick = [this, axis = axis] { showAddMenu (axis); };
        // Added hidden: rebuildRows shows a button once its axis has a row.
        addChildComponent (*button);
    }
}

// The order matters. The listener goes first, so writes flushed by dying rows do not call back
// into this object. The rows are cleared next, and since such a write ends in triggerAsyncUpdate,
// the pending update is cancelled last.
AxisMappingTab::~AxisMappingTab()
{
    pad.removeListener (this);
    removeChildComponent (&xAddButton);
    removeChildComponent (&yAddButton);
    xRows.clear();
    yRows.clear();
    cancelPendingUpdate();
}

void AxisMappingTab::setPad (juce::ValueTree newPad, juce::ValueTree newInstrument, juce::uint32 colour)
{
    accent = juce::Colour (colour);

    // ValueTree equality means the same node, not equal content. The accent may still differ,
    // hence the repaint.
    if (newPad == pad && newInstrument == instrument)
    {
        repaint();
        return;
    }

    // The listener is registered on this member handle, so it comes off before the handle is
    // pointed at another tree and goes on afterwards. It then hears of changes anywhere below the
    // pad.
    pad.removeListener (this);
    pad = std::move (newPad);
    instrument = std::move (newInstrument);
    pad.addListener (this);
    rebuildRows();
}

std::vector<juce::ValueTree> AxisMappingTab::collectMappings() const
{
    auto all = pm::mappingsOf (pad, Axis::X);
    const auto y = pm::mappingsOf (pad, Axis::Y);
    all.insert (all.end(), y.begin(), y.end());
    return all;
}

bool AxisMappingTab::padMapsMacro (int macro) const
{
    for (const auto& mapping : collectMappings())
        if (pm::sendMacroNumber (mapping) == macro)
            return true;

    return false;
}

void AxisMappingTab::rebuildRows()
{
    // The old rows go first, because a row with a pending range writes it while being destroyed;
    // the mappings are read after that.
    xRows.clear();
    yRows.clear();
    // handleAsyncUpdate compares against this list, so it has to be taken whenever the rows are
    // built.
    builtFrom = collectMappings();

    for (auto [axis, rows] : {std::pair<Axis, std::vector<std::unique_ptr<Row>>*>{Axis::X, &xRows}, {Axis::Y, &yRows}})
    {
        for (const auto& mapping : pm::mappingsOf (pad, axis))
        {
            rows->push_back (std::make_unique<Row> (*this, mapping));
            addAndMakeVisible (*rows->back());
        }
    }

    xAddButton.setVisible (!xRows.empty());
    yAddButton.setVisible (!yRows.empty());
    resized();
    repaint();

    // Called last, when the row counts, button visibility and layout are already up to date. It is
    // also called when no rows are left.
    if (onRowsChanged)
        onRowsChanged();
}

void AxisMappingTab::runEdit (const juce::String& name, const std::function<void()>& edit)
{
    const auto id = instrument.getProperty ("id").toString();

    if (!pad.isValid() || id.isEmpty())
        return;

    processor.editPadGestures (id, name, edit);
    // Asks for a refresh even if the edit changed nothing, so the knobs return to what the tree
    // holds. Requests that pile up before the callback are merged into one.
    triggerAsyncUpdate();
}

void AxisMappingTab::addMapping (Axis axis, int macro)
{
    if (macro < 1 || macro > 8 || !pad.isValid() || padMapsMacro (macro))
        return;

    const auto plugin = processor.ownPluginNode();

    // Capacity is checked before runEdit, so a refused mapping starts no edit.
    if (const auto message = pm::axisCapacityMessage (pad, plugin, (int)axis); message.isNotEmpty())
    {
        if (processor.userMessageHook)
            processor.userMessageHook (message);

        return;
    }

    // Holds the lowest note of the kit's first sound, or stays empty when the instrument has no
    // such sound.
    std::vector<int> notes;

    if (const auto first = instrument.getChildWithName (TF::KIT).getChildWithName (TF::SOUND); first.isValid())
        notes.push_back ((int)first.getProperty (TF::minNote, 0));

    const auto id = instrument.getProperty ("id").toString();

    // The id becomes part of the send's address: only a plain one may go there.
    if (!pm::isPlainToken (id))
        return;

    auto target = pad;
    auto* undo = &processor.undoManager;
    runEdit ("Map pad to macro", [target, plugin, id, axis, macro, notes, undo]
             { pm::mapAxisToMacro (target, plugin, id, axis, macro, notes, undo); });
}

void AxisMappingTab::showAddMenu (Axis axis)
{
    juce::PopupMenu menu;

    // Macros that either axis already turns are listed but disabled. addMapping checks again,
    // since the pad can change while the menu is open.
    for (int n = 1; n <= 8; ++n)
        menu.addItem (n, klom::sampler_params::macroDisplayName (instrument, n), !padMapsMacro (n), false);

    auto& button = axis == Axis::X ? xAddButton : yAddButton;
    juce::Component::SafePointer<AxisMappingTab> self (this);
    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (&button),
                      [self, axis] (int choice)
                      {
                          if (self != nullptr && choice != 0)
                              self->addMapping (axis, choice);
                      });
}

//==============================================================================
int AxisMappingTab::layoutAxis (std::vector<std::unique_ptr<Row>>& rows, juce::TextButton& button,
                                juce::Rectangle<int>& axisHeader, int top)
{
    const auto w = getWidth();
    const auto h = std::max (getHeight() - top, 0);

    if (rows.empty())
    {
        // An empty header makes paint skip the axis title. The button needs no bounds, since it is
        // hidden without rows.
        axisHeader = {};
        return 0;
    }

    const auto m = std::min (h, 4);
    const auto left = std::min (w, 72);
    axisHeader = {0, top + m, left, 52};
    auto y = m;

    for (auto& row : rows)
    {
        // Rows past the bottom edge get height 0 instead of a negative one.
        row->setBounds (left, top + y, w - left, std::max (0, std::min (52, h - y)));
        y += 52;
        y += 4;
    }

    button.setBounds (left, top + y, std::min (w - left, 52), std::max (0, std::min (h - y, 30)));
    return m + std::min (h - m, (int)rows.size() * 56 + 30);
}

void AxisMappingTab::resized()
{
    emptyArea = {};
    dropZone = {};

    if (xRows.empty() && yRows.empty())
    {
        xHeader = yHeader = {};
        emptyArea = {0, 0, getWidth(), std::min (getHeight(), 20)};
        return;
    }

    // The X block is laid out first because its height is the top of the Y block; with no X rows
    // it is 0 and Y starts at the top.
    const auto xHeight = layoutAxis (xRows, xAddButton, xHeader, 0);
    layoutAxis (yRows, yAddButton, yHeader, xHeight);
}

void AxisMappingTab::paint (juce::Graphics& g)
{
    // Set by resized only when neither axis has rows, so the hint and the axis titles never show
    // together.
    if (!emptyArea.isEmpty())
    {
        g.setColour (tone (8));
        g.setFont (klomui::font (3, false));
        g.drawText ("Nothing mapped: drop a macro on the pad's X or Y", emptyArea, juce::Justification::centredLeft,
                    true);
    }

    for (auto [area, text] : {std::pair<juce::Rectangle<int>, const char*>{xHeader, "X axis"}, {yHeader, "Y axis"}})
    {
        if (area.isEmpty())
            continue;

        g.setColour (tone (6));
        g.fillEllipse ((float)area.getX() + 2.5f, (float)area.getY() + (float)area.getHeight() / 2.0f - 2.5f, 5.0f,
                       5.0f);
        g.setFont (klomui::font (2, false));
        g.drawText (text, area.getX() + 14, area.getY(), std::max (area.getWidth() - 14, 0), area.getHeight(),
                    juce::Justification::centredLeft, true);
    }
}

//==============================================================================
std::optional<AxisMappingTab::Axis> AxisMappingTab::dropAxisAt (juce::Point<int> point) const
{
    const auto zone = dropZone.expanded (10);
    const auto widened = juce::Rectangle<int> (zone.getX(), zone.getY(), std::max (zone.getWidth(), -20),
                                               std::max (zone.getHeight(), -20));

    if (point.x < widened.getX() || point.y < widened.getY() || point.x >= widened.getRight() ||
        point.y >= widened.getBottom())
        return std::nullopt;

    const auto centre = widened.getCentre();
    // The larger distance from the centre decides: 8 to the right and 3 down picks X, 3 to the
    // right and 8 down picks Y. A tie goes to Y.
    return std::abs (point.y - centre.y) >= std::abs (point.x - centre.x) ? Axis::Y : Axis::X;
}

bool AxisMappingTab::isInterestedInDragSource (const SourceDetails& details)
{
    // A macro number only means something within its own instrument, so drags from another one are
    // refused.
    return pad.isValid() && pm::isMacroDrag (details.description) &&
           pm::dragSoundSourceId (details.description) == instrument.getProperty ("id").toString();
}

void AxisMappingTab::itemDragEnter (const SourceDetails& details) { itemDragMove (details); }

void AxisMappingTab::itemDragMove (const SourceDetails& details)
{
    const auto axis = dropAxisAt (details.localPosition);

    // A point over the tab but outside the zone counts as having left.
    if (!axis)
    {
        itemDragExit (details);
        return;
    }

    if (!dropHover || dropAxis != *axis)
    {
        dropHover = true;
        dropAxis = *axis;
        repaint();
    }
}

void AxisMappingTab::itemDragExit (const SourceDetails&)
{
    if (dropHover)
    {
        dropHover = false;
        repaint();
    }
}

void AxisMappingTab::itemDropped (const SourceDetails& details)
{
    dropHover = false;

    // The axis is worked out again from the drop point, not taken from the last hover.
    if (const auto axis = dropAxisAt (details.localPosition))
        addMapping (*axis, pm::dragMacroId (details.description));
}

//==============================================================================
namespace
{
bool isMappingNode (const juce::ValueTree& tree)
{
    // The listener hears of every change below the pad; only these node types can affect a row,
    // and the rest cause no update.
    return tree.hasType (TF::TOUCH) || tree.hasType (TF::ACTION) || tree.hasType (TF::SEND) || tree.hasType (TF::ARG);
}
} // namespace

void AxisMappingTab::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // The update is deferred because the change may come from a row's own write, and a rebuild at
    // this point would destroy that row in the middle of its call.
    if (isMappingNode (tree))
        triggerAsyncUpdate();
}

void AxisMappingTab::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // Both ends are tested: a mapping node may be added to a parent that is not one itself.
    if (isMappingNode (parent) || isMappingNode (child))
        triggerAsyncUpdate();
}

void AxisMappingTab::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    valueTreeChildAdded (parent, child);
}

void AxisMappingTab::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (isMappingNode (parent))
        triggerAsyncUpdate();
}

void AxisMappingTab::handleAsyncUpdate()
{
    // Compares nodes and their order, not values. A new range or macro number in the same nodes
    // therefore only refreshes the rows, which keeps a knob alive while it is being dragged.
    if (collectMappings() != builtFrom)
    {
        rebuildRows();
        return;
    }

    for (auto& row : xRows)
        row->refresh();

    for (auto& row : yRows)
        row->refresh();

    repaint();
}
