/*
 * Gives drawing tests an in-memory image to paint into and ways to ask what was painted. A test
 * builds a canvas, paints through a callback and then reads single pixels, counts or the bounding
 * box. Whether a pixel counts as painted is decided against the background colour, so paint that
 * leaves exactly that colour is not noticed.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace vq_test
{
/** Painting into an image and reading it back, for drawing tests. */
struct Canvas
{
    Canvas (int width, int height, juce::Colour background = juce::Colour (0x00000000))
        : image (juce::Image::ARGB, width, height, true)
        , background (background)
    {
        image.clear (image.getBounds(), background);
    }

    juce::Graphics graphics() { return juce::Graphics (image); }

    // The graphics context lives just for this call, so drawing has ended before a test reads
    // pixels.
    void paint (const std::function<void (juce::Graphics&)>& painter)
    {
        juce::Graphics g (image);
        painter (g);
    }

    juce::Colour at (int x, int y) const { return image.getPixelAt (x, y); }

    /** What a pixel of this canvas looks like after one plain fill in the colour. */
    juce::Colour filledWith (juce::Colour colour) const
    {
        // Sends the background through the same store and read as the canvas, since a translucent
        // colour can come back slightly rounded from premultiplied pixels.
        juce::Image one (juce::Image::ARGB, 1, 1, true);
        one.clear (one.getBounds(), background);
        juce::Graphics g (one);
        g.fillAll (colour);
        return one.getPixelAt (0, 0);
    }

    bool untouched (int x, int y) const { return at (x, y) == filledWith (juce::Colour (0x00000000)); }

    /** The smallest rectangle holding every pixel that differs from the background. */
    juce::Rectangle<int> paintedArea() const
    {
        juce::Rectangle<int> area;
        bool any = false;
        const auto empty = filledWith (juce::Colour (0x00000000));

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) != empty)
                {
                    const juce::Rectangle<int> pixel (x, y, 1, 1);
                    area = any ? area.getUnion (pixel) : pixel;
                    any = true;
                }

        // Still the empty rectangle if no pixel differed.
        return area;
    }

    int countPixels (const std::function<bool (juce::Colour)>& predicate) const
    {
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += predicate (image.getPixelAt (x, y)) ? 1 : 0;
        return count;
    }

    // A juce::Image is a shared handle, so a copied Canvas shows the same pixels.
    juce::Image image;
    juce::Colour background;
};
} // namespace vq_test
