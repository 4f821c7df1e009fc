/*
 * Turns the items of a help chapter into overlay steps, each with its text, a target to point at
 * and, for some, a condition to wait for. buildTourSteps looks up the chapter and passes every
 * item through setTarget and setAdvance, which translate its kind numbers into callbacks. Those
 * callbacks run later, when parts of the editor may have been rebuilt, so they hold components
 * through safe pointers and look parts up when asked. Entry callbacks open or close the panels
 * that a step needs.
 */
#include "plugin/editor/help/HelpTours.h"

#include "plugin/editor/help/TargetLookup.h"
#include "plugin/editor/help/TourChapters.h"
#include "ui_toolkit/selectors/TabStrip.h"

namespace klom::help
{
namespace
{
    using Step = OnboardingOverlay::Step;
    using Parts = juce::Array<juce::Component*>;

    /** A part found once and found again only when it went away or left root. */
    class CachedPart
    {
    public:
        // Keeps both names as bare pointers, so they must outlive the object; string literals and
        // other constants with static lifetime qualify.
        CachedPart (juce::Component* rootToUse, const char* nameToUse, const char* insideToUse = nullptr)
            : root (rootToUse)
            , name (nameToUse)
            , inside (insideToUse)
        {
        }

        juce::Component* get()
        {
            if (root == nullptr)
                return nullptr;

            auto* current = cached.getComponent();

            // A deleted part reads as null through the safe pointer, while one that was moved
            // elsewhere is still alive but no longer under root. Both cases start a new search. A
            // failed search stores null, so the next call tries again and can find a part that is
            // created later.
            if (current == nullptr || !(current == root.getComponent() || root->isParentOf (current)))
            {
                // With a container name the search is limited to that container, which tells apart
                // parts that share a name.
                auto* scope = inside != nullptr ? find (root.getComponent(), inside) : root.getComponent();
                cached = find (scope, name);
            }

            return cached.getComponent();
        }

    private:
        juce::Component::SafePointer<juce::Component> root;
        const char* name;
        const char* inside;
        juce::Component::SafePointer<juce::Component> cached;
    };

    // The cached parts are shared pointers, so copies of the returned function use the same cache
    // instead of repeating the search for themselves.
    std::function<Parts()> partsOf (std::vector<std::shared_ptr<CachedPart>> parts)
    {
        return [parts]
        {
            Parts list;

            // A part that is not found still adds an entry, a null pointer, so the list's size
            // does not tell whether anything was found.
            for (auto& part : parts)
                list.add (part->get());

            return list;
        };
    }

    std::function<Parts()> partOf (juce::Component* root, const char* name, const char* inside = nullptr)
    {
        return partsOf ({std::make_shared<CachedPart> (root, name, inside)});
    }

    std::function<Parts()> fixedPart (juce::Component* component)
    {
        // Holds the component weakly: once it is deleted, the list contains a null entry instead
        // of a dangling pointer.
        return [safe = juce::Component::SafePointer<juce::Component> (component)]
        { return Parts{safe.getComponent()}; };
    }

    /** Kinds 4 to 8: parts of the open instrument card, in the arrangement in use
        (the other arrangement's parts are not showing and add nothing). */
    std::function<Parts()> cardParts (juce::Component* root, std::vector<const char*> ids)
    {
        // Searches again on every call and caches nothing, so the result follows whichever card is
        // open at that moment. With no open card the list is empty.
        return [safeRoot = juce::Component::SafePointer<juce::Component> (root), ids]
        {
            Parts list;

            if (auto* card = openInstrumentCard (safeRoot.getComponent()))
                for (auto* id : ids)
                    for (auto* part : findAll (card, id))
                        if (isShown (part))
                            list.add (part);

            return list;
        };
    }

    /** The area of a component as much of it as its parents leave visible, in the overlay's coordinates. */
    juce::Rectangle<int> visibleArea (const juce::Component& overlay, juce::Component& component,
                                      juce::Rectangle<int> local)
    {
        auto area = overlay.getLocalArea (&component, local);

        // Clipping against every ancestor accounts for scrolling: a row 40 pixels high with 10
        // inside its viewport gives an area 10 high, and one scrolled fully out gives an empty
        // area.
        for (auto* parent = component.getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
            area = area.getIntersection (overlay.getLocalArea (parent, parent->getLocalBounds()));

        return area;
    }

    /** Kind 3: the first instrument row, else the open card, else nothing. */
    std::function<juce::Rectangle<int> (const juce::Component&)>
    firstRowArea (juce::Component* root, std::function<std::vector<juce::Rectangle<int>>()> instrumentRows)
    {
        // The inspector's INSTRUMENTS tree lives in its page host, beside the panel.
        auto rows = std::make_shared<CachedPart> (root, "BlockRows");

        return [rows, instrumentRows,
                safeRoot = juce::Component::SafePointer<juce::Component> (root)] (const juce::Component& overlay)
        {
            // A missing or hidden tree is no error; control passes on to the open card below.
            if (auto* tree = rows->get(); tree != nullptr && isShown (tree))
            {
                // The tree's own geometry takes precedence, and the context's callback is asked
                // only when the tree does not provide that interface.
                auto* geometry = dynamic_cast<RowGeometry*> (tree);

                if (geometry != nullptr || instrumentRows)
                {
                    if (const auto list = geometry != nullptr ? geometry->rowGeometry() : instrumentRows();
                        !list.empty())
                    {
                        // The row's rectangle is in the tree's coordinates, so it is cut to the
                        // tree's bounds before visibleArea converts it to the overlay's.
                        auto first = list.front().getIntersection (tree->getLocalBounds());
                        // Keeps the right edge at least 8 pixels inside the tree: in a tree 200
                        // wide it ends at 192 or earlier. The inner maximum stops the limit from
                        // going negative in a tree narrower than 8.
                        first.setRight (std::min (first.getRight(), std::max (tree->getWidth() - 8, 0)));
                        const auto area = visibleArea (overlay, *tree, first);

                        // An empty area means that the row is scrolled out of view, so the card is
                        // tried instead of pointing at nothing.
                        if (area.getWidth() > 0 && area.getHeight() > 0)
                            return area;
                    }
                }
            }

            if (auto* card = openInstrumentCard (safeRoot.getComponent()))
                return overlay.getLocalArea (card, card->getLocalBounds());

            // The last resort is an empty rectangle, when neither a visible row nor an open card
            // exists.
            return juce::Rectangle<int>();
        };
    }

    // Maps a target kind to the place a step points at and, for some kinds, to work done on entry.
    // Kind 0 and unknown numbers set neither. The callbacks copy the context, because they run
    // after this function has returned and the caller's context may be gone.
    void setTarget (Step& step, int kind, const TourContext& c)
    {
        auto* root = c.root;
        const auto closeDevices = [c]
        {
            // Needs both the getter and the setter, and calls the setter only if the state has to
            // change, so entering a step with the panel already closed has no effect.
            if (c.devicesOpen && c.setDevicesOpen && c.devicesOpen())
                c.setDevicesOpen (false);
        };
        const auto openDevices = [c]
        {
            if (c.devicesOpen && c.setDevicesOpen && !c.devicesOpen())
                c.setDevicesOpen (true);
        };
        // Returns a callback with the page number bound in, so several kinds share one body with
        // different pages. The number is handed on unchanged, -1 included.
        const auto openLibrary = [c] (int page)
        {
            return [c, page]
            {
                if (c.openLibrary)
                    c.openLibrary (page);
            };
        };

        switch (kind)
        {
        case 1:
            // The inspector's head and tree sit in its page host, beside the
            // panel rather than in it: each is the editor's only one of its kind.
            step.targetComponents = partOf (root, ids::rollButton);
            break;
        case 2:
            step.targetComponents = partOf (root, "BlockRows");
            break;
        case 3:
            // A row is a rectangle within the tree here, not a component of its own, so this kind
            // supplies bounds instead of a component list.
            step.targetBounds = firstRowArea (root, c.instrumentRows);
            break;
        case 4:
            step.targetComponents = cardParts (root, {ids::cardNameRow});
            break;
        case 5:
            step.targetComponents = cardParts (root, {ids::cardMixControls, ids::cardMixButtons});
            break;
        case 6:
            step.targetComponents = cardParts (root, {ids::cardQuantize});
            break;
        case 7:
            step.targetComponents = cardParts (root, {ids::cardOut});
            break;
        case 8:
            step.targetComponents = cardParts (root, {ids::cardKitLine});
            break;
        case 9:
            step.targetComponents = partOf (root, "ModeSwitch");
            break;
        case 10:
            step.targetComponents = partOf (root, ids::quantizeFrame);
            step.onEnter = [c, closeDevices]
            {
                closeDevices();

                if (c.clearSelection)
                    c.clearSelection();
            };
            break;
        case 11:
            step.targetComponents = fixedPart (c.touchField);
            break;
        case 12:
            step.targetComponents = partOf (root, "LibraryPanel");
            step.onEnter = openLibrary (0);
            break;
        case 13:
            step.targetComponents = partOf (root, "LibraryPanel");
            step.onEnter = openLibrary (1);
            break;
        case 14:
        {
            // The right-hand column's header is the frame that holds the tab strip
            // whose tabs include DEVICES.
            auto devices = std::make_shared<CachedPart> (root, "DevicesPanel");
            step.targetComponents = [devices, safeRoot = juce::Component::SafePointer<juce::Component> (root)]
            {
                Parts list;

                // The lookup goes by name and returns plain components, so the cast confirms that
                // a match really has tab labels to read.
                for (auto* strip : findAll (safeRoot.getComponent(), "TabStrip"))
                    if (auto* tabs = dynamic_cast<klomui::TabStrip*> (strip))
                        for (const auto& label : tabs->labels)
                            if (label.startsWith ("DEVICES") && tabs->getParentComponent() != nullptr)
                                list.addIfNotAlreadyThere (tabs->getParentComponent());

                // The panel follows the header frame in the list and is null while it cannot be
                // found.
                list.add (devices->get());
                return list;
            };
            step.onEnter = openDevices;
            break;
        }
        case 15:
            step.targetComponents = fixedPart (c.touchField);
            step.onEnter = openDevices;
            break;
        case 16:
            step.targetComponents = fixedPart (c.routeSwitch);
            break;
        case 17:
            step.targetComponents = partOf (root, "LibraryPanel");
            step.onEnter = openLibrary (-1);
            break;
        case 18:
            step.targetComponents = partOf (root, "InspectorPanel::PageHost");
            break;
        case 19:
            step.targetComponents = fixedPart (c.inspector);
            step.onEnter = closeDevices;
            break;
        case 20:
            step.targetComponents = partOf (root, "HelpButton");
            step.onEnter = closeDevices;
            break;
        default:
            break;
        }
    }

    // Maps an advance kind to what the step waits for. Kind 0 and unknown numbers leave the step
    // as it was. Kind 1 relies on `waitKind` and gets no condition, while kinds 2 to 5 are decided
    // by a condition that is queried later.
    void setAdvance (Step& step, int kind, const TourContext& c, juce::Component* root)
    {
        switch (kind)
        {
        case 1:
            step.interactive = true;
            step.waitKind = 2;
            break;
        case 2:
            step.interactive = true;
            step.demoteWhenMet = true;
            // The context's callback may be empty; the check after the switch then replaces it
            // with one that answers false.
            step.condition = c.unlocked;
            break;
        case 3:
            step.interactive = true;
            step.demoteWhenMet = true;
            // Asks for the card at query time through a safe pointer, so a card opened after the
            // step was built still meets the condition.
            step.condition = [safeRoot = juce::Component::SafePointer<juce::Component> (root)]
            { return openInstrumentCard (safeRoot.getComponent()) != nullptr; };
            break;
        case 4:
            step.interactive = true;
            step.condition = c.deviceConnected;
            break;
        case 5:
            step.interactive = true;
            step.condition = c.dawRec;
            break;
        default:
            break;
        }

        // A wait with nothing to ask never ends; it stays a wait all the same,
        // and Skip remains.
        if (step.interactive && kind != 1 && !step.condition)
            step.condition = [] { return false; };
    }
} // namespace

juce::Component* openInstrumentCard (juce::Component* root)
{
    // Returns null for a card that exists but is not shown. The card targets, the fallback of
    // firstRowArea and advance kind 3 all rely on this one meaning of an open card.
    auto* card = findShowing (root, "InstrumentCard");
    return isShown (card) ? card : nullptr;
}

std::vector<Step> buildTourSteps (int chapter, const TourContext& context)
{
    const auto& chapters = klom::ui::tourChapterSteps();

    // An index out of range gives no steps. The negative test has to come before the cast to
    // size_t, which would turn -1 into a huge index.
    if (chapter < 0 || chapter >= (int)chapters.size())
        return {};

    const auto& source = chapters[(size_t)chapter];
    std::vector<Step> steps;

    for (const auto& item : source.items)
    {
        Step step;
        // An item without a title of its own takes the chapter's.
        step.title = item.title.isNotEmpty() ? item.title : source.title;
        step.body = item.body;
        step.note = item.note;
        step.showsImages = item.showsImages;
        step.showSkip = true;
        // True for every kind except 0, even if the target cannot be found when the step is shown.
        step.passThrough = item.targetKind != 0;
        setTarget (step, item.targetKind, context);
        setAdvance (step, item.advanceKind, context, context.root);
        steps.push_back (std::move (step));
    }

    return steps;
}

// Two fixed steps that follow no chapter and need no context, because they name their targets by
// `fixedTarget` number instead of through setTarget.
std::vector<Step> addInstrumentGuidanceSteps()
{
    Step library;
    library.title = "Make it your own";
    library.body =
        "That's the demo! To build your own kit, drag instruments from the browser onto the map, one at a time.";
    library.fixedTarget = 2;

    Step roll;
    roll.title = "Start fresh";
    roll.body = "Or let KLOM roll one for you: click on the dice for a new, random kit, then play it straight from "
                "your device.";
    roll.fixedTarget = 3;
    roll.interactive = true;
    // The same pair of settings that setAdvance gives to kind 1, again without a condition; the
    // library step before it sets neither.
    roll.waitKind = 2;

    return {library, roll};
}
} // namespace klom::help
