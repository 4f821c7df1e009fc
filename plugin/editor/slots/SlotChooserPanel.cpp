/*
 * Lets the user pick a gesture and layer of a pad for dropped files and passes that pick on.
 * chooseSlot wraps the placement in a callback, openSlotChooser either refuses or shows the panel
 * in a popup, and the panel lays out its cells once, in its constructor. A click goes through
 * cellAt and choose to the callback in a later message, after which the box is dismissed. The
 * chooserOpen flag is set by the constructor and cleared by the destructor, so a second chooser is
 * turned away while a panel exists.
 */
#include "plugin/editor/slots/SlotChooserPanel.h"

#include "plugin/editor/tracing/TimingTrace.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/LiftLightness.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/panels/Popup.h"

#include <limits>

namespace klom::gesture_samples
{
namespace
{
    namespace S = klom::SoundIDs;

    // Touched on the message thread only.
    bool chooserOpen = false;

    constexpr int textSize = 4;
    constexpr float titleKerning = 0.16f;
    // The pitch leaves a 2 px gap between cells. Four cells in a row end at 30 + 3 * 83 + 81 =
    // 360, 8 px short of the 368 px panel width.
    constexpr int cellWidth = 81, cellHeight = 41, cellPitch = 83, cellLeft = 30;
} // namespace

SlotChooserPanel::SlotChooserPanel (PluginProcessor& processorToUse, const juce::String& id, int widget,
                                    ChoiceCallback choice, std::function<void()> closed, int files)
    : processor (processorToUse)
    , instrumentId (id)
    , widgetId (widget)
    , onChoose (std::move (choice))
    , onClosed (std::move (closed))
    , fileCount (files)
{
    chooserOpen = true;
    // Fills soundSource and pad, which the accent colour and the later note lookups read.
    // openSlotChooser has already checked that the pad exists, so the result is not tested here.
    findInstrumentPad (processor, instrumentId, widgetId, soundSource, pad);
    accent = liftLightness (juce::Colour (klom::instrumentColour (soundSource)));
    peaks = PeakCache::instance();
    layOut();
}

SlotChooserPanel::~SlotChooserPanel()
{
    // Cleared before onClosed runs, so that the callback can open a new chooser straight away.
    chooserOpen = false;

    if (onClosed)
        onClosed();
}

bool SlotChooserPanel::isOpen() { return chooserOpen; }

// Stacks the rows downwards with a running y; the size is set last because the height is known
// only then. A row takes 18 + 41 + 3 + 41 = 103 px, so three rows give 8 + 3 * 103 + 2 * 8 + 8 =
// 341.
void SlotChooserPanel::layOut()
{
    int y = 8;
    bool first = true;

    for (const auto& row : gestureRows())
    {
        if (!first)
            y += 8;

        first = false;
        titles.push_back ({{30, y, 330, 15}, row.title});
        y += 18;

        for (int layer = 0; layer < 2; ++layer)
        {
            if (layer == 1)
                y += 3;

            layerLabels.push_back ({{8, y, 18, cellHeight}, layer == 0 ? "L1" : "L2"});

            for (size_t k = 0; k < row.gestures.size(); ++k)
                cells.push_back ({row.gestures[k], layer, {cellLeft + cellPitch * (int)k, y, cellWidth, cellHeight}});

            y += cellHeight;
        }
    }

    setSize (panelWidth, y + 8);
}

// A layer beyond the notes list gives -1, and a negative entry is passed on as it is; paintCell
// draws both as an empty slot.
int SlotChooserPanel::noteOf (Gesture gesture, int layer) const
{
    const auto notes = pad_gesture_edit::gestureNotes (pad, gesture);
    return layer >= 0 && layer < (int)notes.size() ? notes[(size_t)layer] : -1;
}

bool SlotChooserPanel::isChoosable (const Cell& cell) const
{
    if (cell.layer == 0)
        return true;

    const auto notes = pad_gesture_edit::gestureNotes (pad, cell.gesture);
    return !notes.empty() && notes.front() >= 0;
}

const SlotChooserPanel::Cell* SlotChooserPanel::cellAt (juce::Point<int> point, bool choosableOnly) const
{
    // Cells do not overlap, so the first hit settles the answer, and a hit that is not choosable
    // gives nullptr without a further search.
    for (const auto& cell : cells)
        if (cell.area.contains (point))
            return !choosableOnly || isChoosable (cell) ? &cell : nullptr;

    return nullptr;
}

std::vector<std::pair<Gesture, int>> SlotChooserPanel::hoverSetAt (juce::Point<int> point) const
{
    std::vector<std::pair<Gesture, int>> set;
    const auto* hovered = cellAt (point, true);

    if (hovered == nullptr)
        return set;

    const auto row = rowFrom (hovered->gesture);
    // At least one cell and at most the row's length: 5 files on a row of 3 mark 3 cells, and a
    // fileCount of 0 still marks one.
    const int count = juce::jlimit (1, (int)row.size(), fileCount);

    for (int k = 0; k < count; ++k)
    {
        const auto g = row[(size_t)k];
        const auto notes = pad_gesture_edit::gestureNotes (pad, g);
        // With layer 1 hovered, each gesture is judged by itself: one whose first layer is empty
        // is marked on layer 0 instead. If the middle one of three has no first note, the layers
        // are 1, 0, 1.
        set.emplace_back (g, hovered->layer == 1 && !notes.empty() && notes.front() >= 0 ? 1 : 0);
    }

    return set;
}

// The hover set is not stored but worked out in paint from the pointer position, so a move needs
// nothing but a repaint.
void SlotChooserPanel::mouseMove (const juce::MouseEvent&) { repaint(); }

void SlotChooserPanel::mouseExit (const juce::MouseEvent&) { repaint(); }

void SlotChooserPanel::mouseDown (const juce::MouseEvent& event)
{
    // The choice is delivered later, so a click that arrives before the box has closed must not
    // start a second one.
    if (chosen)
        return;

    if (const auto* cell = cellAt (event.getPosition(), true))
    {
        chosen = true;
        choose (cell->gesture, cell->layer);
    }
}

void SlotChooserPanel::choose (Gesture gesture, int layer)
{
    // The panel can be gone before the message arrives, for instance when the box was dismissed
    // meanwhile, so the lambda holds a weak reference instead of this.
    juce::WeakReference<SlotChooserPanel> weak (this);

    juce::MessageManager::callAsync (
        [weak, gesture, layer]
        {
            auto* panel = weak.get();

            if (panel == nullptr)
                return;

            const ui::TimingScope timing ("chooser.choose");

            // The callback may lead to the panel's deletion, hence the second weak test before the
            // box is looked up.
            if (panel->onChoose)
                panel->onChoose (gesture, layer);

            // The box deletes the panel after this call, when its posted dismissal runs.
            if (weak != nullptr)
                if (auto* box = panel->findParentComponentOfClass<juce::CallOutBox>())
                    box->dismiss();
        });
}

void SlotChooserPanel::paint (juce::Graphics& g)
{
    g.setFont (klomui::font (textSize, false).withExtraKerningFactor (titleKerning));
    g.setColour (klomui::tone (6));

    for (const auto& title : titles)
        g.drawText (title.text, title.area.withTrimmedLeft (juce::jmin (8, title.area.getWidth())),
                    juce::Justification::centredLeft, false);

    g.setFont (klomui::font (textSize, false));
    g.setColour (klomui::tone (8));

    for (const auto& label : layerLabels)
        g.drawText (label.text, label.area, juce::Justification::centredLeft, false);

    // The cells a click would fill, only while the pointer is over the panel.
    std::vector<std::pair<Gesture, int>> hoverSet;
    const auto pointer = juce::Desktop::getMousePosition();

    if (isMouseOver (true) || (isShowing() && getScreenBounds().contains (pointer)))
        hoverSet = hoverSetAt (getLocalPoint (nullptr, pointer.toFloat()).roundToInt());

    for (const auto& cell : cells)
    {
        const bool hovered =
            std::find (hoverSet.begin(), hoverSet.end(), std::pair (cell.gesture, cell.layer)) != hoverSet.end();
        const juce::Graphics::ScopedSaveState state (g);
        paintCell (g, cell, hovered);
    }
}

void SlotChooserPanel::paintCell (juce::Graphics& g, const Cell& cell, bool hovered)
{
    const auto& a = cell.area;
    const juce::Rectangle<float> r ((float)a.getX() + 0.5f, (float)a.getY() + 0.5f,
                                    juce::jmax (0.0f, (float)a.getWidth() - 1.0f),
                                    juce::jmax (0.0f, (float)a.getHeight() - 1.0f));
    const int note = noteOf (cell.gesture, cell.layer);
    const bool choosable = isChoosable (cell);

    // Fades the whole cell as one group. The layer has to be ended at the bottom of this method,
    // so an early return in between would leave it open. Alphas multiply: the dashed outline's
    // 0x33 is 0.2, and 0.2 * 0.35 leaves 0.07.
    if (!choosable)
        g.beginTransparencyLayer (0.35f);

    if (note < 0)
    {
        juce::Path outline, dashed;
        outline.addRoundedRectangle (r, 6.0f);
        const float dashes[] = {3.0f, 3.0f};
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (accent.withAlpha ((juce::uint8) (choosable ? 0x73 : 0x33)));
        g.fillPath (dashed);
    }
    else
    {
        g.setColour (accent);
        g.drawRoundedRectangle (r, 5.5f, 1.0f);

        for (const auto& sound : soundSource.getChildWithName (S::KIT))
        {
            // A sound belongs to the slot when its minNote equals the slot's note; a missing
            // minNote reads as 0. The loop ends at the first match, even one without a sample
            // path.
            if (!sound.hasType (S::SOUND) || (int)sound.getProperty (S::minNote, 0) != note)
                continue;

            if (const auto path = sound[S::samplePath].toString(); path.isNotEmpty() && peaks != nullptr)
                peaks->drawWaveform (
                    g,
                    {a.getX() + 4, a.getY() + 6, juce::jmax (0, a.getWidth() - 8), juce::jmax (0, a.getHeight() - 12)},
                    processor.sampleFileOf (path), accent.withAlpha ((juce::uint8)0x80), this);
            break;
        }
    }

    drawGestureGlyph (g, a, cell.gesture, choosable ? accent : accent.withAlpha ((juce::uint8)0x66));

    if (hovered)
    {
        g.setColour (klomui::tone (9));
        g.drawRoundedRectangle (r, 5.5f, 1.0f);
    }

    if (!choosable)
        g.endTransparencyLayer();
}

juce::Rectangle<int> chooserBoxBounds (juce::Point<int> point, juce::Rectangle<int> box,
                                       const juce::Array<juce::Displays::Display>& displays)
{
    const auto origin = point - juce::Point<int> (20, 20);

    if (displays.isEmpty())
        return box.withPosition (origin);

    const juce::Displays::Display* chosen = nullptr;

    for (const auto& display : displays)
    {
        if (display.totalArea.contains (point))
        {
            chosen = &display;
            break;
        }
    }

    if (chosen == nullptr)
    {
        double best = std::numeric_limits<double>::max();

        for (const auto& display : displays)
        {
            const auto distance = display.totalArea.getCentre().toDouble().getDistanceFrom (point.toDouble());

            if (distance <= best) // on equal distances the later display
            {
                best = distance;
                chosen = &display;
            }
        }
    }

    const auto user = chosen->userArea;
    // The size is cut first, which keeps the upper position limit from falling below the lower
    // one. With a 1920 x 1040 user area at 0, 0, a 368 x 341 box and the point 1900, 1030, the
    // origin 1880, 1010 becomes 1552, 699.
    const int w = juce::jmin (box.getWidth(), user.getWidth());
    const int h = juce::jmin (box.getHeight(), user.getHeight());
    const int x = juce::jlimit (user.getX(), user.getRight() - w, origin.x);
    const int y = juce::jlimit (user.getY(), user.getBottom() - h, origin.y);
    return {x, y, w, h};
}

void openSlotChooser (PluginProcessor& processor, juce::LookAndFeel& lookAndFeel, juce::Point<int> point,
                      const juce::String& instrumentId, int widgetId, SlotChooserPanel::ChoiceCallback onChoose,
                      std::function<void()> onClosed, int fileCount)
{
    const ui::TimingScope timing ("chooser.open");
    juce::ValueTree soundSource, pad;

    // The trees found here serve as a check, since the panel looks them up again. On refusal no
    // panel exists to report the closing, so onClosed is called here; otherwise it moves into the
    // panel, whose destructor calls it.
    if (chooserOpen || !findInstrumentPad (processor, instrumentId, widgetId, soundSource, pad))
    {
        if (onClosed)
            onClosed();

        return;
    }

    auto panel = std::make_unique<SlotChooserPanel> (processor, instrumentId, widgetId, std::move (onChoose),
                                                     std::move (onClosed), fileCount);
    auto& box = klomui::showPopup (std::move (panel), {point.x, point.y, 1, 1}, &lookAndFeel);
    box.setBounds (chooserBoxBounds (point, box.getBounds(), juce::Desktop::getInstance().getDisplays().displays));
}

void chooseSlot (PluginProcessor& processor, juce::LookAndFeel& lookAndFeel, juce::Point<int> point,
                 const juce::String& instrumentId, int widgetId, const juce::Array<juce::File>& files,
                 std::function<void (int, Gesture)> onPlaced, std::function<void()> onClosed)
{
    if (files.isEmpty())
    {
        if (onClosed)
            onClosed();

        return;
    }

    // Runs after chooseSlot has returned: ids and files are captured by value, while the processor
    // is held by reference and must outlive the chooser.
    auto place = [&processor, instrumentId, widgetId, files, onPlaced] (Gesture gesture, int layer)
    {
        juce::ValueTree soundSource, pad;

        // The pad may have gone while the chooser was open. Then nothing is placed and onPlaced is
        // not called.
        if (!findInstrumentPad (processor, instrumentId, widgetId, soundSource, pad))
            return;

        int result = 0;
        {
            const ui::TimingScope placing ("chooser.placeOnLayer");
            result = placeOnSlot (processor, soundSource, pad, gesture, layer, files);
        }

        const ui::TimingScope timing ("chooser.onPlaced");

        if (onPlaced)
            onPlaced (result, gesture);
    };

    openSlotChooser (processor, lookAndFeel, point, instrumentId, widgetId, std::move (place), std::move (onClosed),
                     files.size());
}
} // namespace klom::gesture_samples
