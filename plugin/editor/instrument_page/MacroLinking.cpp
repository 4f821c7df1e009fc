/*
 * Turns a knob drag into the amount by which a macro moves that knob's parameter. The tab's hooks,
 * connected by install(), call started(), then dragged() for the moves, then ended(). started()
 * notes the amount the drag begins from and opens the undo transaction; dragged() adds its delta
 * to that noted amount and writes the result into the mapping. source and linkingMacro must be set
 * before a drag starts.
 */
#include "plugin/editor/instrument_page/MacroLinking.h"

#include "plugin/editor/instrument_page/MacroCard.h"
#include "plugin/editor/sound_editing/SoundsTab.h"
#include "plugin/model/kit/SoundDeletion.h"
#include "plugin/model/params/SamplerParams.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/knob/Knob.h"

#include <cmath>

namespace params = klom::sampler_params;
namespace macros = klom::macros;

MacroAmountDrag::MacroAmountDrag (PluginProcessor& owner)
    : processor (owner)
{
}

void MacroAmountDrag::started (const macros::ParamRef& reference)
{
    // A parameter without a mapping starts from 0; an existing mapping is found by its parsed
    // reference and its stored amount clamped to -1..1.
    startAmount = 0.0f;
    refusalShown = false;
    processor.undoManager.beginNewTransaction ("Set macro amount");

    for (const auto& mapping : macros::mappingsOf (source, linkingMacro))
        if (macros::parseParamRef (mapping.getProperty ("parameter").toString()) == reference)
            startAmount = juce::jlimit (-1.0f, 1.0f, (float)mapping.getProperty ("amount", 0.0f));
}

void MacroAmountDrag::dragged (const macros::ParamRef& reference, float delta, bool fine)
{
    if (linkingMacro <= 0 || !source.isValid())
        return;

    const auto* record = params::findParam (reference.key);

    if (record == nullptr)
        return;

    // delta counts from the start of the drag, as startAmount stays fixed while it lasts; adding
    // it to the latest amount would count earlier movement twice.
    auto a = juce::jlimit (-1.0f, 1.0f, startAmount + delta);

    if (record->unit == params::semitones && record->scale == params::linear && record->minValue < record->maxValue)
    {
        const auto range = (double)record->maxValue - record->minValue;
        const auto step = fine ? 0.01 : 1.0;
        const auto steps = a * range / step;
        // Halves round away from zero, so both directions snap alike. With a range of 48
        // semitones, 0.26 is 12.48 steps, becomes 12 and gives 0.25; with fine steps it stays at
        // 12.48 semitones.
        const auto rounded = (steps < 0.0 ? -1.0 : 1.0) * std::floor (std::abs (steps) + 0.5);
        a = juce::jlimit (-1.0f, 1.0f, (float)(rounded * step / range));
    }

    auto& undo = processor.undoManager;
    auto mapping = macros::mapParameter (source, linkingMacro, reference, &undo, a);

    if (!mapping.isValid())
    {
        if (!refusalShown)
        {
            refusalShown = true;

            if (processor.userMessageHook)
                processor.userMessageHook (
                    "A parameter is modulated by 4 macros at most -- this one already has 4. Unmap one first.");
        }

        return;
    }

    if (const auto sound = klom::kit_edit::findSoundById (source, reference.soundId);
        sound.isValid() && processor.shortMessageCallback)
        processor.shortMessageCallback (params::macroDisplayName (source, linkingMacro) + " > " +
                                        klom::macro_text::paramDisplayName (reference.key) + ": " +
                                        klom::macro_text::amountText (reference.key, a) + ", " +
                                        klom::macro_text::effectText (sound, reference.key, a));

    mapping.setProperty ("amount", a, &undo);

    // An amount of 0, as reset() gives, doesn't start the automatic naming.
    if (a != 0.0f)
        macros::autoName (source, linkingMacro, &undo);
}

void MacroAmountDrag::ended() { processor.undoManager.beginNewTransaction(); }

void MacroAmountDrag::reset (const macros::ParamRef& reference)
{
    started (reference);
    dragged (reference, -startAmount, false);
    ended();
}

void MacroAmountDrag::install (SoundsTab& tab)
{
    // The hooks capture this, so the drag must live as long as the tab can call them.
    tab.onAmountDragStarted = [this] (const macros::ParamRef& reference) { started (reference); };
    tab.onAmountDragged = [this] (const macros::ParamRef& reference, float delta)
    { dragged (reference, delta, juce::ModifierKeys::currentModifiers.isShiftDown()); };
    tab.onAmountDragEnded = [this] { ended(); };
    tab.onAmountReset = [this] (const macros::ParamRef& reference) { reset (reference); };
}

void setKnobsAmountMode (Knob& knob, bool on)
{
    if (knob.dial.amountMode == on)
        return;

    knob.dial.amountMode = on;
    knob.dial.getProperties().set (Knob::amountModeProperty, on);
    knob.dial.repaint();
    knob.repaint();
}
