#pragma once

#include "vq_touchfield/session/InstrumentLevels.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vq_touchfield
{
/** What the OpenGL renderer draws for one widget or one shape of a touch field.
    Rebuilt whole on the message thread, copied whole by the render thread; the
    start values below are what every widget begins with. Colours are ARGB;
    times are seconds of the high-resolution millisecond counter modulo 1000,
    -1000 for never. Positions are field pixels from the visible rectangle's
    origin. */
struct RenderRecord
{
    bool visible = false;
    juce::Rectangle<float> bounds;
    juce::uint32 fillColour = 0x00000000;
    juce::uint32 strokeColour = 0x00000000;
    float cornerRadius = 0.0f;
    float borderWidth = 0.0f;
    std::array<juce::Point<float>, 4> points{};
    juce::int32 pointCount = 0;
    std::array<float, 4> sideStyles{1.0f, 1.0f, 1.0f, 1.0f};
    juce::uint32 shapeColour = 0xffffffff;
    juce::int32 shapeValue = -1;
    juce::int32 shapeId = -1;
    bool shapeFlag = false;
    bool crosshairX = false;
    bool crosshairY = false;
    std::array<float, 2> crosshairPoint{};
    float crosshairWidth = 0.0f;
    juce::uint8 edges = 0;
    juce::uint8 edgeFlash = 0;
    float edgeFlashTime = -1000.0f;
    std::array<float, 2> impactDirection{};
    float impactStrength = 0.0f;
    float impactTime = -1000.0f;
    std::shared_ptr<InstrumentLevels::Cell> levelCell;
    std::shared_ptr<std::vector<std::shared_ptr<InstrumentLevels::Cell>>> noteLevelCells;
    juce::Rectangle<float> shapeBounds;
    juce::uint8 shakeFlash = 0;
    float shakeFlashTime = -1000.0f;
    std::array<float, 2> follow{};
    juce::uint8 shakes = 0;
    float glow = 0.0f;
    juce::int32 impactFx = 0;
    juce::int32 impactFx2 = 0;
    float trailTime = -1000.0f;
    std::array<float, 2> touchOffset{};
    std::array<float, 2> trailOffset{};
};

/** One widget's record beside the spin lock that guards it. Held under shared
    ownership by the widget and by the field's hand-off list, so that a render
    thread holding a copy of that list never reads a widget's record after the
    widget is gone. */
struct RenderSlot
{
    juce::SpinLock lock;
    RenderRecord record;

    /** A stable value of the widget, (plug-in id << 32) | widget id: keys its
        tube's neon flicker. */
    std::uint64_t neonSeed = 0;
};

/** The names the renderer's code reads them by. */
using PadRenderState = RenderRecord;
using LevelSample = InstrumentLevels::Cell;
} // namespace vq_touchfield
