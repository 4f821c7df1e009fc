/*
 * Turns a drag of the button into a file drag of the last played note. A press starts a JUCE drag
 * with the component as its own container; when the drag leaves the plug-in's windows, JUCE asks
 * for files and the note is rendered there and then, on the calling thread. ProcessorSource adapts
 * the processor to the interface the renderer works with.
 */
#include "plugin/editor/main/OneShotExporter.h"

#include "plugin/editor/main/OneShotRender.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/windows/TooltipDisplay.h"

namespace
{
/** The processor as the render sees it. */
class ProcessorSource : public klom::one_shot::Source
{
public:
    explicit ProcessorSource (PluginProcessor& p)
        : processor (p)
    {
    }

    std::optional<klom::one_shot::Note> lastNote() const override
    {
        const auto& last = processor.lastPlayedNote;

        if (!last.valid)
            return std::nullopt;

        return klom::one_shot::Note{last.note, last.velocity, last.lengthSamples};
    }

    double sampleRate() const override { return processor.sampleRate; }
    int preparedBlockSize() const override { return processor.blockSize; }
    // The renderer writes the first flag to ask for a stop or a restart and waits on the second
    // for the answer.
    std::atomic<bool>& requestedRunning() override { return processor.audioEnabled; }
    std::atomic<bool>& confirmedRunning() override { return processor.audioActive; }

    void renderOffline (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        processor.renderOffline (buffer, midi);
    }

private:
    PluginProcessor& processor;
};

// Finds the nearest ancestor that can show tooltips, or null if there is none, in which case
// hovering only changes the highlight.
TooltipHost* tooltipHostOf (juce::Component& component)
{
    for (auto* parent = component.getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        if (auto* host = dynamic_cast<TooltipHost*> (parent))
            return host;

    return nullptr;
}
} // namespace

OneShotExporter::OneShotExporter (PluginProcessor& processorToUse)
    : processor (processorToUse)
{
}

OneShotExporter::~OneShotExporter() = default;

void OneShotExporter::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;

    if (auto* host = tooltipHostOf (*this))
        host->getTooltipDisplay().show (juce::translate ("tooltip-header-one-shot-exporter-button"));

    repaint();
}

void OneShotExporter::mouseExit (const juce::MouseEvent&)
{
    hovered = false;

    if (auto* host = tooltipHostOf (*this))
        host->getTooltipDisplay().hide();

    repaint();
}

void OneShotExporter::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaint();
    // The last argument allows the drag to leave the plug-in's windows; without it the files would
    // never be asked for.
    startDragging ("one-shot export", this, juce::ScaledImage(), true);
}

void OneShotExporter::mouseUp (const juce::MouseEvent&)
{
    pressed = false;
    repaint();
}

void OneShotExporter::paint (juce::Graphics& g)
{
    if (!pressed && !hovered)
        return;

    // The cast picks the overload that takes alpha from 0 to 255, so 0x80 is about half and 0x40 a
    // quarter. Pressed wins over hovered.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (pressed ? 0x80 : 0x40)));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
}

bool OneShotExporter::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&,
                                                            juce::StringArray& files, bool& canMoveFiles)
{
    ProcessorSource source (processor);

    // JUCE starts no file drag for an empty list, so this and a failed render below both end
    // without an offer.
    if (!source.lastNote().has_value())
        return true;

    canMoveFiles = true;

    if (const auto file =
            klom::one_shot::renderLastNote (source, juce::File::getSpecialLocation (juce::File::tempDirectory)))
        files.add (file->getFullPathName());

    return true;
}
