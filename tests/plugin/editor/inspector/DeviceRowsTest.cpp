/*
 * Drives the inspector's device chips directly through the panel's members and callbacks, with no
 * real mouse input. A test either fills the panel's own device list and rebuilds the chips, or
 * adds devices to the instance's known list and lets the panel's refresh carry them over. The
 * instance's list is shared state, so the helpers hold its lock while they touch it. Forgetting is
 * followed the whole way, from the chip's menu through the instance's list and back to the chips.
 * The last test turns to the instrument table instead.
 */
#include "plugin/editor/inspector/InspectorPanel.h"
#include "plugin/model/IDs.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/prompts/Menu.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include "plugin/editor/InstanceEditorFixture.h"

/* The inspector's known devices as numbered chips: their labels, looks and
   menus, picking and unpicking, forgetting, and rebuilding only on change. */

namespace device_rows_test
{
struct DeviceRows : klom_test::InstanceEditorFixture
{
    InspectorPanel& panel() { return editor->mainLayer.inspector; }

    // Adds the device to the instance only; the panel shows it after refreshDevices(). The nullptr
    // keeps the addition out of any undo history.
    void remember (const juce::Uuid& id, const juce::String& name)
    {
        const juce::ScopedLock sl (instance->knownDevicesLock);
        instance->knownDevices.appendChild (
            juce::ValueTree (klom::IDs::KNOWN_DEVICE,
                             {{klom::IDs::peerUuid, id.toDashedString()}, {vq_touchfield::IDs::name, name}}),
            nullptr);
    }

    int knownCount()
    {
        const juce::ScopedLock sl (instance->knownDevicesLock);
        return instance->knownDevices.getNumChildren();
    }

    /** Whether the chip's picture has its online dot. */
    static bool hasDot (Chip& chip)
    {
        // The image starts fully transparent, and the content area spans 10 to 30 both ways. The
        // sampled point (27, 7) lies three pixels above that area near its right end, so it has
        // alpha only if something is painted past the top edge.
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        chip.paintContent (g, {10, 10, 20, 20});
        return image.getPixelAt (27, 7).getAlpha() > 0;
    }

    // A default-constructed juce::Uuid generates a fresh id, so the three differ from each other
    // and are not null.
    const juce::Uuid a, b, c;
};
} // namespace device_rows_test

using namespace device_rows_test;

TEST_F (DeviceRows, ChipsNumberTheDevicesAndMarkTheOfflineOne)
{
    auto& p = panel();
    EXPECT_TRUE (p.knownDevices.empty());
    EXPECT_TRUE (p.noDevicesNote.isVisible());
    EXPECT_FALSE (p.deviceChipBlock.isVisible());

    // The third device has no name, so its tooltip is just the state: " - online".
    p.knownDevices = {{a, "Pad", true}, {b, "Phone", false}, {c, {}, true}};
    p.rebuildDeviceRows();
    ASSERT_EQ (p.deviceChips.size(), 3);
    EXPECT_FALSE (p.noDevicesNote.isVisible());
    EXPECT_TRUE (p.deviceChipBlock.isVisible());

    const char* labels[] = {"1", "2", "3"};
    const char* tips[] = {"Pad - online", "Phone - offline", " - online"};

    for (int i = 0; i < 3; ++i)
    {
        auto& chip = *p.deviceChips[i];
        EXPECT_EQ (chip.label, labels[i]);
        EXPECT_EQ (chip.getTooltip(), tips[i]);
        EXPECT_EQ (chip.getParentComponent(), &p.deviceChipBlock.grid);
        EXPECT_FLOAT_EQ (chip.getAlpha(), i == 1 ? 0.6f : 1.0f);
        EXPECT_EQ (hasDot (chip), i != 1);
        EXPECT_EQ (chip.onPopupClick != nullptr, i == 1) << "only the offline device can be forgotten";
    }

    // The offline chip's right click opens its one-item menu.
    p.deviceChips[1]->onPopupClick();
    ASSERT_NE (klomui::openMenu(), nullptr);
    EXPECT_EQ (klomui::describeMenu (*klomui::openMenu()), juce::StringArray ("1 e- Forget"));
    klomui::closeOpenMenu();
}

TEST_F (DeviceRows, ClicksPickAndUnpick)
{
    auto& p = panel();
    p.knownDevices = {{a, "Pad", true}, {b, "Phone", false}, {c, "Tab", true}};
    p.rebuildDeviceRows();
    auto& chips = p.deviceChips;

    chips[0]->onClick();
    EXPECT_EQ (p.hoveredDevice, a);
    EXPECT_TRUE (chips[0]->isSelected());
    EXPECT_FALSE (chips[2]->isSelected());
    // A second click on the picked chip unpicks it, while a click on another chip, as below, moves
    // the pick without unpicking first.
    chips[0]->onClick();
    EXPECT_TRUE (p.hoveredDevice.isNull());
    EXPECT_FALSE (chips[0]->isSelected());
    chips[0]->onClick();
    chips[2]->onClick();
    EXPECT_EQ (p.hoveredDevice, c);

    // The pick survives a rebuild; clearing drops it.
    p.rebuildDeviceRows();
    EXPECT_TRUE (p.deviceChips[2]->isSelected());
    p.clearHoveredDevice();
    EXPECT_TRUE (p.hoveredDevice.isNull());
}

TEST_F (DeviceRows, ForgettingThePickedDeviceUnpicksItAndUnchangedListsRebuildNothing)
{
    auto& p = panel();
    remember (a, "Pad");
    remember (b, "Phone");
    p.refreshDevices();
    ASSERT_EQ (p.knownDevices.size(), 2u);
    EXPECT_FALSE (p.knownDevices[1].online);

    // Taken after the first refresh, so the two later comparisons count only what follows: none
    // for the repeated refresh, one for forgetting.
    const auto rebuilds = p.deviceRowRebuilds;
    p.refreshDevices();
    EXPECT_EQ (p.deviceRowRebuilds, rebuilds) << "same list, no rebuild";

    // Picked before it is forgotten, so that the null pick below can only come from the
    // forgetting.
    p.deviceChips[1]->onClick();
    ASSERT_EQ (p.hoveredDevice, b);
    p.deviceChips[1]->onPopupClick();
    ASSERT_NE (klomui::openMenu(), nullptr);
    ASSERT_TRUE (klomui::pickMenuItem (1));

    EXPECT_TRUE (p.hoveredDevice.isNull());
    EXPECT_EQ (knownCount(), 1);
    ASSERT_EQ (p.knownDevices.size(), 1u);
    EXPECT_EQ (p.knownDevices[0].id, a);
    EXPECT_EQ (p.deviceChips.size(), 1);
    EXPECT_EQ (p.deviceRowRebuilds, rebuilds + 1);

    // A dismissed menu forgets nothing.
    p.deviceChips[0]->onPopupClick();
    ASSERT_NE (klomui::openMenu(), nullptr);
    klomui::closeOpenMenu();
    EXPECT_EQ (knownCount(), 1);
}

TEST_F (DeviceRows, TheInstrumentTableHasAColumnPerInstrument)
{
    auto& p = panel();
    p.instrumentIds = {"x", "y"};
    p.rebuildInstrumentTable();
    EXPECT_EQ (p.instrumentTable.columnCells.size(), 2u);
    EXPECT_TRUE (p.instrumentTable.headerCells.empty());
}
