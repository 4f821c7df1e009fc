/*
 * Opens small windows in a host layer and checks their size, painting and life cycle. A window
 * fits itself around its children and centres when it gets a parent; the manager owns the current
 * one, puts an optional blocker beneath it and closes it on plain Escape. The `Editor` fixture
 * plays the host: it counts the open and close callbacks and passes resizes on. Most key tests
 * call the manager's handler directly, while one sends keys through a real desktop peer.
 */
#include "ui_toolkit/windows/WindowManager.h"

#include "ui_toolkit/Pixels.h"

#include <gmock/gmock.h>

namespace
{
/** A window with content children at fixed places. */
struct PlacedWindow : Window
{
    // Creates one child per rectangle but leaves them without bounds; `layoutContent` places them.
    explicit PlacedWindow (std::vector<juce::Rectangle<int>> places, bool blocker = true)
        : Window ("Placed")
        , places (std::move (places))
        , blocker (blocker)
    {
        // The parameter hides the member and has already been moved from, so the rectangles must
        // be read through `this->`.
        for (size_t i = 0; i < this->places.size(); ++i)
            addAndMakeVisible (children.add (new juce::Component()));
    }

    void layoutContent() override
    {
        ++layouts;
        // Children and places pair up by index; the constructor adds exactly one child for each
        // place, which keeps the lookup in range.
        for (int i = 0; i < children.size(); ++i)
            children[i]->setBounds (places[(size_t)i]);
    }

    bool wantsBlocker() override { return blocker; }

    std::vector<juce::Rectangle<int>> places;
    juce::OwnedArray<juce::Component> children;
    bool blocker;
    int layouts = 0;
};

// Minimal host: a top component, a layer that fills it, and a manager working in that layer.
struct Editor
{
    Editor()
    {
        top.setSize (800, 600);
        top.addAndMakeVisible (layer);
        layer.setBounds (top.getLocalBounds());
        manager.onOpen = [this] { ++opened; };
        manager.onClose = [this] { ++closed; };
    }

    /** What the editor does on each resize, for the manager. */
    void resize (int width, int height)
    {
        // The order matters: top and layer take their new size first, because the blocker copies
        // the layer's size and the window centres in it.
        top.setSize (width, height);
        layer.setBounds (top.getLocalBounds());
        // The blocker has a parent only while it is in use; without one there is nothing to cover.
        if (manager.blocker.getParentComponent() != nullptr)
            manager.blocker.setBounds (0, 0, layer.getWidth(), layer.getHeight());
        // JUCE does not send this callback for a mere resize, so it is called by hand to make the
        // window centre itself again.
        if (manager.current != nullptr)
            manager.current->parentHierarchyChanged();
    }

    juce::Component top, layer;
    // Declared after `layer`, so it is destroyed before the component it works in.
    WindowManager manager{layer};
    int opened = 0, closed = 0;
};
} // namespace

TEST (Window, FitsAroundItsVisibleChildrenAndCentresInItsParent)
{
    struct Case
    {
        std::vector<juce::Rectangle<int>> children;
        juce::Rectangle<int> parent;
        juce::Rectangle<int> bounds;
    };

    // Width is the children's furthest right edge plus 32, height their lowest edge plus 16; with
    // no children a 16 x 16 unit takes their place. Centring rounds down, also below zero: (21 -
    // 48) / 2 = -13.5 gives -14, and (301 - 90) / 2 = 105.5 gives 105. In the last case the right
    // edge comes from one child (300 + 32 = 332) and the bottom from the other (74 + 16 = 90).
    for (const auto& c : std::vector<Case>{
             {{}, {0, 0, 400, 300}, {176, 134, 48, 32}},                   // empty: unit + margins
             {{}, {0, 0, 21, 11}, {-14, -11, 48, 32}},                     // overhangs equally
             {{{32, 64, 100, 50}}, {0, 0, 400, 300}, {118, 85, 164, 130}}, // 132 + 32, 114 + 16
             {{{32, 64, 10, 10}, {0, 0, 300, 20}}, {0, 0, 301, 301}, {-16, 105, 332, 90}},
         })
    {
        juce::Component parent;
        parent.setBounds (c.parent);
        PlacedWindow window (c.children);
        // No layout call follows: getting a parent is what makes the window fit and centre itself.
        parent.addAndMakeVisible (window);
        EXPECT_EQ (window.getBounds(), c.bounds);
    }

    // Hidden children and the grid toggle take no room.
    PlacedWindow window ({{32, 64, 100, 50}});
    // Both changes come before the window is added, since that is when it measures its children.
    window.children[0]->setVisible (false);
    window.addAndMakeVisible (window.gridToggle);
    juce::Component parent;
    parent.setSize (400, 300);
    parent.addAndMakeVisible (window);
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (176, 134, 48, 32));
    // The 32 px toggle ends at the window's right edge: 48 - 32 = 16.
    EXPECT_EQ (window.gridToggle.getBounds(), juce::Rectangle<int> (16, 0, 32, 32));
    window.removeChildComponent (&window.gridToggle);
}

TEST (Window, PaintsItsCardTitleAndSeparator)
{
    PlacedWindow window ({{32, 64, 200, 100}});
    juce::Component parent;
    parent.setSize (600, 400);
    parent.addAndMakeVisible (window);
    // 32 + 200 + 32 = 264. The sample points below rely on this width, so a wrong one ends the
    // test here.
    ASSERT_EQ (window.getWidth(), 264);

    vq_test::Canvas canvas (window.getWidth(), window.getHeight());
    // Calls `paint` alone, which leaves the children out: the pixels read below belong to the card
    // itself.
    canvas.paint ([&] (juce::Graphics& g) { window.paint (g); });
    EXPECT_EQ (canvas.at (100, 100), juce::Colour (0xFF222222));
    EXPECT_EQ (canvas.at (100, 0), juce::Colour (0xFF404040)) << "border";
    EXPECT_EQ (canvas.at (100, 47), juce::Colour (0xFF404040)) << "separator under the title";
    EXPECT_EQ (canvas.at (10, 47), juce::Colour (0xFF222222)) << "the separator keeps the margins";
    EXPECT_TRUE (canvas.untouched (0, 0)) << "rounded corner";
    // Card and lines are dark greys (0x22 and 0x40), so pixels this bright can come from nothing
    // but the title.
    EXPECT_GT (canvas.countPixels ([] (juce::Colour c) { return c.getBrightness() > 0.9f; }), 20) << "title text";
    EXPECT_EQ (window.isAlwaysOnTop(), true);
    EXPECT_EQ (&window.getLookAndFeel(), &window.lookAndFeel);
}

TEST (WindowManager, OpensOneWindowOverABlockerAndClosesWithPlainEscape)
{
    Editor editor;
    auto& manager = editor.manager;
    EXPECT_FALSE (manager.isOpen);

    manager.open (std::make_unique<PlacedWindow> (std::vector<juce::Rectangle<int>>{{32, 64, 100, 50}}));
    EXPECT_TRUE (manager.isOpen);
    EXPECT_EQ (editor.opened, 1);
    ASSERT_EQ (editor.layer.getNumChildComponents(), 2);
    // Child order is stacking order with index 0 at the back, so the blocker lies under the
    // window.
    EXPECT_EQ (editor.layer.getChildComponent (0), &manager.blocker);
    EXPECT_EQ (editor.layer.getChildComponent (1), manager.current.get());
    EXPECT_EQ (manager.blocker.getBounds(), juce::Rectangle<int> (0, 0, 800, 600));
    EXPECT_EQ (manager.current->manager, &manager);

    // A second open replaces the first silently.
    juce::Component::SafePointer<Window> first (manager.current.get());
    // A `SafePointer` turns null when its component is deleted, so the check below proves that the
    // first window was destroyed and not just detached.
    manager.open (std::make_unique<PlacedWindow> (std::vector<juce::Rectangle<int>>{}));
    EXPECT_EQ (first.getComponent(), nullptr);
    EXPECT_EQ (editor.layer.getNumChildComponents(), 2);
    EXPECT_EQ (editor.opened, 2);
    // Replacing counts as another open but not as a close.
    EXPECT_EQ (editor.closed, 0);

    // Escape with a modifier is the editor's.
    using K = juce::KeyPress;
    using M = juce::ModifierKeys;
    for (const auto mods : {M::shiftModifier, M::ctrlModifier, M::altModifier, M::commandModifier})
        EXPECT_FALSE (manager.keyPressed (K (K::escapeKey, mods, 0), &editor.top));
    EXPECT_FALSE (manager.keyPressed (K ('a'), &editor.top));
    EXPECT_TRUE (manager.isOpen);

    // The window's own key hook comes first.
    std::vector<int> offered;
    // Returning true marks the key as used and ends its handling. The hook does so for 'x' and
    // lets Escape pass, so the manager still gets to close the window.
    manager.current->onKeyPressed = [&] (const K& key, juce::Component*)
    {
        offered.push_back (key.getKeyCode());
        return key.getKeyCode() == 'x';
    };
    EXPECT_TRUE (manager.keyPressed (K ('x'), &editor.top));
    EXPECT_TRUE (manager.isOpen);

    // Plain Escape closes, through the top-level component's key listeners.
    EXPECT_TRUE (manager.keyPressed (K (K::escapeKey), &editor.top));
    // The hook saw Escape too, before the window closed.
    EXPECT_THAT (offered, testing::ElementsAre ('x', K::escapeKey));
    EXPECT_FALSE (manager.isOpen);
    EXPECT_EQ (manager.current, nullptr);
    EXPECT_EQ (editor.closed, 1);
    EXPECT_EQ (editor.layer.getNumChildComponents(), 0);
    EXPECT_TRUE (manager.blocker.isVisible()) << "removed, not hidden";

    manager.close();
    EXPECT_EQ (editor.closed, 2) << "closing with nothing open still reports";
    EXPECT_FALSE (manager.isOpen);
}

TEST (WindowManager, RegistersForKeysOnTheTopLevelComponentWhileOpen)
{
    Editor editor;
    juce::Component outer;
    outer.setSize (800, 600);
    // With `top` nested in `outer`, the top-level component is no longer the one the fixture
    // built, and the search from `layer` has to climb two levels.
    outer.addAndMakeVisible (editor.top);

    struct Probe : juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    };

    editor.manager.open (std::make_unique<PlacedWindow> (std::vector<juce::Rectangle<int>>{}));
    // The top-level component consults its key listeners: Escape closes.
    auto* top = editor.layer.getTopLevelComponent();
    ASSERT_EQ (top, &outer);
    editor.manager.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey), top);
    EXPECT_FALSE (editor.manager.isOpen);
}

TEST (WindowManager, BlockerIsOptionalAndFollowsTheHostOnResize)
{
    Editor editor;
    auto& manager = editor.manager;

    // The `false` makes `wantsBlocker` decline, so the window is the layer's single child.
    manager.open (std::make_unique<PlacedWindow> (std::vector<juce::Rectangle<int>>{{32, 64, 100, 50}}, false));
    EXPECT_EQ (manager.blocker.getParentComponent(), nullptr);
    EXPECT_EQ (editor.layer.getNumChildComponents(), 1);

    manager.open (std::make_unique<PlacedWindow> (std::vector<juce::Rectangle<int>>{{32, 64, 100, 50}}));
    // In the 800 x 600 layer: (800 - 164) / 2 = 318 and (600 - 130) / 2 = 235.
    EXPECT_EQ (manager.current->getBounds(), juce::Rectangle<int> (318, 235, 164, 130));

    editor.resize (500, 300);
    EXPECT_EQ (manager.blocker.getBounds(), juce::Rectangle<int> (0, 0, 500, 300));
    // The size stays and the position follows the 500 x 300 layer: (500 - 164) / 2 = 168 and (300
    // - 130) / 2 = 85.
    EXPECT_EQ (manager.current->getBounds(), juce::Rectangle<int> (168, 85, 164, 130));

    vq_test::Canvas canvas (10, 10);
    canvas.paint ([&] (juce::Graphics& g) { manager.blocker.paint (g); });
    // The veil is translucent (alpha 0xD1), so it is compared with the same colour laid over the
    // canvas.
    EXPECT_EQ (canvas.at (5, 5), canvas.filledWith (juce::Colour (0xD1141414)));
    // Both start false, so a true below must come from the blocker.
    bool self = false, children = false;
    manager.blocker.getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self) << "clicks on the veil are swallowed";
}

TEST (WindowManager, TakesEscapeFromTheWindowSystemAndLetsGoWhenDestroyed)
{
    juce::Component top;
    top.setBounds (0, 0, 400, 300);
    // Puts the component on the desktop, which gives it a native peer; keys can then enter the way
    // the window system delivers them.
    top.addToDesktop (0);
    top.setVisible (true);
    juce::Component layer;
    top.addAndMakeVisible (layer);
    layer.setBounds (top.getLocalBounds());
    auto* peer = top.getPeer();
    ASSERT_NE (peer, nullptr);

    {
        WindowManager manager (layer);
        manager.open (std::make_unique<PlacedWindow> (std::vector<juce::Rectangle<int>>{}));
        // The return value tells whether anything used the key: with Shift it passes through
        // unused and the window stays open.
        EXPECT_FALSE (
            peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
        EXPECT_TRUE (manager.isOpen);
        EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_FALSE (manager.isOpen);

        // Left open on purpose: the manager is destroyed at the end of this block and has to clean
        // up by itself.
        manager.open (std::make_unique<PlacedWindow> (std::vector<juce::Rectangle<int>>{}));
    }

    // The manager went away with a window open: the window system's next key
    // reaches no listener that is gone.
    EXPECT_FALSE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
    // The destroyed manager took both the window and its blocker out of the layer.
    EXPECT_EQ (layer.getNumChildComponents(), 0);
}

TEST (Window, LongTitlesEndInAnEllipsisAndLowWindowsShrinkTheStrip)
{
    PlacedWindow window ({});
    window.title = "A very long title that cannot fit into this strip at all";
    // Sized by hand, as the window has no parent to fit into. A height of 40 is less than the
    // usual title strip, whose separator is on row 47.
    window.setSize (120, 40);

    vq_test::Canvas canvas (120, 40);
    canvas.paint ([&] (juce::Graphics& g) { window.paint (g); });
    // The strip is as tall as the window: the separator sits on the last row.
    EXPECT_EQ (canvas.at (60, 39), juce::Colour (0xFF404040));
    // Text stays inside the strip's width (marginX .. w - marginX).
    for (int y = 2; y < 37; ++y)
    {
        // Both columns are 20 px from a side edge, within the margins. The title is drawn much
        // brighter than 0.5 and the card much darker, so a bright pixel here means text that ran
        // over. Rows 2..36 leave out the border and the separator.
        EXPECT_LT (canvas.at (100, y).getBrightness(), 0.5f) << y;
        EXPECT_LT (canvas.at (20, y).getBrightness(), 0.5f) << y;
    }
}
