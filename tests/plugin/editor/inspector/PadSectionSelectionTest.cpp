#include "plugin/editor/pad_sections/PadSectionsFixture.h"

/* The instrument page's pad section names the selected pad and offers its
   quantize choices whichever way the pad was selected: on the playfield,
   from the instrument's card or in the instrument tree. */

namespace
{
using pad_sections_test::PadSectionsFixture;

struct PadSectionSelection : PadSectionsFixture
{
    void SetUp() override
    {
        PadSectionsFixture::SetUp();
        const auto wav = klom_test::writeToneWav (roots.temp.folder.getChildFile ("samples/kick.wav"));
        instance->installOnboardingLesson();
        // Unlocked, as a user who selects on the playfield has it.
        editor->mainLayer.editOverlay.setEditMode (true);
        pad_sections_test::drainMessages();
    }

    /** Back to the main page with nothing selected, as a new user starts. */
    void clearSelection()
    {
        panel().backToMainPage();
        panel().selectOnPlayfield (0, {}, -1);
        pad_sections_test::drainMessages();
        ASSERT_FALSE (panel().isPageOpen());
    }

    InstrumentPage& page() { return panel().instrumentPage; }
};
} // namespace

TEST_F (PadSectionSelection, ShowsTheSelectedPadAndItsQuantizeChoicesWhicheverWayItWasSelected)
{
    const struct
    {
        const char* way;
        int pad;
        std::function<void (PadSectionSelection&)> select;
    } ways[] = {
        // A first click on a pad of the playfield selects its whole instrument:
        // the page shows the sound of its first pad, and names that pad.
        {"its instrument on the playfield", 0,
         [] (PadSectionSelection& t) { t.editor->mainLayer.editOverlay.selectInstrument ("inst_1"); }},
        {"its instrument on its card", 1, [] (PadSectionSelection& t) { t.panel().selectInstrument ("inst_2"); }},
        {"on the playfield", 0,
         [] (PadSectionSelection& t) { t.editor->mainLayer.editOverlay.selectPad (0, "inst_1"); }},
        {"on the playfield", 1,
         [] (PadSectionSelection& t) { t.editor->mainLayer.editOverlay.selectPad (1, "inst_2"); }},
        {"from the instrument's card", 0, [] (PadSectionSelection& t) { t.panel().openFromCard ("inst_1"); }},
        {"from the card's pads", 0, [] (PadSectionSelection& t) { t.panel().showPadsOfCard ("inst_1"); }},
        {"in the instrument tree", 0, [] (PadSectionSelection& t) { t.panel().selectPadFromTree ("inst_1", 0); }},
        {"in the instrument tree", 1, [] (PadSectionSelection& t) { t.panel().selectPadFromTree ("inst_2", 1); }},
    };

    for (const auto& w : ways)
    {
        SCOPED_TRACE (w.way);
        clearSelection();
        w.select (*this);
        pad_sections_test::drainMessages();

        ASSERT_TRUE (panel().isPageOpen());
        EXPECT_EQ ((int)page().selectedPadNode().getProperty (vq_touchfield::IDs::widgetId, -1), w.pad);
        EXPECT_EQ (page().padTitle(), "PAD 1") << "each the first pad of its instrument";
        EXPECT_GT (page().quantizeCombo.getNumItems(), 0) << "never \"(no choices)\"";
        EXPECT_TRUE (page().quantizeCombo.getText().startsWith ("instrument (")) << page().quantizeCombo.getText();
        EXPECT_EQ (page().focusedGesture(), std::optional<int> (0)) << "[ touch ]";
    }
}
