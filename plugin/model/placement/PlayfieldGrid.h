#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

/** The authoring grid of the playfield, shared by every instance of the
    process: the grid size box switches it and steps it through its table, the
    edit overlay snaps pads to it and draws it, device frames snap to it. The
    step is a fraction of the map's side; 0 means the grid is off. Written on
    the message thread only; not saved. */
namespace klom::playfield
{
inline std::atomic<float> gridStep{0.025f};
/** The last step that was not 0; switching the grid on again restores it. */
inline std::atomic<float> lastGridStep{0.025f};
inline constexpr std::array<float, 7> gridSteps{0.0125f, 0.025f, 0.05f, 0.1f, 0.2f, 0.4f, 0.8f};

/** The step when the grid is on, else the remembered one. */
inline float effectiveGridStep()
{
    const auto step = gridStep.load();
    return step > 0.0f ? step : lastGridStep.load();
}

/** The table index of a step within 0.001 of an entry; 0 when none matches. */
inline int gridStepIndex (float step)
{
    for (size_t i = 0; i < gridSteps.size(); ++i)
        if (std::abs (step - gridSteps[i]) <= 0.001f)
            return (int)i;

    return 0;
}

/** Off when on (remembering the step), on with the remembered step when off. */
inline void toggleGrid()
{
    if (const auto step = gridStep.load(); step > 0.0f)
    {
        lastGridStep = step;
        gridStep = 0.0f;
    }
    else
    {
        gridStep = lastGridStep.load();
    }
}

/** One table entry finer (direction < 0) or coarser (> 0) than the effective
    step, kept within the table; switches the grid on. */
inline void stepGrid (int direction)
{
    const auto index =
        juce::jlimit (0, (int)gridSteps.size() - 1, gridStepIndex (effectiveGridStep()) + (direction < 0 ? -1 : 1));
    lastGridStep = gridSteps[(size_t)index];
    gridStep = gridSteps[(size_t)index];
}

/** The step as the grid box shows it: percent of the map with at most two
    decimals and no trailing zeros ("1.25", "2.5", "80"), "OFF" when off. */
inline juce::String gridStepText (float step)
{
    if (!(step > 0.0f))
        return "OFF";

    // Rounded half away from zero at two decimals.
    const auto hundredths = std::round ((double)step * 100.0 * 100.0);
    auto text = juce::String (hundredths / 100.0, 2);

    if (text.containsChar ('.'))
    {
        text = text.trimCharactersAtEnd ("0");
        text = text.trimCharactersAtEnd (".");
    }

    return text.isEmpty() || text == "-0" ? juce::String ("0") : text;
}
} // namespace klom::playfield
