/*
 * Lays out and paints an instrument's page and routes presses on its painted parts to the host.
 * Changes in the child components come back through callbacks to relayout(), which runs resized(),
 * repaints and tells the host. resized() settles the macro area's height first, gives the upper
 * section what remains, and writes the rectangles that paint() and the mouse handlers read later.
 * An empty rectangle means that part is absent, so what is drawn and what can be pressed follow
 * the same layout. Anything that changes the view or a child's height needs a new resized() before
 * those rectangles are right.
 */
#include "plugin/editor/instrument_page/InstrumentPage.h"

#include "plugin/editor/tracing/TimingTrace.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/layout/Layout.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/panels/Panel.h"

namespace
{
// Rounds up so that the measured text fits its rectangle. The kerning must equal the one used for
// drawing: "QUANTIZE" is measured and painted with 0.08.
int pageTextWidth (const juce::String& text, bool bold, float kerning = 0.0f)
{
    auto font = klomui::font (3, bold);

    if (kerning != 0.0f)
        font.setExtraKerningFactor (kerning);

    return (int)std::ceil (font.getStringWidthFloat (text));
}
} // namespace

InstrumentPage::InstrumentPage (PluginProcessor& processorToUse)
    : processor (processorToUse)
    , soundsTab (processorToUse)
{
    // The sounds tab shows the sound editor alone: the title band names the pad instead.
    soundsTab.editorOnly = true;
    soundsTab.refresh();
    soundsTab.border = juce::BorderSize<int> (0, 12, 12, 12);
    soundsTab.resized();
    soundsTab.sampleHeader = false;
    soundsTab.refresh();
    soundsTab.resized();
    soundsTab.repaint();
    soundsTab.onSoundDeleted = [this]
    {
        // The note's sound no longer exists, so the page forgets the note before laying itself out
        // again.
        shownNote = -1;
        relayout();
    };
    soundsTab.onChanged = [this] { relayout(); };
    soundsTab.onSampleFileDropped = [this] (const juce::File& file) { assignSamples ({file}); };
    soundsTab.onMacrosChanged = [this] (const std::vector<int>& notes)
    {
        if (onFlashNotes)
            onFlashNotes (notes);
    };
    amountDrag.install (soundsTab);

    quantizeCombo.onChange = [this] { quantizeChosen(); };
    quantizeCombo.getProperties().set ("klomui.role", 8);
    quantizeCombo.getProperties().set ("klomui.textSize", 3);
    // Children added this way start hidden; resized() decides when they show.
    addChildComponent (quantizeCombo);

    padName.textSize = 3;
    padName.setTooltip ("Double-click to name this pad. Empty: back to its number");
    // Returns no text because paint() draws the title itself; the editor gets its text from
    // getEditText.
    padName.getText = [] { return juce::String(); };
    padName.getEditText = [this] { return padEditText(); };
    padName.onRename = [this] (const juce::String& text) { commitPadName (text); };
    addAndMakeVisible (padName);

    folderButton.onClick = [this] { folderClicked(); };
    addChildComponent (folderButton);

    padInspector.onLayoutChanged = [this] { relayout(); };
    padInspector.onShowMacroCard = [this] (int n)
    {
        if (n < 1 || n > klom::macros::numMacros)
            return;

        // The strip's natural height may grow with its list, so the whole page is laid out again.
        macroStrip.setListShown (true);
        relayout();
    };

    wireMacroStrip();
    macroScroller.fillViewportHeight = false;
    macroScroller.setViewedComponent (&macroStrip, false);
    macroScroller.heightForWidth = [this] (int) { return macroNaturalHeight(); };
    addAndMakeVisible (macroScroller);

    splitGrip.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    splitGrip.setTooltip ("Drag to share the height between the sampler and the macros. Double-click: automatic");
    // A drag starts from the height last laid out, which may differ from the one last asked for.
    splitGrip.getStart = [this] { return macroHeight; };
    splitGrip.onDrag = [this] (int height)
    {
        // The raw height is stored and resized() limits it. The page's outer size does not change,
        // so the host is not told.
        manualMacroHeight = height;
        resized();
    };
    splitGrip.onDoubleClick = [this]
    {
        // Any negative value means automatic.
        manualMacroHeight = -1;
        resized();
    };
    addChildComponent (splitGrip);

    padScroller.heightForWidth = [this] (int width) { return padNaturalHeight (width); };
    soundScroller.setViewedComponent (&soundsTab, false);
    soundScroller.heightForWidth = [this] (int width) { return soundsTab.heightForWidth (width); };
    addChildComponent (padScroller);
    addChildComponent (soundScroller);
}

InstrumentPage::~InstrumentPage()
{
    // The scrollers show members of this page without owning them, so they let go before any
    // member is destroyed.
    soundScroller.setViewedComponent (nullptr, false);
    padScroller.setViewedComponent (nullptr, false);
    macroScroller.setViewedComponent (nullptr, false);
}

void InstrumentPage::relayout()
{
    // Called directly because the page's own bounds have not changed, so JUCE would not call it.
    resized();
    repaint();

    if (onLayoutChanged)
        onLayoutChanged();
}

int InstrumentPage::comboNaturalWidth() const
{
    auto& lf = const_cast<InstrumentPage*> (this)->getLookAndFeel();
    // The cast is there because the look-and-feel call takes a non-const combo box; it is used
    // here just to measure.
    const auto font = lf.getComboBoxFont (const_cast<klom::quant::QuantCombo&> (quantizeCombo));
    return (int)std::ceil (font.getStringWidthFloat (quantizeCombo.getText())) + 40;
}

int InstrumentPage::padNaturalHeight (int width) { return padInspector.getNaturalSize ({width, -1}).y; }

//==============================================================================
void InstrumentPage::resized()
{
    const int W = getWidth(), H = getHeight();
    refreshMacroHighlights();

    const bool tabShows = soundsTab.isVisible();
    const bool padShows = padInspector.isVisible();
    // U is the height the upper section would like, R the same with the gap of 8 below it. In the
    // sound view 50 is the 38 pixel title row plus 12, and 106 is that 50 plus the 56 pixel
    // message. In the pickPad view, 82 is its 74 pixel band plus the gap.
    int U = 0, R = 0;

    if (view == View::sound)
    {
        U = tabShows ? soundsTab.heightForWidth (W) + 50 : 106;
        R = U + 8;
    }
    else if (view == View::mapping && padShows)
    {
        U = 50 + padNaturalHeight (W);
        R = U + 8;
    }
    else if (view == View::pickPad)
    {
        R = 82;
    }

    // Set before the macro area is measured, since its natural height depends on how much of the
    // list may show. With H 900 and U 400 the list may take 900 - 408 - 230 = 262; it never gets
    // less than 96.
    macroListMaxHeight = juce::jmax (H - R - 230, 96);

    if (macroStrip.listMaxHeight != macroListMaxHeight)
        macroStrip.listMaxHeight = macroListMaxHeight;

    const int M = macroNaturalHeight();
    bool gripShown = false;

    if (view == View::sound)
    {
        // A is the room under a full-height upper section, a the part of it the macros use. With H
        // 600, U 400 and M 300, both are 192, and the 108 missing pixels bring up the grip. A
        // dragged 250 is then used as it is, 350 becomes 300, and 150 falls back to 192. The
        // macros can therefore grow at the sound editor's cost but not shrink below the automatic
        // height.
        const int A = juce::jmax (H - (U + 8), 46);
        const int a = juce::jmin (A, M);
        gripShown = M - a >= 7;
        macroHeight =
            gripShown && manualMacroHeight >= 0 && manualMacroHeight >= a ? juce::jmin (manualMacroHeight, M) : a;
    }
    else
    {
        macroHeight = M;
    }

    quantizeCombo.setVisible (view == View::sound);
    folderButton.setVisible (view == View::sound && (tabShows || explicitGesture.has_value()));

    // Cleared on every layout, so a part that is not placed below is neither painted nor pressed
    // at its old position.
    padsArea = {};
    soundArea = {};
    titleRect = quantizeLabelRect = fillerRect = pickPadRect = padsPanelRect = titleBandRect = {};
    // The most the upper section may take once the macros and the gap are served. A section
    // wanting more is cut to this and scrolls.
    const int D = juce::jmax (H - macroHeight - 8, 0);
    int E = 0;

    if (view == View::sound)
    {
        const int S = juce::jmin (D, U);
        titleBandRect = {0, 0, W, S};
        // The row is filled from the right, and r is the width still free from x = 12. At W 500: r
        // is 476, the folder button and its gap leave 446, a 110 wide combo goes to x = 348 and
        // leaves 336. Then come the label and, with what is left, the title. The juce::jmin calls
        // keep r from passing below zero on a narrow page.
        int r = W - 24;

        const int folderWidth = juce::jmin (r, 26);
        folderButton.setBounds (W - folderWidth - 12, 12, folderWidth, 26);
        r -= folderWidth;
        r -= juce::jmin (r, 4);

        const int c = comboNaturalWidth();
        comboMeasuredWidth = c;
        // At least 110 wide. Longer text may widen it as long as 150 stay free: with r at 446 and
        // a natural width of 400 it gets 296.
        const int J = c < 110 ? 110 : juce::jmin (c, juce::jmax (r - 150, 110));
        const int m = juce::jmin (r, J);
        r -= m;
        // If the free slot m is narrower than J, the combo keeps its width and is centred on the
        // slot.
        quantizeCombo.setBounds (12 + r + (m - J) / 2, 14, J, 22);
        r -= juce::jmin (r, 4);

        const int q = juce::jmin (pageTextWidth ("QUANTIZE", false, 0.08f) + 2, r);
        r -= q;
        quantizeLabelRect = {r + 12, 12, q, 26};
        r -= juce::jmin (r, 8);
        titleRect = {12, 12, r, 26};
        // Covers little more than the painted title, so that presses further right reach the page,
        // where the gesture label is tested.
        padName.setBounds (12, 12, juce::jmax (juce::jmin (pageTextWidth (padTitle(), true) + 12, r), 0), 26);

        layoutArea (soundArea, true, W, 38, S);
        E = S + 8;
    }
    else
    {
        soundScroller.setVisible (false);
        padName.setBounds ({});
    }

    if (view == View::mapping && padShows)
    {
        const int P = juce::jmin (D, U);
        layoutArea (padsArea, false, W, 0, P);
        padsPanelRect = padsArea.whole;
        E = P + 8;
    }
    else
    {
        padScroller.setVisible (false);
    }

    const bool editorShows = view == View::sound && soundsTab.isVisible();

    // Touches the strip only when the state changes, since resized() runs often, for instance
    // during a grip drag.
    if (macroStrip.linkButtonsShown != editorShows)
    {
        macroStrip.linkButtonsShown = editorShows;
        macroStrip.resized();
        macroStrip.repaint();
    }

    // Linking works on the sound editor's knobs, so it ends when the editor is no longer shown.
    if (!editorShows && amountDrag.linkingMacro != 0)
        cancelLinking();

    macroScroller.setBounds (0, E, W, macroHeight);
    macroScroller.fitContent();

    if (gripShown)
    {
        const bool wasHidden = !splitGrip.isVisible();
        // The gap runs from E - 8 to E; the 14 pixel grip covers it and reaches 3 pixels over each
        // neighbour. That overlap is why it is brought to the front when it appears.
        splitGrip.setBounds (0, E - 11, W, 14);
        splitGrip.setVisible (true);

        if (wasHidden)
            splitGrip.toFront (false);
    }
    else
    {
        splitGrip.setVisible (false);
    }

    int y = macroScroller.getBottom() + 8;

    if (view == View::pickPad && W > 0)
    {
        pickPadRect = {0, y, W, 74};
        y += 74 + 8;
    }

    // A remainder under 24 pixels stays unpainted instead of becoming a thin panel.
    if (H - y >= 24)
        fillerRect = {0, y, W, H - y};
}

// Places one upper section between top and bottom and shows or hides its scroller. The area is
// left empty when there is nothing to show, and paint() uses that to choose between the sound area
// and the touch hint. A negative bottom stands for the page's lower edge.
void InstrumentPage::layoutArea (PageArea& area, bool soundSide, int width, int top, int bottom)
{
    if (bottom < 0)
        bottom = getHeight();

    area = {};

    if (soundSide)
    {
        if (soundsTab.isVisible())
        {
            if (soundScroller.getViewedComponent() != &soundsTab)
                soundScroller.setViewedComponent (&soundsTab, false);

            soundScroller.setBounds (0, top + 12, width, juce::jmax (bottom - top - 12, 0));
            soundScroller.setVisible (true);
            soundScroller.fitContent();
            area.whole = {0, top, width, bottom - top};
        }
        else if (explicitGesture.has_value())
        {
            soundScroller.setVisible (false);
            area.message = {12, top + 12, width - 24, 56};
            area.whole = {0, top, width, bottom - top};
        }
        else
        {
            soundScroller.setVisible (false);
        }

        return;
    }

    if (!padInspector.isVisible())
    {
        padScroller.setVisible (false);
        return;
    }

    // The swatch gives way first on a narrow page, then the gap. At width 300 the swatch is 26,
    // the gap 4, and the title starts at 42 with 246 pixels.
    const int s = juce::jmin (width - 24, 26);
    const int g = juce::jmin (width - 24 - s, 4);
    area.swatch = {12, top + 12, s, 26};
    area.title = {12 + s + g, top + 12, width - 24 - s - g, 26};

    if (padScroller.getViewedComponent() != &padInspector)
        padScroller.setViewedComponent (&padInspector, false);

    padScroller.setBounds (0, top + 50, width, juce::jmax (bottom - top - 50, 0));
    padScroller.setVisible (true);
    padScroller.fitContent();
    area.whole = {0, top, width, bottom - top};
}

//==============================================================================
void InstrumentPage::paint (juce::Graphics& g)
{
    const klom::ui::TimingScope scope ("paint.instrumentPage");

    if (!titleBandRect.isEmpty())
    {
        klomui::fillPanel (g, titleBandRect, true, true);
        const auto title = padTitle();

        // While the name is being edited its editor lies over this place, so the title is not
        // drawn beneath it.
        if (!padName.editor.isVisible())
        {
            g.setColour (klomui::tone (7));
            g.setFont (klomui::font (3, true));
            g.drawText (title, titleRect, juce::Justification::centredLeft, false);
        }

        if (const auto gesture = focusedGesture())
        {
            g.setColour (klomui::tone (6));
            g.setFont (klomui::font (3, false));
            g.drawText ("[ " + klom::pad_gesture_edit::gestureName (*gesture).toLowerCase() + " ]", gestureLabelRect(),
                        juce::Justification::centredLeft, true);
        }

        if (quantizeCombo.isVisible() && !quantizeLabelRect.isEmpty())
        {
            auto font = klomui::font (3, false);
            font.setExtraKerningFactor (0.08f);
            g.setColour (klomui::tone (8));
            g.setFont (font);
            g.drawText ("QUANTIZE", quantizeLabelRect, juce::Justification::centredRight, false);
        }

        if (!soundArea.whole.isEmpty())
        {
            paintSoundArea (g);
        }
        else
        {
            g.setColour (klomui::tone (8));
            g.setFont (klomui::font (3, false));
            g.drawText ("Touch a gesture to edit its sample here", touchHintRect(), juce::Justification::centredLeft,
                        true);
        }
    }

    if (!padsPanelRect.isEmpty())
    {
        klomui::fillPanel (g, padsPanelRect, true, true);
        paintPadArea (g);
    }

    if (!fillerRect.isEmpty())
        klomui::fillPanel (g, fillerRect, true, true);

    if (!pickPadRect.isEmpty())
    {
        const auto r = pickPadRect;
        klomui::fillPanel (g, r, true, true);
        g.setColour (klomui::tone (7));
        g.setFont (klomui::font (3, true));
        g.drawText ("PAD", juce::Rectangle<int> (r.getX() + 12, r.getY() + 12, juce::jmax (r.getWidth() - 24, 0), 22),
                    juce::Justification::centredLeft, true);
        g.setColour (klomui::tone (8));
        g.setFont (klomui::font (3, false));
        g.drawText ("Pick one of its pads to shape it.",
                    juce::Rectangle<int> (r.getX() + 12, r.getY() + 34, juce::jmax (r.getWidth() - 24, 0), 28),
                    juce::Justification::centredLeft, true);
    }
}

void InstrumentPage::paintSoundArea (juce::Graphics& g)
{
    // With a valid sound node there is no invitation to paint; the message is for a gesture still
    // without a sample.
    if (soundNodeForNote (shownNote).isValid())
        return;

    g.setColour (klomui::tone (7));
    g.setFont (klomui::font (2, false));
    g.drawFittedText ("Drag a sample here, or browse for one", soundArea.message, juce::Justification::centred, 2);
}

void InstrumentPage::paintPadArea (juce::Graphics& g)
{
    g.setColour (klomui::tone (4));
    g.fillRoundedRectangle (padsArea.swatch.toFloat(), 6.0f);

    if (paintPadSwatch)
    {
        const auto s = padsArea.swatch;
        // The host draws inside a 3 pixel border, so the rounded background stays visible around
        // its picture.
        paintPadSwatch (
            g, {s.getX() + 3, s.getY() + 3, juce::jmax (s.getWidth() - 6, 0), juce::jmax (s.getHeight() - 6, 0)},
            shownPadId());
    }

    g.setColour (klomui::tone (6));
    g.setFont (klomui::font (2, false));
    g.drawText (padTitle() + " . MAPPING", padsArea.title, juce::Justification::centredLeft, false);
}

void InstrumentPage::paintOverChildren (juce::Graphics& g)
{
    // Drawn after the children, as the sound editor would otherwise cover the outline. The inset
    // of 1 keeps the 2 pixel stroke within the area.
    if (!dropHover)
        return;

    const auto r = soundArea.whole;
    g.setColour (klomui::tone (9));
    g.drawRoundedRectangle ((float)r.getX() + 1.0f, (float)r.getY() + 1.0f, (float)juce::jmax (r.getWidth() - 2, 0),
                            (float)juce::jmax (r.getHeight() - 2, 0), 6.0f, 2.0f);
}

void InstrumentPage::visibilityChanged()
{
    if (!isVisible())
        cancelLinking();
}

//==============================================================================
void InstrumentPage::lightMacro (int n, double time)
{
    // Slot 0 of the nine is unused, so the macro number is the index itself.
    if (n < 1 || n > 8)
        return;

    macroActivity[(size_t)n] = time;
    ++glowTimerStarts;
    repaint();
}

bool InstrumentPage::flashSoundChips (int note, double time)
{
    bool found = false;

    // Several chips may play the same note and all of them flash. The shorter of the two lists
    // sets the end, as their lengths are not tied together here.
    for (size_t r = 0; r < chipNotes.size() && r < chipFlashStarts.size(); ++r)
    {
        if (chipNotes[r] == note)
        {
            chipFlashStarts[r] = time;
            found = true;
        }
    }

    ++glowTimerStarts;
    return found;
}

//==============================================================================
// Presses on the page's own texts and pictures: what they offer goes to the host.
juce::Rectangle<int> InstrumentPage::gestureLabelRect() const
{
    if (titleBandRect.isEmpty() || !focusedGesture())
        return {};

    // Starts 8 pixels after the title text: a title 60 wide from x = 12 puts the label at 80. If
    // the title fills its slot, the width becomes 0 and no press can hit it.
    const int offset = pageTextWidth (padTitle(), true) + 8;
    return {titleRect.getX() + offset, titleRect.getY(), juce::jmax (titleRect.getWidth() - offset, 0),
            titleRect.getHeight()};
}

juce::Rectangle<int> InstrumentPage::touchHintRect() const
{
    if (titleBandRect.isEmpty() || !soundArea.whole.isEmpty())
        return {};

    // One title row lower, from y = 38 to 64, where the sound area would begin.
    return titleRect.translated (0, 26);
}

void InstrumentPage::mouseDown (const juce::MouseEvent& event)
{
    const auto at = event.getPosition();

    // The band and the hint are tested first and end the press, so neither can also start an
    // audition.
    if (pickPadRect.contains (at))
    {
        if (!padIds.empty() && padIds.front() >= 0)
        {
            if (onPadPicked)
                onPadPicked (padIds.front());
        }
        else if (onAddPad)
        {
            onAddPad();
        }

        return;
    }

    if (touchHintRect().contains (at))
    {
        if (onRequestPlayfield)
            onRequestPlayfield();

        return;
    }

    // The pad's picture sounds its Touch, the focused gesture's name that gesture.
    std::optional<Gesture> gesture;

    if (gestureLabelRect().contains (at))
        gesture = focusedGesture();
    else if (padsArea.swatch.contains (at) && selectedPadNode().isValid())
        gesture = klom::pad_gesture_edit::gestures::touch;

    if (gesture && onAudition)
    {
        // Remembered so that the release names the gesture that was started, even if the focus
        // moves while the button is down.
        auditioned = gesture;
        onAudition (*gesture, true);
    }
}

void InstrumentPage::mouseUp (const juce::MouseEvent&)
{
    // Taking the value out before the callback means one press sends at most one release; a press
    // that sounded nothing sends none.
    if (const auto gesture = std::exchange (auditioned, std::nullopt); gesture && onAudition)
        onAudition (*gesture, false);
}
