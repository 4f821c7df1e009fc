// The install view of the DEVICES screen: the Padwright app's store codes.

#include "plugin/editor/library/DevicesPanel.h"

#include "HelpImages.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

#include <cmath>

const juce::String DevicesPanel::Install::headline{
    "Install the free Vantorquell Padwright app on your phone or tablet"};
const juce::String DevicesPanel::Install::wifiNote{"Then put the device on the same Wi-Fi as this computer."};

DevicesPanel::Install::Install()
{
    appleCode = juce::ImageCache::getFromMemory (HelpImages::appCodeA_png, HelpImages::appCodeA_pngSize);
    androidCode = juce::ImageCache::getFromMemory (HelpImages::appCodeB_png, HelpImages::appCodeB_pngSize);
    appStoreBadge = juce::ImageCache::getFromMemory (HelpImages::storeBadgeA_png, HelpImages::storeBadgeA_pngSize);
    googlePlayBadge = juce::ImageCache::getFromMemory (HelpImages::storeBadgeB_png, HelpImages::storeBadgeB_pngSize);
    setInterceptsMouseClicks (false, false);
}

// Wraps the text at the width, taken as at least 1 px, and rounds the laid-out height up to whole
// pixels. The result is at least one line of the font, so an empty text still keeps its line.
int DevicesPanel::Install::textHeight (const juce::Font& font, const juce::String& text, int width)
{
    juce::GlyphArrangement arrangement;
    arrangement.addJustifiedText (font, text, 0.0f, 0.0f, (float)juce::jmax (width, 1), juce::Justification::left);
    const auto measured = (int)std::ceil (arrangement.getBoundingBox (0, -1, true).getHeight());
    return juce::jmax (measured, (int)std::ceil (font.getHeight()));
}

// Stacks the parts downwards, each placed from the measured height of those above. Both
// getNaturalSize and paint come through here, so the height asked for and the picture drawn agree
// for the same width.
DevicesPanel::Install::Layout DevicesPanel::Install::layoutFor (int width)
{
    Layout layout;
    const auto h1 = textHeight (klomui::font (2, false), headline, width);
    layout.headline = {0, 0, width, h1};

    // Both cases meet at 92 px, where (92 - 12) / 2 is 40. A width of 240 gives codes of 114 px
    // and d = 0; at 300 the codes stop at 120 and d = 24 centres the pair. Below 92 they stay at
    // 40 and d turns negative, so they stick out equally on both sides.
    const auto c = width >= 92 ? juce::jmin ((width - 12) / 2, 120) : 40;
    const auto d = (width - 2 * c - 12) / 2;
    layout.appleCode = {d, h1 + 12, c, c};
    layout.androidCode = {d + c + 12, h1 + 12, c, c};

    // The badges keep their pictures' proportions, 6 px under the codes.
    const auto yb = h1 + c + 18;
    const auto b = (int)std::nearbyint ((double)c * 142.0 / 479.0);
    layout.appStoreBadge = {d, yb, c, b};
    layout.googlePlayBadge = {d + c + 12, yb, c, b};

    const auto w2 = juce::jmax (width - 24, 1);
    const auto h2 = textHeight (klomui::font (3, false), wifiNote, w2);
    // The icon and the note share a row as tall as the taller of them, with the icon centred in
    // it. The 20 in the total height is the 12 px gap above this row plus 8 px below it.
    const auto m = juce::jmax (h2, 16);
    layout.wifiIcon = {0, yb + b + 12 + (m - 16) / 2, 16, 16};
    layout.wifiNote = {24, yb + b + 12, w2, h2};
    layout.height = yb + b + m + 20;
    return layout;
}

juce::Point<int> DevicesPanel::Install::getNaturalSize (klomui::SizeHint hint)
{
    // Without a width to wrap at, the height is the one for 240 px and the width is reported as 0.
    if (hint.width > 0)
        return {hint.width, layoutFor (hint.width).height};

    return {0, layoutFor (240).height};
}

void DevicesPanel::Install::paint (juce::Graphics& g)
{
    const auto layout = layoutFor (getWidth());

    const auto headlineFont = klomui::font (2, false);
    g.setColour (klomui::tone (6));
    g.setFont (headlineFont);
    // The y passed here is the baseline of the first line, so the ascent is added to the top of
    // the area.
    g.drawMultiLineText (headline, 0, layout.headline.getY() + (int)headlineFont.getAscent(), getWidth(),
                         juce::Justification::left);

    const auto drawFitted = [&g] (const juce::Image& image, juce::Rectangle<int> area)
    {
        if (!image.isValid())
            return;

        // The smaller of the two ratios fits the whole image into the area without distorting it;
        // the validity check above also keeps a zero image size out of these divisions.
        const auto scale = juce::jmin ((float)area.getWidth() / (float)image.getWidth(),
                                       (float)area.getHeight() / (float)image.getHeight());
        const auto size = juce::Point<float> ((float)image.getWidth(), (float)image.getHeight()) * scale;
        const auto target = juce::Rectangle<float> (size.x, size.y).withCentre (area.toFloat().getCentre());
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (image, target);
    };

    drawFitted (appleCode, layout.appleCode);
    drawFitted (androidCode, layout.androidCode);
    drawFitted (appStoreBadge, layout.appStoreBadge);
    drawFitted (googlePlayBadge, layout.googlePlayBadge);

    g.setColour (klomui::tone (7));
    drawIcon (g, "wifi", layout.wifiIcon.toFloat());

    const auto noteFont = klomui::font (3, false);
    g.setFont (noteFont);
    g.drawMultiLineText (wifiNote, layout.wifiNote.getX(), layout.wifiNote.getY() + (int)noteFont.getAscent(),
                         layout.wifiNote.getWidth(), juce::Justification::left);
}
