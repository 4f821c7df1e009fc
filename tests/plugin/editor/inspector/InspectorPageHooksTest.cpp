#include "plugin/editor/pad_sections/PadSectionsFixture.h"

#include "plugin/editor/drag/DragDescriptions.h"
#include "plugin/model/library/PeakCache.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "vq_touchfield/view/TouchField.h"
#include "vq_touchfield/view/ViewSession.h"

/* The main page's remaining hooks: the sample drag's picture over a block
   (drawn, and handed to a running drag), what the instrument page calls back,
   and the hidden sound-pool section (pick, "+ ADD SOUND", its caption). */

namespace
{
using pad_sections_test::PadSectionsFixture;
namespace S = klom::SoundIDs;

const juce::Colour blockColour (0xFF30A0E0);

bool closeColour (juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** Pixels of the area that differ between two images of one size. */
int changedPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return count;
}

struct InspectorPageHooks : PadSectionsFixture
{
    EditOverlay& overlay() { return editor->mainLayer.editOverlay; }

    juce::File wav (const juce::String& name)
    {
        return klom_test::writeToneWav (roots.temp.folder.getChildFile ("samples/" + name + ".wav"));
    }

    /** Real mouse events at a point of the editor's window. */
    void send (juce::Point<float> at, juce::ModifierKeys buttons)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                peer->getComponent().getLocalPoint (editor.get(), at), buttons,
                                juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    }

    /** The bounds of the picture a running drag shows: the container's child
        that floats on top and takes no clicks. */
    juce::Rectangle<int> dragPictureBounds()
    {
        auto& layer = editor->mainLayer;

        for (int i = layer.getNumChildComponents(); --i >= 0;)
        {
            auto* c = layer.getChildComponent (i);
            bool clicks = true, childClicks = true;
            c->getInterceptsMouseClicks (clicks, childClicks);

            if (c->isAlwaysOnTop() && !clicks && !childClicks)
                return c->getLocalBounds();
        }

        return {};
    }

    juce::Image paintedCaption (int count)
    {
        juce::Image image (juce::Image::ARGB, 200, 20, true);
        juce::Graphics g (image);
        InspectorPanel::paintSoundPoolCaption (g, image.getBounds(), count);
        return image;
    }
};

//==============================================================================
TEST_F (InspectorPageHooks, TheSampleCardCarriesItsWaveformBadgeAndOpacity)
{
    const auto file = wav ("kick");
    auto cache = klom::PeakCache::instance();

    // The peaks come from the cache's workers: wait until they are there.
    for (int i = 0; i < 500 && cache->peaksFor (file.getFullPathName(), nullptr) == nullptr; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    ASSERT_NE (cache->peaksFor (file.getFullPathName(), nullptr), nullptr);

    const auto copy = InspectorPanel::sampleDragPicture (file, blockColour, false);
    const auto replace = InspectorPanel::sampleDragPicture (file, blockColour, true);
    const auto bare = InspectorPanel::sampleDragPicture (juce::File ("/nowhere/none.wav"), blockColour, false);

    // The 81 x 41 card and the badge that hangs over its corner.
    EXPECT_EQ (copy.getBounds(), juce::Rectangle<int> (0, 0, 90, 50));

    // The outline in the block's colour at 70 %; the card inside it in tone 0.
    const auto edge = copy.getPixelAt (40, 0);
    EXPECT_TRUE (closeColour (edge, blockColour)) << edge.toDisplayString (true);
    EXPECT_NEAR (edge.getAlpha(), 0.7 * 255, 8);
    EXPECT_TRUE (closeColour (bare.getPixelAt (40, 3), klomui::tone (0)));
    EXPECT_NEAR (bare.getPixelAt (40, 3).getAlpha(), 0.7 * 255, 8);
    EXPECT_EQ (copy.getPixelAt (0, 0).getAlpha(), 0) << "the rounded corner stays clear";

    // The waveform fills its strip; the badges differ only in their glyph.
    EXPECT_GT (changedPixels (copy, bare, {4, 6, 73, 29}), 20);
    EXPECT_EQ (changedPixels (copy, bare, {0, 0, 70, 35}) - changedPixels (copy, bare, {4, 6, 66, 29}), 0);
    EXPECT_GT (changedPixels (copy, replace, {74, 34, 16, 16}), 0);
    EXPECT_EQ (changedPixels (copy, replace, {0, 0, 70, 50}), 0);
}

TEST_F (InspectorPageHooks, ASampleDragOverABlockShowsItsCard)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    juce::Array<juce::File> files{wav ("snare")};
    const auto samples = klom::drag::sampleFileDescription (files.begin(), files.size());
    auto& report = panel().blockRows.onDragOverBlock;
    ASSERT_TRUE (report != nullptr);

    // Without a running drag nothing happens.
    report (samples, blockColour, true);

    editor->addToDesktop (0);
    editor->setVisible (true);
    auto& layer = editor->mainLayer;
    auto& source = layer.tooltipFooter;
    const auto from = editor->getLocalArea (source.getParentComponent(), source.getBounds()).getCentre().toFloat();
    send (from, {});
    send (from, juce::ModifierKeys::leftButtonModifier);
    send (from + juce::Point<float> (6.0f, 0.0f), juce::ModifierKeys::leftButtonModifier);
    layer.startDragging (samples, &source, juce::ScaledImage (juce::Image (juce::Image::ARGB, 8, 8, true)), false);
    ASSERT_TRUE (layer.isDragAndDropActive());
    EXPECT_EQ (dragPictureBounds().getWidth(), 8);

    // Over no block, or for a drag without samples, the picture stays.
    report (samples, std::nullopt, false);
    report (juce::var ("gesture-block:1"), blockColour, true);
    EXPECT_EQ (dragPictureBounds().getWidth(), 8);

    report (samples, blockColour, true);
    EXPECT_EQ (dragPictureBounds().getWidth(), 90);
    EXPECT_EQ (dragPictureBounds().getHeight(), 50);

    send (from, {});

    for (int i = 0; i < 500 && layer.isDragAndDropActive(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

//==============================================================================
TEST_F (InspectorPageHooks, TheInstrumentPageCallsBack)
{
    add (klom_test::GroupBuilder ("a", 1)
             .sound ("/s/A.wav", 60)
             .sound ("/s/B.wav", 62)
             .pad (10, 0, {60})
             .pad (11, 0, {62}));
    auto hooks = panel().instrumentPageHooks();
    overlay().selectInstrument ("a");

    int requests = 0;
    panel().onBeginPlayfieldMode = [&requests] { ++requests; };
    hooks.request();
    EXPECT_EQ (requests, 1);

    // Adding a pad goes to the shown instrument.
    hooks.addPad();
    EXPECT_EQ (panel().padIdsOfInstrument ("a").size(), 3u);

    // A picked pad becomes the selection, with the tree at the pad level; a
    // negative id only sets the level.
    panel().treeFocusLevel = 0;
    hooks.padPicked (-1);
    EXPECT_EQ (panel().treeFocusLevel, 2);
    EXPECT_EQ (overlay().selectionKind, EditOverlay::SelectionKind::Instrument);
    hooks.padPicked (11);
    EXPECT_EQ (overlay().selectionKind, EditOverlay::SelectionKind::Pad);
    EXPECT_EQ (overlay().padId, 11);
    EXPECT_EQ (overlay().instrumentId, "a");

    // Notes sounded on the page mark the pads that play them.
    overlay().flashStarts.clear();
    hooks.notesPlayed ({62, 62});
    EXPECT_EQ (overlay().flashStarts.count (11), 1u);
    EXPECT_EQ (overlay().flashStarts.count (10), 0u);

    // A row's miniature draws the instrument's pads.
    juce::Image row (juce::Image::ARGB, 60, 40, true);
    {
        juce::Graphics g (row);
        hooks.paintRow (g, row.getBounds(), 11);
    }
    EXPECT_GT (changedPixels (row, juce::Image (juce::Image::ARGB, 60, 40, true), row.getBounds()), 0);

    // Without a selected instrument a picked pad selects nothing.
    overlay().clearSelection();
    hooks.padPicked (10);
    EXPECT_EQ (overlay().selectionKind, EditOverlay::SelectionKind::None);
}

TEST_F (InspectorPageHooks, ThePagesOwnPressesDoTheHooksWork)
{
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A.wav", 60).pad (10, 0, {60}));
    add (klom_test::GroupBuilder ("e", 2));
    auto& page = panel().instrumentPage;
    const auto pressAt = [&page] (juce::Point<int> at)
    {
        const auto time = juce::Time::getCurrentTime();
        auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        const juce::MouseEvent down (mouse, at.toFloat(), juce::ModifierKeys::leftButtonModifier,
                                     juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &page, &page,
                                     time, at.toFloat(), time, 1, false);
        page.mouseDown (down);
        const juce::MouseEvent up (mouse, at.toFloat(), {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f,
                                   0.0f, &page, &page, time, at.toFloat(), time, 1, false);
        page.mouseUp (up);
    };
    const auto showView = [&page] (InstrumentPage::View view)
    {
        page.view = view;
        page.relayout();
    };

    // The band that asks for a pad picks the instrument's first one.
    panel().selectInstrument ("a");
    ASSERT_EQ (page.soundSource, panel().soundSourceById ("a"));
    showView (InstrumentPage::View::pickPad);
    ASSERT_FALSE (page.pickPadRect.isEmpty());
    pressAt (page.pickPadRect.getCentre());
    EXPECT_EQ (overlay().selectionKind, EditOverlay::SelectionKind::Pad);
    EXPECT_EQ (overlay().padId, 10);
    EXPECT_EQ (panel().treeFocusLevel, 2);

    // On an instrument without pads it gives the instrument its first pad.
    panel().selectInstrument ("e");
    ASSERT_EQ (page.soundSource, panel().soundSourceById ("e"));
    showView (InstrumentPage::View::pickPad);
    pressAt (page.pickPadRect.getCentre());
    EXPECT_EQ (panel().padIdsOfInstrument ("e").size(), 1u);

    // The hint to touch a gesture asks for the playfield.
    int requests = 0;
    panel().onBeginPlayfieldMode = [&requests] { ++requests; };
    showView (InstrumentPage::View::sound);
    ASSERT_FALSE (page.touchHintRect().isEmpty()) << "no sound shows: the band writes the hint";
    pressAt (page.touchHintRect().getCentre());
    EXPECT_EQ (requests, 1);

    // The shown pad's gesture name and its swatch sound the pad on the playfield.
    auto log = std::make_shared<juce::StringArray>();
    auto& field = editor->mainLayer.touchField;
    vq_test::RecordingWidget widget (*instance, panel().padNodeById (10), 15, 10, log);
    field.addAndMakeVisible (widget, 0);
    widget.setBounds (100, 50, 80, 60);
    overlay().selectPad (10, "a");
    showView (InstrumentPage::View::sound);
    ASSERT_FALSE (page.gestureLabelRect().isEmpty()) << "[ touch ]";
    pressAt (page.gestureLabelRect().getCentre());
    EXPECT_EQ (log->joinIntoString ("|"), "10 down 3422 140,80|10 up 3422 140,80");

    log->clear();
    showView (InstrumentPage::View::mapping);
    ASSERT_FALSE (page.padsArea.swatch.isEmpty());
    pressAt (page.padsArea.swatch.getCentre());
    EXPECT_EQ (log->joinIntoString ("|"), "10 down 3422 140,80|10 up 3422 140,80");
    field.removeChildComponent (&widget);
}

TEST_F (InspectorPageHooks, APickedPoolSoundOpensTheSoundView)
{
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A.wav", 60).sound ("/s/B.wav", 62).pad (10, 0, {60}));
    panel().selectInstrument ("a");
    ASSERT_EQ (panel().shownBody(), "instrument");

    panel().soundPoolTab.onEditSound (62);
    EXPECT_EQ (panel().openSoundNote, 62);
    EXPECT_EQ (panel().shownBody(), "sound");

    // The coalesced rebuild points the sound view's tab at the instrument and its note.
    for (int i = 0; i < 200 && !panel().soundsTab.getSelectedSound().isValid(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    EXPECT_EQ ((int)panel().soundsTab.getSelectedSound()[S::minNote], 62);

    // From a pad, the instrument becomes the selection and shows the sound.
    overlay().selectPad (10, "a");
    ASSERT_EQ (panel().contextKind, InspectorPanel::Pad);
    panel().soundPoolTab.onEditSound (60);
    EXPECT_EQ (overlay().selectionKind, EditOverlay::SelectionKind::Instrument);
    EXPECT_EQ (panel().shownBody(), "sound");
    EXPECT_EQ (panel().openSoundNote, 60);
}

TEST_F (InspectorPageHooks, AddSoundAndTheCountCaption)
{
    add (klom_test::GroupBuilder ("a", 1).sound ("/s/A.wav", 60).pad (10, 0, {60}));
    panel().soundPoolTab.setSoundSource (panel().soundSourceById ("a"), blockColour);
    panel().addSoundButton.onClick();
    EXPECT_EQ (soundCount ("a"), 2);
    EXPECT_EQ (undo().getUndoDescription(), "Add sound");

    // The count sits at the right: tone 8 up to 127, tone 10 above; none for -1.
    const auto countColour = [this] (int count)
    {
        const auto image = paintedCaption (count);
        juce::Colour brightest (0x00000000);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 150; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > brightest.getAlpha())
                    brightest = image.getPixelAt (x, y);

        return brightest;
    };

    EXPECT_TRUE (closeColour (countColour (127), klomui::tone (8), 40));
    EXPECT_TRUE (closeColour (countColour (128), klomui::tone (10), 40));
    EXPECT_FALSE (closeColour (countColour (127), countColour (128), 4));
    EXPECT_EQ (countColour (-1).getAlpha(), 0);
    EXPECT_GT (changedPixels (paintedCaption (-1), juce::Image (juce::Image::ARGB, 200, 20, true), {0, 0, 100, 20}), 0);
}
} // namespace

namespace
{
/** The notice's painter drawn alone: where its ink lies, and its most opaque pixel. */
struct PaintedNotice
{
    PaintedNotice (klomui::Frame& notice, int width, int height)
        : image (juce::Image::ARGB, width, height, true)
    {
        juce::Graphics g (image);
        notice.painter (g, image.getBounds());

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (const auto pixel = image.getPixelAt (x, y); pixel.getAlpha() > 0)
                {
                    ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                        : ink.getUnion (juce::Rectangle<int> (x, y, 1, 1));

                    if (pixel.getAlpha() > strongest.getAlpha())
                        strongest = pixel;
                }
    }

    juce::Image image;
    juce::Rectangle<int> ink;
    juce::Colour strongest{0x00000000};
};

TEST_F (InspectorPageHooks, TheNoticesAreDrawnInTheirPlaces)
{
    // The inspector's notice: tone 8, inside a 16-px margin, centred.
    const PaintedNotice page (panel().mainPageNotice, 400, 200);
    EXPECT_TRUE (closeColour (page.strongest, klomui::tone (8))) << page.strongest.toDisplayString (true);
    EXPECT_TRUE (juce::Rectangle<int> (16, 16, 368, 168).contains (page.ink)) << page.ink.toString();
    EXPECT_NEAR (page.ink.getCentreY(), 100, 6);
    EXPECT_NEAR (page.ink.getCentreX(), 200, 6);

    // The empty pool's note: tone 8 from the top left of its area.
    const PaintedNotice pool (panel().poolEmptyNotice, 500, 32);
    EXPECT_TRUE (closeColour (pool.strongest, klomui::tone (8))) << pool.strongest.toDisplayString (true);
    EXPECT_LT (pool.ink.getX(), 4);
    EXPECT_LT (pool.ink.getY(), 8);
}

TEST_F (InspectorPageHooks, TheHeadsCaptionsMeasureAndPaintTheirLooks)
{
    struct Case
    {
        klomui::Frame* frame;
        const char* text;
        int size;
        bool bold;
        float kerning;
        int extraWidth;
        int tone;
    };

    const Case cases[] = {
        {&panel().instrumentsCaption, "INSTRUMENTS", 4, true, 0.14f, 4, 7},
        {&panel().quantizeCaption, "QUANTIZE", 3, false, 0.08f, 2, 8},
    };

    for (const auto& c : cases)
    {
        auto font = klomui::font (c.size, c.bold);
        font.setExtraKerningFactor (c.kerning);
        const int width = (int)std::ceil (font.getStringWidthFloat (c.text)) + c.extraWidth;
        EXPECT_EQ (c.frame->measurer ({}), juce::Point<int> (width, 20)) << c.text;

        const PaintedNotice painted (*c.frame, width, 20);
        EXPECT_TRUE (closeColour (painted.strongest, klomui::tone (c.tone))) << c.text;
        EXPECT_LT (painted.ink.getX(), 3) << c.text;
        EXPECT_GT (painted.ink.getRight(), width - c.extraWidth - 4) << c.text << ": the whole text, no ellipsis";
    }
}
TEST_F (InspectorPageHooks, TheHiddenPadsCaptionAndTheBackgroundsOfTheQuantizeRowAndInstrumentsColumn)
{
    // The pads section opens with its 18-px "PADS" caption.
    ASSERT_GT (panel().padsSection.getNumChildComponents(), 0);
    EXPECT_EQ (panel().padsSection.getChildComponent (0), &panel().padsCaption);
    const PaintedNotice pads (panel().padsCaption, 100, 18);
    EXPECT_TRUE (closeColour (pads.strongest, klomui::tone (7))) << pads.strongest.toDisplayString (true);
    EXPECT_LT (pads.ink.getX(), 3);

    // The quantize row and the instruments column are tone-0 cards, of corner 6 and 10:
    // filled at the centre and past the corner's radius along the top edge, clear in the corners.
    const struct
    {
        klomui::Frame* frame;
        int w, h, corner;
    } cards[] = {{&panel().quantizeRow, 120, 30, 6}, {&panel().bodyFrame, 200, 120, 10}};

    for (const auto& card : cards)
    {
        juce::Image image (juce::Image::ARGB, card.w, card.h, true);
        {
            juce::Graphics g (image);
            card.frame->painter (g, image.getBounds());
        }
        EXPECT_EQ (image.getPixelAt (card.w / 2, card.h / 2), klomui::tone (0)) << card.corner;
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << card.corner;
        EXPECT_EQ (image.getPixelAt (card.w - 1, card.h - 1).getAlpha(), 0) << card.corner;
        EXPECT_EQ (image.getPixelAt (card.corner + 4, 0), klomui::tone (0)) << card.corner;
    }
}
} // namespace
