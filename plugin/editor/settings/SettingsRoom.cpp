/*
 * Builds the settings and help room once, in the constructor, and then shows, lays out and hides
 * it. The left side is a frame tree under rootFrame whose scroller swaps between settingsColumn
 * and helpColumn; the right side is logoStage, with stageOverlay on top for the version line and
 * the buttons. showPage cancels a pending close, swaps the page and shows the room, while close
 * may have to wait for the stage's renderer before finishClosing hides it. Both end in
 * layoutSections, which calls placeLogoIn to put the letters on the stage or take them off. The
 * logo's placement and the mouse are both given in stage pixels.
 */
#include "plugin/editor/settings/SettingsRoom.h"

#include "plugin/editor/main/MainLayer.h"
#include "plugin/processor/BuildRevision.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/settings/PluginVersion.h"
#include "plugin/processor/settings/Settings.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "vq_touchfield/view/gl/TubeLogoMesh.h"

#include "BrandImages.h"

namespace klom::settings_room
{
namespace id = klomui::detail::id;

void makeFrame (klomui::Frame& frame, bool row, int gapSlot, bool flush)
{
    klomui::column (frame);
    frame.getProperties().set (id::isRow, row);
    frame.getProperties().set (id::gapSlot, gapSlot);
    frame.getProperties().set (id::flush, flush);
}

/** The maker's wordmark from its embedded drawing, black until the footer
    tints it; none when the resource is missing or empty. */
std::unique_ptr<juce::Drawable> makeMakerLogo()
{
    // A null result is allowed here and below: the footer skips a logo it doesn't have.
    if (BrandImages::vantorquellWordmark_svgSize <= 0)
        return nullptr;

    const auto xml = juce::parseXML (
        juce::String::fromUTF8 (BrandImages::vantorquellWordmark_svg, BrandImages::vantorquellWordmark_svgSize));
    return xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
}

/** The stage's extra shape for a letter shape of the mesh, field by field. */
vq_touchfield::TouchField::Shape stageShape (const vq_touchfield::TubeLogo::LetterShape& letter)
{
    vq_touchfield::TouchField::Shape shape;

    // The corners lie in one flat array as x, y pairs, so point 2 is read from entries 4 and 5.
    for (size_t i = 0; i < 4; ++i)
        shape.points[i] = {letter.corners[i * 2], letter.corners[i * 2 + 1]};

    shape.pointCount = letter.count;
    shape.strokeColour = letter.fill;
    shape.sideStyles = letter.flags;
    shape.fillColour = letter.second;
    shape.shapeColour = letter.third;
    shape.value = (juce::int32)letter.letter;
    return shape;
}
} // namespace klom::settings_room

using namespace klom::settings_room;

// Drawn for this room: each letter one open stroke, about 216 units tall
// inside the 232-unit band, left to right K, L, O, M. The K runs down its
// stem, back up to the arm and out; its leg leaves from the arm.
const std::array<const char*, 4> SettingsRoom::letterPaths{
    "M 20 8 L 20 224 L 20 132 L 112 8 L 62 75.4 L 116 224",
    "M 152 8 L 152 224 L 236 224",
    "M 318 8 C 350 8 376 56.4 376 116 C 376 175.6 350 224 318 224 C 286 224 260 175.6 260 116 "
    "C 260 56.4 286 8 318 8",
    "M 416 224 L 416 8 L 476 150 L 536 8 L 536 224",
};

SettingsRoom::SettingsRoom (PluginProcessor& processorToUse)
    : processor (processorToUse)
    , settings (Settings::load())
    , logoStage (processorToUse)
{
    const auto word = vq_touchfield::tubelogo::buildTubeWord ({letterPaths.begin(), letterPaths.end()});
    wordCentre = word.centre;
    wordWidth = word.width;
    wordHeight = word.height;

    // The shapes are converted once and kept, because the stage is emptied whenever the logo is
    // hidden and filled again from this list.
    for (const auto& letter : word.mesh->shapes)
        letterShapes.push_back (stageShape (letter));

    logoScene.logo.setMesh (word.mesh, word.centre, word.width, word.height);
    logoScene.logo.setParams (vq_touchfield::TubeLogo::Params{});
    logoScene.logo.setFinish (vq_touchfield::TubeLogo::Finish{});
    logoScene.logo.setMouse ({}, false);
    logoScene.logo.setPlacement ({}, 0.0f);

    addAndMakeVisible (rootFrame);
    addAndMakeVisible (logoStage);
    // The stage and its overlay let the mouse through except where a child such as CLOSE stands.
    // Keyboard focus is refused so that keys go to the room's keyPressed.
    logoStage.setInterceptsMouseClicks (false, true);
    logoStage.setWantsKeyboardFocus (false);
    logoStage.addAndMakeVisible (stageOverlay);
    stageOverlay.setInterceptsMouseClicks (false, true);

    setShapes ({});

    painter = [] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (klomui::tone (0));
        g.fillRect (area);
    };
    rootFrame.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        // With a renderer the frame around the stage is black, and without one it takes the plain
        // background tone that the overlay also uses.
        g.setColour (stageUsesGL() ? juce::Colours::black : klomui::tone (0));
        g.fillRect (area);
        paintRules (g, rootFrame);
    };
    stageOverlay.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        // Without a renderer the overlay paints over the stage's whole area, so the plain logo
        // stands on a clean background.
        if (!stageUsesGL())
        {
            g.setColour (klomui::tone (0));
            g.fillRect (area);
            paintPlainLogo (g);
        }

        paintRules (g, stageOverlay);
    };
    titleFrame.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (klomui::tone (6));
        g.setFont (klomui::font (2, true));
        g.drawText (helpShown ? "HELP" : "SETTINGS", area, juce::Justification::centredLeft, true);
    };

    makeFrame (rootFrame, false, 3, true);
    makeFrame (headerRow, true, 3, false);
    klomui::align ({&headerRow}, 0, 1);
    klomui::place (rootFrame, headerRow).height (klomui::Size::fixed (72));
    klomui::place (headerRow, headerSpacer).width (klomui::Size::fixed (32)).height (klomui::Size::fixed (1));
    klomui::place (headerRow, titleFrame).width (klomui::Size::fixed (200)).height (klomui::Size::fixed (32));
    klomui::place (headerRow, headerFiller);

    versionLine.font = klomui::font (3, false);
    versionLine.tone = 8;
    versionLine.justification = juce::Justification::centredRight;
    versionLine.text = versionText (buildHash());
    versionLine.setTooltip ("Double-click: copy the build's hash");
    // The line shows only seven characters of the hash, but the double-click copies all 40.
    versionLine.onDoubleClick = [this] (const juce::MouseEvent&)
    {
        const auto hash = buildHash();
        juce::SystemClipboard::copyTextToClipboard (hash);

        if (showNotice)
            showNotice ("Copied to the clipboard: " + hash);
    };
    stageOverlay.addAndMakeVisible (versionLine);

    closeButton.getProperties().set (id::role, 2);
    closeButton.onClick = [this] { close(); };
    stageOverlay.addAndMakeVisible (closeButton);
    backButton.getProperties().set (id::role, 3);
    backButton.onClick = [this] { refreshUpdates (0); };
    // Added without being shown, since only the help page has a way back; showPage sets its
    // visibility.
    stageOverlay.addChildComponent (backButton);

    makeFrame (bodyRow, true, 3, false);
    bodyRow.getProperties().set (id::flushEdges, 2);
    klomui::place (rootFrame, bodyRow);
    klomui::place (bodyRow, bodySpacer).width (klomui::Size::fixed (32)).height (klomui::Size::fixed (1));
    klomui::place (bodyRow, contentColumn).width (klomui::Size::fixed (520));
    klomui::place (bodyRow, logoArea);
    klomui::place (bodyRow, logoSpacer).width (klomui::Size::fixed (16)).height (klomui::Size::fixed (1));

    makeFrame (contentColumn, false, 0, true);
    scroller.fillViewportHeight = false;
    // The false means the scroller doesn't own the column. Both columns are members, so deleting
    // one when the page is swapped would free it twice.
    scroller.setViewedComponent (&settingsColumn, false);
    klomui::place (contentColumn, scroller);
    footer.setInterceptsMouseClicks (false, false);
    footer.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area) { paintFooter (g, area); };
    klomui::place (contentColumn, footer).height (klomui::Size::fixed (200));

    productLogo = MainLayer::makeLogoDrawable();
    makerLogo = makeMakerLogo();

    logoStage.setGLStage (&logoScene);
    logoStage.pushLightSettings (vq_touchfield::gl::PadLightingSettings::fromJson());

    logoTarget.setInterceptsMouseClicks (false, false);
    hoverWatch.onMouse = [this] (const juce::MouseEvent& e) { hover (e); };
    // The true also covers nested children. Two frames are watched because the mouse falls through
    // the empty stage to rootFrame, while the version line and the buttons on the overlay take it
    // themselves.
    rootFrame.addMouseListener (&hoverWatch, true);
    stageOverlay.addMouseListener (&hoverWatch, true);

    makeFrame (logoArea, true, 0, true);
    klomui::align ({&logoArea}, 2, 0);
    // This frame draws nothing. The layout gives it its size, and layoutSections reads its bounds
    // as the box for the logo.
    klomui::place (logoArea, logoTarget);

    buildPages();

    setWantsKeyboardFocus (true);
    setVisible (false);
}

SettingsRoom::~SettingsRoom()
{
    // The listener and the scene are taken off before the members are destroyed, so the frames and
    // the stage don't keep pointers to them during teardown.
    rootFrame.removeMouseListener (&hoverWatch);
    stageOverlay.removeMouseListener (&hoverWatch);
    logoStage.setGLStage (nullptr);
}

// Builds both pages in advance, so opening one only swaps the scroller's content. The order of the
// calls is the order of the sections down the page.
void SettingsRoom::buildPages()
{
    makeFrame (settingsColumn, false, 2, true);
    klomui::align ({&settingsColumn}, 0, 0);

    buildUpdates();
    buildDisplay();
    buildSession();
    buildHelp();
    buildDiagnostics();

    auto& credits = beginSettingsSection (creditsSection, "CREDITS");
    creditsTitle.setText ("A plugin by VANTORQUELL:", 6);
    creditsText.setText ("Sound, code and design: the VANTORQUELL team, with thanks to everyone who played the "
                         "early builds and told us what to change.",
                         7);
    klomui::place (credits, creditsTitle).height (klomui::Size::natural());
    klomui::place (credits, creditsText).height (klomui::Size::natural());

    makeFrame (helpColumn, false, 2, true);
    klomui::align ({&helpColumn}, 0, 0);
    buildHelpTopics();
    // The editor's callbacks aren't set yet, so the chapters start as not toured, showing just
    // their tour buttons. relabelTourButtons has to run again once isTourDone can answer.
    relabelTourButtons();
}

//==============================================================================
juce::String SettingsRoom::buildHash()
{
    // Spaces around the revision and capital letters are tolerated. A wrong length or any other
    // character selects the fallback, which is also 40 long, so versionText can take seven
    // characters without a check.
    const auto revision = klom::buildRevision().trim().toLowerCase();

    if (revision.length() == 40 && revision.containsOnly ("0123456789abcdef"))
        return revision;

    return juce::String::repeatedString ("0", 40);
}

juce::String SettingsRoom::versionText (const juce::String& hash)
{
    return "v" + klom::currentVersionString() + "  (" + hash.substring (0, 7) + ")";
}

bool SettingsRoom::stageUsesGL() const { return logoStage.getRenderer() != nullptr; }

//==============================================================================
void SettingsRoom::showPage (bool help)
{
    // This comes first: it clears the closing flag, so a renderer hand-over still under way finds
    // nothing to finish and doesn't hide the room just opened.
    stopClosing();
    layoutSections();
    helpShown = help;
    scroller.setViewedComponent (help ? &helpColumn : &settingsColumn, false);
    backButton.setVisible (helpShown);
    titleFrame.repaint();

    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());

    toFront (false);
    // The room must be visible before the layout below, because placeLogoIn clears the logo of a
    // hidden room, and before it asks for the keyboard focus.
    setVisible (true);
    layoutSections();
    scroller.fitContent();
    // Both pages share one scroller, so the position left by the other page is reset.
    scroller.setViewPosition (0, 0);
    grabKeyboardFocus();

    if (onShownChanged)
        onShownChanged();
}

void SettingsRoom::close()
{
    // A second Esc or CLOSE during the wait must not ask for another hand-over.
    if (closing)
        return;

    // Hiding the room takes the logo stage's context off the render thread,
    // which waits for a frame in flight: the stage lets go of it first, and
    // until it has, the room is there unseen.
    logoStage.detachGLRenderer();

    if (logoStage.getRenderer() == nullptr)
    {
        finishClosing();
        return;
    }

    // While it waits the room still counts as visible, so it is made transparent and lets clicks
    // through to the editor. onShownChanged isn't called until finishClosing.
    closing = true;
    setAlpha (0.0f);
    setInterceptsMouseClicks (false, false);
    logoStage.afterGLHandOver (
        [safe = juce::Component::SafePointer<SettingsRoom> (this)]
        {
            // The pointer is null if the room was deleted in the meantime, and the flag is false
            // if a page was opened again. In both cases there is nothing left to hide.
            if (safe != nullptr && safe->closing)
                safe->finishClosing();
        });
}

void SettingsRoom::finishClosing()
{
    // Opacity and clicks are restored here, so the next opening doesn't start with an unseen room.
    stopClosing();
    setVisible (false);
    // Laid out after hiding on purpose: placeLogoIn now finds the room invisible and takes the
    // letters off the stage.
    layoutSections();

    if (onShownChanged)
        onShownChanged();
}

void SettingsRoom::stopClosing()
{
    closing = false;
    setAlpha (1.0f);
    setInterceptsMouseClicks (true, true);
}

//==============================================================================
void SettingsRoom::resized() { layoutSections(); }

void SettingsRoom::parentSizeChanged()
{
    // Keeps the room covering its parent. A changed size reaches layoutSections through resized().
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

// Lays out the frame tree first, since the stage, the overlay and the logo's box are all measured
// from the column's final place. It is safe to repeat, as the positions are worked out afresh from
// the room's size.
void SettingsRoom::layoutSections()
{
    const auto w = getWidth(), h = getHeight();
    rootFrame.setBounds (0, 0, w, h);
    klomui::layout (rootFrame);

    // The column takes the left half, never under 400 px.
    const auto columnLeft = getLocalArea (contentColumn.getParentComponent(), contentColumn.getBounds()).getX();
    // The column should end at the middle of the room. With its left edge at 48, a room 1200 wide
    // gives 600 - 48 = 552, while one 700 wide gives 302 and gets 400.
    const auto c = juce::jmax (400, w / 2 - columnLeft);

    // The first layout was needed to learn the left edge, so a changed width takes a second one.
    // The new width replaces the 520 px given in the constructor.
    if (c != contentColumn.getWidth())
    {
        contentColumn.getProperties().set (id::widthKind, (int)klomui::Size::fixedKind);
        contentColumn.getProperties().set (id::widthPx, c);
        klomui::layout (rootFrame);
    }

    scroller.fitContent();

    // Read again because the second layout may have moved the edge. The stage starts at least 16
    // px to its right, and the limit keeps its width from going negative in a very narrow room.
    const auto columnRight = getLocalArea (contentColumn.getParentComponent(), contentColumn.getBounds()).getRight();
    const auto left = juce::jlimit (0, w, juce::jmax (columnRight + 16, juce::roundToInt (0.34 * w)));
    logoStage.setBounds (left, 0, juce::jmax (0, w - left), h);

    const auto ow = logoStage.getWidth(), oh = logoStage.getHeight();
    stageOverlay.setBounds (0, 0, ow, oh);
    // The version line and CLOSE both end 48 px from the right edge. Their middles lie 36 px from
    // the top and the bottom, half the header's 72 px. The back button ends 16 px before CLOSE.
    versionLine.setBounds (ow - 288, 26, 240, 20);
    closeButton.setBounds (ow - 144, oh - 50, 96, 28);
    backButton.setBounds (closeButton.getX() - 136, closeButton.getY(), 120, 28);

    // logoTarget belongs to rootFrame's tree, so its bounds are converted to stage pixels and cut
    // to what the stage covers.
    const auto box = logoStage.getLocalArea (logoTarget.getParentComponent(), logoTarget.getBounds())
                         .getIntersection (logoStage.getLocalBounds());
    placeLogoIn (box);
}

void SettingsRoom::paintPlainLogo (juce::Graphics& g)
{
    // Without OpenGL the stage still shows the logo where the lit one stands.
    if (productLogo == nullptr || !isVisible())
        return;

    // Takes the same box and the same 120 px limit as the lit logo, so both forms appear and
    // vanish at the same sizes.
    const auto box = stageOverlay.getLocalArea (logoTarget.getParentComponent(), logoTarget.getBounds())
                         .getIntersection (stageOverlay.getLocalBounds());

    if (box.getWidth() < 120 || box.getHeight() < 120)
        return;

    productLogo->drawWithin (g, box.toFloat().reduced (box.getWidth() * 0.2f), juce::RectanglePlacement::centred, 1.0f);
}

void SettingsRoom::placeLogoIn (juce::Rectangle<int> box)
{
    // An empty stage can't hold a map view of any size, so it counts as hidden.
    const auto stageEmpty = logoStage.getWidth() <= 0 || logoStage.getHeight() <= 0;

    if (isVisible() && box.getWidth() >= 120 && box.getHeight() >= 120 && !stageEmpty)
    {
        // Only showing or hiding the letters reloads the stage; a resize
        // only moves the logo.
        if (!logoShown)
        {
            logoShown = true;
            // Passes a copy, because setShapes moves its argument into the stage and letterShapes
            // is needed for the next showing.
            setShapes (letterShapes);
        }

        const auto centre = box.toFloat().getCentre();
        // Pixels per logo unit: the word fills 0.6 of the tighter direction. A 500 by 400 box and
        // a word of 500 by 250 units give ratios 1.0 and 1.6, so s is 0.6.
        const auto s = 0.6f * juce::jmin ((float)box.getWidth() / wordWidth, (float)box.getHeight() / wordHeight);
        logoScene.logo.setPlacement (centre, s);
        // The view is the stage's area expressed in logo units, chosen so that the word's centre
        // lands on the box's centre. At s = 0.6 a stage 600 px wide shows 1000 units, and a centre
        // at pixel 300 lies 500 units from the left edge. The shapes and the lit logo line up only
        // if both use this centre and s.
        logoStage.setMapView (logoStage.fitMode, {wordCentre.x - centre.x / s, wordCentre.y - centre.y / s,
                                                  (float)logoStage.getWidth() / s, (float)logoStage.getHeight() / s});
        return;
    }

    if (logoShown)
    {
        logoShown = false;
        setShapes ({});
    }

    // Runs even when the letters are already off, so a logo that isn't shown keeps no old
    // placement.
    logoScene.logo.setPlacement ({}, 0.0f);
}

void SettingsRoom::setShapes (std::vector<vq_touchfield::TouchField::Shape> newShapes)
{
    logoStage.shapes = std::move (newShapes);
    logoStage.loadMap();
    logoStage.publishShapeRenderState();
}

//==============================================================================
void SettingsRoom::hover (const juce::MouseEvent& e)
{
    // The position is measured from the stage, to match the placement, but tested against the
    // whole room. The logo therefore also follows the mouse over the column, where x is negative.
    const auto p = e.getEventRelativeTo (&logoStage).position;
    const auto q = e.getEventRelativeTo (this).position;
    const auto inside = q.x >= 0.0f && q.x < (float)getWidth() && q.y >= 0.0f && q.y < (float)getHeight();
    logoScene.logo.setMouse (inside ? p : juce::Point<float>(), inside);
}

void SettingsRoom::paintRules (juce::Graphics& g, juce::Component& frame)
{
    // One line under the header and one as far above the bottom, from the
    // title to CLOSE; the stage's overlay draws the part over the stage.
    const auto top = headerRow.getBottom() - 1;
    // With the header ending at 72 in a room 700 high, the lines are drawn at y 71 and 628,
    // leaving 71 px outside each of them.
    const auto bottom = rootFrame.getHeight() - headerRow.getBottom();
    const auto from = getLocalArea (titleFrame.getParentComponent(), titleFrame.getBounds()).getX();
    const auto to = getLocalArea (closeButton.getParentComponent(), closeButton.getBounds()).getRight();
    const auto origin = getLocalArea (&frame, frame.getLocalBounds()).getPosition();
    // Called once for each frame, in room coordinates shifted by the frame's origin. Over the
    // stage the line starts at the overlay's left edge instead of the title, so the two parts meet
    // without a gap.
    const auto start = juce::jmax (from, origin.x);

    if (to <= start)
        return;

    g.setColour (klomui::tone (5));

    for (const auto y : {top, bottom})
        g.fillRect (start - origin.x, y - origin.y, to - start, 1);
}

void SettingsRoom::paintFooter (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto byFont = klomui::font (3, false);
    const auto lineHeight = (int)std::ceil (byFont.getHeight());
    // The rows are stacked from the bottom up: 96 px of space, the maker's logo, "by", then the
    // product logo. In the 200 px footer with a 14 px text line, the tops are 78, 54 and 12. A
    // line taller than 26 px would push the product logo out at the top.
    const auto makerTop = area.getBottom() - 96 - 26;
    const auto byTop = makerTop - 10 - lineHeight;
    const auto productTop = byTop - 10 - 32;

    const auto drawScaled = [&g, &area] (juce::Drawable* logo, int top, int height)
    {
        if (logo == nullptr)
            return;

        const auto bounds = logo->getDrawableBounds();

        // A drawing without height would make the division below fail.
        if (bounds.getHeight() <= 0.0f)
            return;

        // The width follows from the drawing's proportions, so stretching to the rectangle doesn't
        // distort it. A 260 by 52 drawing at height 26 becomes 130 wide.
        const auto width = bounds.getWidth() * (float)height / bounds.getHeight();
        logo->drawWithin (g, {(float)area.getX(), (float)top, width, (float)height},
                          juce::RectanglePlacement::stretchToFit, 1.0f);
    };

    // replaceColour only finds parts in the colour it is told to replace, so the present tint has
    // to be remembered. Without that, the logo would keep its first tint when the tones change.
    if (makerLogo != nullptr && makerLogoTint != klomui::tone (8))
    {
        makerLogo->replaceColour (makerLogoTint, klomui::tone (8));
        makerLogoTint = klomui::tone (8);
    }

    drawScaled (makerLogo.get(), makerTop, 26);
    g.setColour (klomui::tone (8));
    g.setFont (byFont);
    g.drawText ("by", area.getX(), byTop, area.getWidth(), lineHeight, juce::Justification::bottomLeft, false);
    drawScaled (productLogo.get(), productTop, 32);
}
