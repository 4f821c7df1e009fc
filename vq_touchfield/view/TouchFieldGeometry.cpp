/*
 * Works out which part of the map a field shows, and where a straight path enters and leaves a
 * rectangle. Both functions depend on their arguments alone and keep no state, so they can be
 * called in any order.
 */
#include "vq_touchfield/view/TouchFieldGeometry.h"

#include <cmath>

namespace vq_touchfield::geometry
{
juce::Rectangle<float> visibleRect (float width, float height, juce::Rectangle<float> mapView, int fitMode)
{
    if (width < 1.0f || height < 1.0f || mapView.getWidth() <= 0.0f || mapView.getHeight() <= 0.0f || fitMode == 2)
        return mapView;

    const auto sx = width / mapView.getWidth();
    const auto sy = height / mapView.getHeight();
    // Pixels per map unit. A 200 x 100 field over a 1 x 1 view has sx 200 and sy 100: fit takes
    // 100 and shows 2 x 1, fill takes 200 and shows 1 x 0.5.
    const auto s = fitMode != 0 ? juce::jmin (sx, sy) : juce::jmax (sx, sy);
    const auto vw = width / s;
    const auto vh = height / s;

    return {mapView.getCentreX() - vw / 2.0f, mapView.getCentreY() - vh / 2.0f, vw, vh};
}

Clip clipPath (juce::Point<float> a, juce::Point<float> b, float x0, float y0, float x1, float y1)
{
    Clip clip;
    const auto d = b - a;
    float near = 0.0f;
    bool crossed = false;

    // x slab
    if (std::abs (d.x) < 1.0e-9f)
    {
        if (a.x < x0 || a.x > x1)
            return clip;

        clip.tEnter = 0.0f;
        clip.tExit = 1.0f;
    }
    else
    {
        const auto t0 = (x0 - a.x) / d.x;
        const auto t1 = (x1 - a.x) / d.x;
        // Negative when the path starts beyond this side: it then enters at 0 and has crossed no x
        // edge.
        near = juce::jmin (t0, t1);
        clip.tEnter = juce::jmax (near, 0.0f);
        clip.tExit = juce::jmin (juce::jmax (t0, t1), 1.0f);

        if (clip.tExit < clip.tEnter)
            return clip;

        // t1 is the smaller only when d.x is negative: a path going left meets x1 first.
        clip.edge = t1 < t0 ? Edge::right : Edge::left;
        crossed = near > 0.0f;
    }

    // y slab
    if (std::abs (d.y) < 1.0e-9f)
    {
        if (a.y < y0 || a.y > y1)
            return clip;
    }
    else
    {
        const auto s0 = (y0 - a.y) / d.y;
        const auto s1 = (y1 - a.y) / d.y;
        const auto nearY = juce::jmin (s0, s1);

        // The path is inside only once it is inside both slabs, so the later entry names the edge.
        // On an exact corner tie the x edge stays.
        if (nearY > clip.tEnter)
        {
            clip.edge = s1 < s0 ? Edge::bottom : Edge::top;
            crossed = nearY > 0.0f;
        }

        clip.tEnter = juce::jmax (clip.tEnter, nearY);
        clip.tExit = juce::jmin (clip.tExit, juce::jmax (s0, s1));
    }

    clip.hit = clip.tEnter <= clip.tExit;

    if (!crossed)
        clip.edge.reset();

    return clip;
}
} // namespace vq_touchfield::geometry
