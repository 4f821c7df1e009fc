/*
 * Drives a preset selector against a real controller and real preset files in a temporary folder.
 * Bench wires the two together; a test writes presets, clicks buttons or sets controller fields,
 * then looks at the current file, the count of applied presets and the label. The label is read
 * after a paint, because painting is what brings the button's text up to date. Some clicks call
 * the handler directly and take effect at once, while others go through the message queue and need
 * the dispatch loop to run before anything can be checked.
 */
#include "plugin/editor/presets/PresetSelector.h"
#include "plugin/model/presets/PresetUiController.h"
#include "ui_toolkit/look/KlomLookAndFeel.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/windows/WindowManager.h"

#include <gmock/gmock.h>

#include "TestSupport.h"

namespace preset_selector_test
{
/** A controller whose state is the last preset applied, counting the loads. */
struct CountingController : public PresetUiController
{
    using PresetUiController::PresetUiController;

    // A ValueTree is a handle to shared data, so a deep copy goes out here and comes in below;
    // otherwise later edits by the other side would change this state too.
    juce::ValueTree currentPresetState() override { return state.createCopy(); }
    void applyPreset (const juce::ValueTree& preset) override
    {
        state = preset.createCopy();
        ++applied;
    }

    juce::ValueTree state{"KLOM"};
    int applied = 0;
};

void writePresetFile (const juce::File& file)
{
    // The folder has to exist before the file can be written; "Factory Presets/Drums/Kick.preset"
    // needs two levels made.
    file.getParentDirectory().createDirectory();
    file.replaceWithText (juce::ValueTree ("KLOM").toXmlString());
}

/** One selector over real preset folders in a temporary folder. */
struct Bench
{
    // Runs after all members below are built, so the controller has listed the still empty folders
    // before a test begins.
    Bench() { controller.rescanPresets(); }

    juce::File factory() const { return temp / "Factory Presets"; }
    juce::File user() const { return temp / "User Presets"; }

    /** Writes the presets (paths below the temporary folder) and lists them again. */
    void write (std::initializer_list<const char*> paths)
    {
        for (auto* path : paths)
            writePresetFile (temp / path);

        controller.rescanPresets();
    }

    /** The name button's text after the selector has painted, as the user sees it. */
    juce::String paintedLabel()
    {
        // The first call gives the selector its size; repeating the same size changes nothing, so
        // later calls only paint.
        selector.setSize (304, 32);
        juce::Image image (juce::Image::ARGB, 304, 32, true);
        juce::Graphics g (image);
        selector.paintEntireComponent (g, false);
        return selector.nameButton.getButtonText();
    }

    // With no current file this yields a path that no test writes, so a comparison fails with a
    // readable value instead of value() throwing.
    juce::File current() const { return controller.currentFile.value_or (juce::File ("/none")); }

    // The order of these members matters: the controller takes its paths from temp, the window
    // manager refers to the layer, and the selector refers to both. Destruction runs in reverse,
    // so the selector goes before what it uses.
    vq_test::TemporaryFolder temp{"preset-selector"};
    CountingController controller{temp / "User Presets", temp / "Factory Presets"};
    juce::Component layer;
    WindowManager windowManager{layer};
    PresetSelector selector{windowManager, controller};
};
} // namespace preset_selector_test

using namespace preset_selector_test;

TEST (PresetSelector, LabelFollowsTheControllerAtEveryPaint)
{
    Bench bench;
    const auto bass = bench.factory().getChildFile ("Deep Bass.preset");
    const auto dotted = bench.user().getChildFile ("v1.2 Keys.preset");
    const auto gone = bench.user().getChildFile ("Gone.preset");
    // Gone.preset is left out on purpose of the case below: its label has to come from the path
    // alone, as there is no file to read.
    bench.write ({"Factory Presets/Deep Bass.preset", "User Presets/v1.2 Keys.preset"});

    struct Case
    {
        const char* what;
        std::optional<juce::File> file;
        bool dirty;
        const char* unsavedName;
        const char* label;
    };

    // A current file wins over an unsaved name. An unsaved name without a file carries the star
    // even when dirty is false, while a file gets it only when dirty. An empty path or a folder
    // gives the bare placeholder, dirty or not. Only the last extension is dropped, so "v1.2
    // Keys.preset" becomes "v1.2 Keys".
    const Case cases[] = {
        {"nothing loaded", std::nullopt, false, "", "select preset"},
        {"nothing loaded, changed", std::nullopt, true, "", "select preset"},
        {"a generated kit", std::nullopt, false, "Kit 7", "Kit 7*"},
        {"a generated kit, changed", std::nullopt, true, "Kit 7", "Kit 7*"},
        {"an empty path", juce::File(), true, "Kit 7", "select preset"},
        {"a folder", bench.factory(), true, "", "select preset"},
        {"a preset", bass, false, "", "Deep Bass"},
        {"a changed preset", bass, true, "", "Deep Bass*"},
        {"a preset beside an unsaved name", bass, false, "Other", "Deep Bass"},
        {"a name with dots", dotted, false, "", "v1.2 Keys"},
        {"a preset deleted since", gone, true, "", "Gone*"},
    };

    for (const auto& c : cases)
    {
        // The fields are set without sending a message, so the paint itself has to fetch the new
        // label.
        bench.controller.currentFile = c.file;
        bench.controller.dirty = c.dirty;
        bench.controller.unsavedName = c.unsavedName;
        EXPECT_EQ (bench.selector.label(), c.label) << c.what;
        EXPECT_EQ (bench.paintedLabel(), c.label) << c.what;
    }

    // Loading again takes the mark away; nothing loaded is the placeholder again.
    bench.controller.loadPresetFile (bass);
    bench.controller.exchangeDirty (true);
    EXPECT_EQ (bench.paintedLabel(), "Deep Bass*");
    bench.controller.loadPresetFile (bass);
    EXPECT_EQ (bench.paintedLabel(), "Deep Bass");
    bench.controller.loadPresetFile ({});
    EXPECT_EQ (bench.paintedLabel(), "select preset");
}

TEST (PresetSelector, NaturalSizeAndLayoutKeepPreviousAndNextAtTheRightEnd)
{
    struct Row
    {
        bool hideSave;
        int width, height;
        juce::Rectangle<int> save, name, previous, next;
    };

    // The full width is 48 + 8 + 192 + 8 + 24 + 24 = 304, and hiding save takes off 48 + 8 = 56,
    // leaving 248. Previous starts at the width less 48, rounded down to a multiple of 8: 415
    // gives 367 and so 360, and 300 gives 252 and so 248. Next follows 24 further on. A width of
    // 40 gives -8, so the position is not held at zero. The hidden save button keeps its bounds,
    // and the name moves to 0 over them.
    const Row rows[] = {
        {false, 304, 32, {0, 0, 48, 32}, {56, 0, 192, 32}, {256, 0, 24, 32}, {280, 0, 24, 32}},
        {true, 248, 28, {0, 0, 48, 28}, {0, 0, 192, 28}, {200, 0, 24, 28}, {224, 0, 24, 28}},
        {false, 300, 28, {0, 0, 48, 28}, {56, 0, 192, 28}, {248, 0, 24, 28}, {272, 0, 24, 28}},
        {true, 415, 20, {0, 0, 48, 20}, {0, 0, 192, 20}, {360, 0, 24, 20}, {384, 0, 24, 20}},
        {true, 40, 0, {0, 0, 48, 0}, {0, 0, 192, 0}, {-8, 0, 24, 0}, {16, 0, 24, 0}},
    };

    for (const auto& row : rows)
    {
        // A fresh bench for each row keeps a save button hidden in one row from affecting the
        // next.
        Bench bench;
        auto& s = bench.selector;
        EXPECT_EQ (s.getNaturalSize ({}), juce::Point<int> (304, 32));

        if (row.hideSave)
        {
            s.hideSaveButton();
            EXPECT_FALSE (s.saveButton.isVisible());
            EXPECT_EQ (s.getNaturalSize ({}), juce::Point<int> (248, 32));
        }

        s.setSize (row.width, row.height);
        const auto where = "width " + juce::String (row.width) + (row.hideSave ? " without save" : "");
        EXPECT_EQ (s.saveButton.getBounds(), row.save) << where;
        EXPECT_EQ (s.nameButton.getBounds(), row.name) << where;
        EXPECT_EQ (s.previousButton.getBounds(), row.previous) << where;
        EXPECT_EQ (s.nextButton.getBounds(), row.next) << where;
    }
}

TEST (PresetSelector, ButtonsCarryTheirTextsRolesAndOrder)
{
    Bench bench;
    auto& s = bench.selector;
    // The children are fetched by index next, so a wrong count ends the test here.
    ASSERT_EQ (s.getNumChildComponents(), 4);
    EXPECT_EQ (s.getChildComponent (0), &s.nameButton);
    EXPECT_EQ (s.getChildComponent (1), &s.saveButton);
    EXPECT_EQ (s.getChildComponent (2), &s.previousButton);
    EXPECT_EQ (s.getChildComponent (3), &s.nextButton);
    EXPECT_EQ (s.nameButton.getName(), "select preset");
    EXPECT_EQ (s.nameButton.getProperties()["type"].toString(), "BROWSE");
    EXPECT_EQ ((int)s.nameButton.getProperties()["klomui.role"], 4);

    for (auto [button, text, chevron] : {std::tuple{&s.saveButton, "save", 0}, std::tuple{&s.previousButton, "<", -1},
                                         std::tuple{&s.nextButton, ">", 1}})
    {
        EXPECT_EQ (button->getButtonText(), text);
        EXPECT_EQ ((int)button->getProperties()["klomui.role"], 3) << text;
        // The default of 0 lets the save button pass without carrying the property at all.
        EXPECT_EQ ((int)button->getProperties().getWithDefault ("klomui.chevron", 0), chevron) << text;
    }
}

TEST (PresetSelector, PaintsTheNameBackdropAndItsChevron)
{
    Bench bench;
    klomui::KlomLookAndFeel look;
    bench.selector.setLookAndFeel (&look);
    bench.selector.hideSaveButton();
    bench.selector.setSize (248, 28);

    // The image starts fully transparent, so a pixel with alpha 0 is one that nothing painted.
    juce::Image image (juce::Image::ARGB, 248, 28, true);
    {
        // The Graphics ends with this block, so its drawing is complete before the pixels are
        // read.
        juce::Graphics g (image);
        bench.selector.paintEntireComponent (g, false);
    }

    // The backdrop is the darkest tone behind the name; the chevron's tip sits
    // 12 px from the name's right end, just below the middle.
    EXPECT_EQ (image.getPixelAt (100, 2).getARGB(), klomui::tone (0).getARGB());
    // The name covers x from 0 to 191 and previous starts at 200, so 196 lies in the 8 px gap.
    EXPECT_EQ (image.getPixelAt (196, 14).getAlpha(), 0) << "nothing between name and previous";
    const auto tip = image.getPixelAt (180, 15);
    EXPECT_GT (tip.getBrightness(), 0.5f) << tip.toDisplayString (true);
    // look was declared after bench and is destroyed first, so the selector must let go of it
    // before the test returns.
    bench.selector.setLookAndFeel (nullptr);
}

TEST (PresetSelector, PreviousAndNextStepThroughAFolderAndWrap)
{
    Bench bench;
    bench.write ({"Factory Presets/Alpha.preset", "Factory Presets/Beta.preset", "Factory Presets/Gamma.preset",
                  "User Presets/Mine.preset", "User Presets/Yours.preset"});
    auto& s = bench.selector;
    const auto f = bench.factory();

    // With nothing current the factory folder is stepped from its ends.
    s.nextButton.onClick();
    EXPECT_EQ (bench.current(), f.getChildFile ("Alpha.preset"));
    EXPECT_EQ (bench.paintedLabel(), "Alpha");

    // Each step starts where the last one ended, from Alpha on. The third wraps from Gamma forward
    // to Alpha and the fourth wraps back again, so the order of the rows can't be changed freely.
    const std::pair<juce::TextButton*, const char*> steps[] = {
        {&s.nextButton, "Beta"},      {&s.nextButton, "Gamma"},    {&s.nextButton, "Alpha"},
        {&s.previousButton, "Gamma"}, {&s.previousButton, "Beta"},
    };

    for (auto [button, name] : steps)
    {
        // Setting the mark before each click makes the label without a star prove that the load
        // cleared it.
        bench.controller.exchangeDirty (true);
        button->onClick();
        EXPECT_EQ (bench.current(), f.getChildFile (juce::String (name) + ".preset")) << name;
        EXPECT_EQ (bench.paintedLabel(), name) << "a loaded preset is unchanged";
    }

    bench.controller.loadPresetFile ({});
    s.previousButton.onClick();
    EXPECT_EQ (bench.current(), f.getChildFile ("Gamma.preset"));

    // A user preset steps among the user presets only.
    bench.controller.loadPresetFile (bench.user().getChildFile ("Yours.preset"));
    s.nextButton.onClick();
    EXPECT_EQ (bench.current(), bench.user().getChildFile ("Mine.preset"));
    s.nextButton.onClick();
    EXPECT_EQ (bench.current(), bench.user().getChildFile ("Yours.preset"));
}

TEST (PresetSelector, ASubFolderNeighbourOrAnEmptyListLoadsNothing)
{
    Bench bench;
    auto& s = bench.selector;
    // Taken as a baseline, so the check below counts only what the two clicks apply.
    const auto before = bench.controller.applied;
    s.nextButton.onClick();
    s.previousButton.onClick();
    EXPECT_FALSE (bench.controller.currentFile.has_value()) << "no preset anywhere";
    EXPECT_EQ (bench.controller.applied, before);

    // The factory folder lists "Alpha.preset", then the sub-folder "Drums".
    bench.write ({"Factory Presets/Alpha.preset", "Factory Presets/Drums/Kick.preset"});
    const auto alpha = bench.factory().getChildFile ("Alpha.preset");
    const auto kick = bench.factory().getChildFile ("Drums/Kick.preset");

    bench.controller.loadPresetFile (alpha);
    bench.controller.exchangeDirty (true);
    const auto loads = bench.controller.applied;

    // Pins what the rest relies on: the list has two entries, so from Alpha both next and
    // previous, by wrapping, arrive at the Drums folder. If the listing changed, the clicks below
    // would test something else.
    ASSERT_EQ (bench.controller.nextPresetFile(), bench.factory().getChildFile ("Drums"));
    ASSERT_EQ (bench.controller.previousPresetFile(), bench.factory().getChildFile ("Drums"));

    for (auto* button : {&s.nextButton, &s.previousButton})
    {
        button->onClick();
        EXPECT_EQ (bench.current(), alpha);
        EXPECT_TRUE (bench.controller.isDirty()) << "the changes stay";
        // An unchanged file alone would not rule out Alpha being loaded again; the count and the
        // kept mark do.
        EXPECT_EQ (bench.controller.applied, loads);
    }

    // From inside the sub-folder the top folder is stepped from its ends:
    // previous meets the sub-folder and stays, next loads the first preset.
    bench.controller.loadPresetFile (kick);
    EXPECT_EQ (bench.paintedLabel(), "Kick");
    s.previousButton.onClick();
    EXPECT_EQ (bench.current(), kick);
    s.nextButton.onClick();
    EXPECT_EQ (bench.current(), alpha);
}

TEST (PresetSelector, AClickOnTheNameBrowses)
{
    Bench bench;
    auto& s = bench.selector;
    s.nameButton.triggerClick(); // no browse handler yet: nothing happens
    // triggerClick only posts a message, so the loop has to run for the click to reach the button
    // while onBrowse is still empty.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    int browsed = 0;
    s.onBrowse = [&] { ++browsed; };
    // These two are posted ahead of the name's click and so are handled before it. If either of
    // them browsed, the count would end above 1.
    s.nextButton.triggerClick();
    s.previousButton.triggerClick();
    s.nameButton.triggerClick();
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return browsed > 0; }));
    // Runs a little longer so that a second, late call would still be counted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (browsed, 1);
}

namespace preset_selector_test
{
/** Stands in for a cached image only to count the repaints that reach it. */
struct RepaintCounter : public juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        // Counts repaints of the whole selector only; those of a part, such as a child button's
        // area, go to invalidate and are left out.
        ++whole;
        // False tells JUCE that the repaint is dealt with here, so it goes no further up and no
        // window is needed.
        return false;
    }
    bool invalidate (const juce::Rectangle<int>&) override { return false; }
    void releaseResources() override {}

    int whole = 0;
};
} // namespace preset_selector_test

TEST (PresetSelector, AnyMessageOfTheControllerRepaintsTheLabel)
{
    Bench bench;
    // The selector takes ownership in setCachedComponentImage, so this pointer is not deleted here
    // and is valid while the bench lives.
    auto* counter = new RepaintCounter;
    // JUCE drops the repaints of an invisible component before they reach the cached image.
    bench.selector.setVisible (true);
    bench.selector.setCachedComponentImage (counter);

    for (auto* message : {"dirty", "selected-preset", "restore-state", "preset-list-changed", "something-new"})
    {
        // Told nothing but the message, the selector repaints and reads the name again.
        const auto before = counter->whole;
        // A different name for each message means a label left from the round before can't pass.
        // The expected star comes from the name being unsaved, with no current file.
        const auto name = juce::String ("Kit ") + message;
        bench.controller.unsavedName = name;
        bench.controller.sendActionMessage (message);
        EXPECT_TRUE (vq_test::pumpUntil ([&] { return counter->whole > before; })) << message;
        EXPECT_EQ (bench.paintedLabel(), name + "*") << message;
    }
}
