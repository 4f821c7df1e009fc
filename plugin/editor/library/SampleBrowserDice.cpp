// The dice boxes of the sample browser: which folders the dice draws from.

#include "plugin/editor/library/SampleBrowser.h"

#include "plugin/model/library/DiceFolders.h"
#include "plugin/model/library/SampleIndex.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"

void drawDiceMark (juce::Graphics& g, bool full, juce::Colour colour, juce::Point<float> position,
                   juce::Point<float> size)
{
    const auto w = size.x;
    const auto corner = w / 6.0f;
    const auto pip = 0.2f * w;
    g.setColour (colour);

    juce::Path pips;

    for (const auto at : {0.2778f, 0.5f, 0.7222f})
        pips.addEllipse (position.x + at * size.x - pip / 2.0f, position.y + at * size.y - pip / 2.0f, pip, pip);

    if (full)
    {
        juce::Path die;
        die.addRoundedRectangle (position.x, position.y, size.x, size.y, corner);
        die.addPath (pips);
        die.setUsingNonZeroWinding (false);
        g.fillPath (die);
        return;
    }

    g.drawRoundedRectangle (position.x + 0.7f, position.y + 0.7f, size.x - 1.4f, size.y - 1.4f,
                            juce::jmax (corner - 0.7f, 0.0f), 1.4f);
    g.fillPath (pips);
}

void drawDiceBoxState (int mode, juce::Graphics& g, juce::Point<float> position, int state, bool hovered)
{
    const auto p = position + juce::Point<float> (1.5f, 1.5f);

    if (state == 0)
    {
        g.setColour (klomui::tone (hovered ? 7 : 8));
        g.drawRoundedRectangle (p.x + 0.75f, p.y + 0.75f, 9.5f, 9.5f, 1.75f, 1.5f);
        return;
    }

    const auto colour =
        mode == klom::RollSource::sampleFolders ? klomui::tone (9) : klomui::tone (9).withAlpha ((juce::uint8)0x8C);
    drawDiceMark (g, state == 2, colour, p, {11.0f, 11.0f});
}

klom::RollSource SampleBrowser::currentRollSource() const
{
    return processor != nullptr ? processor->rollSource : klom::RollSource();
}

void SampleBrowser::saveRoll (const klom::RollSource& source)
{
    if (processor != nullptr)
        saveRollSource (*processor, source);
}

void SampleBrowser::pickNewFolderForDice (const juce::File& folder)
{
    saveRoll (klom::withFolderPicked (currentRollSource(), folder, true));
}

juce::StringArray SampleBrowser::userDiceFolders() const
{
    auto all = index.getExistingRoots();
    all.addArray (index.getUserFolders());
    const auto dicePicks = userDataFolder.getChildFile ("Dice Picks").getFullPathName();
    juce::StringArray result;

    for (const auto& folder : all)
        if (!klom::isSameFolder (folder, factoryFolder.getFullPathName()) && !klom::isSameFolder (folder, dicePicks) &&
            juce::File::isAbsolutePath (folder) && juce::File (folder).isDirectory())
            result.add (folder);

    return result;
}

int SampleBrowser::diceStateOfKind (int kind) const
{
    const auto source = currentRollSource();

    if (kind == 1)
        return klom::diceFolderState (source, factoryFolder.getFullPathName());

    const auto all = userDiceFolders();

    if (all.isEmpty())
        return 0;

    bool anyOn = false, allOn = true;

    for (const auto& folder : all)
    {
        const auto state = klom::diceFolderState (source, folder);
        anyOn = anyOn || state != 0;
        allOn = allOn && state == 2;
    }

    return allOn ? 2 : (anyOn ? 1 : 0);
}

void SampleBrowser::toggleDiceOfKind (int kind)
{
    auto source = currentRollSource();

    if (kind == 1)
    {
        saveRoll (klom::toggleDiceFolder (source, factoryFolder.getFullPathName()));
        return;
    }

    const auto pick = diceStateOfKind (2) != 2;

    for (const auto& folder : userDiceFolders())
        source = klom::withFolderPicked (source, juce::File (folder), pick);

    saveRoll (source);
}

void SampleBrowser::drawDiceBox (juce::Graphics& g, juce::Point<int> position, const Item& item, bool hovered) const
{
    const auto source = currentRollSource();
    const auto state = item.kind != 0 ? diceStateOfKind (item.kind) : klom::diceFolderState (source, item.folder);
    drawDiceBoxState (source.mode, g, position.toFloat(), state, hovered);
}
