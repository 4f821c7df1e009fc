#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <utility>
#include <vector>

/** The editor's size and renderer rules, kept apart from any window or screen
    so that they can be checked on their own. */
namespace klom::editor_geometry
{
inline constexpr int designWidth = 1216;
inline constexpr int designHeight = 704;
inline constexpr int maxWidth = 7296;
inline constexpr int maxHeight = 2112;
/** The height a display must offer per unit of scale: the design height plus
    room for the host's title bar. */
inline constexpr int heightWithTitle = 734;

/** One display as the desktop lists it. */
struct DisplayArea
{
    juce::Rectangle<int> total;
    juce::Rectangle<int> user;
};

/** The scale the editor opens at: the stored scale, no more than the display
    under the top-left corner (else the one whose centre is nearest; the later
    one on a tie) allows, and kept within 1.0 ... 3.0. */
double initialScale (double storedScale, juce::Point<int> topLeftOnScreen, const std::vector<DisplayArea>& displays);

/** The design size times the scale, rounded. */
juce::Point<int> sizeForScale (double scale);

/** What a resize stores as the remembered scale: height / 704 when the height
    is above 0 and the UI scale is exactly 1.0; nothing otherwise. */
std::optional<double> scaleToStore (int height, float uiScale);

/** What covers the main playfield, and whether OpenGL may be used at all. */
struct RendererFlags
{
    bool gl = true;
    bool windowOpen = false;
    bool modalVisible = false;
    bool settingsVisible = false;
    bool presetVisible = false;
    bool onboardingActive = false;
    bool waiting = false;
    bool devicesOpen = false;
    bool editMode = false;
    bool internalDrag = false;
};

/** Which of the three touch fields gets the renderer; at most one does. */
struct RendererChoice
{
    bool main = false;
    bool preview = false;
    bool stage = false;

    bool operator== (const RendererChoice&) const = default;
};

/** True when anything keeps the main playfield from drawing with OpenGL. */
bool mainPlayfieldBlocked (const RendererFlags& flags);

RendererChoice chooseRenderers (const RendererFlags& flags);

/** The preset stage's framing: the playfield's size, and the map rectangle the
    stage shows so that it matches the playfield's own fitting. */
std::pair<juce::Rectangle<float>, juce::Rectangle<float>> framePlayfield (int width, int height,
                                                                          juce::Rectangle<float> mapRect, int fitMode);
} // namespace klom::editor_geometry
