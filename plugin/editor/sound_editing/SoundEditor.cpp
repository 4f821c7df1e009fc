/*
 * Connects one sound's tree to the controls that edit it, and passes their menu and amount-drag
 * events to the host. A control's write returns through onWritten to refreshParameter, which shows
 * the stored value again; the tree listener handles only the properties behind the name and the
 * crop button. bindSoundEditor gives the editor its sound first, then the children, then lays out.
 * The controls and controlKeys lists share their indexes, so they must grow together.
 */
#include "plugin/editor/sound_editing/SoundEditor.h"

#include "platform/AudioFormats.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"

namespace params = klom::sampler_params;

namespace
{
const juce::String noSampleText{"No sample"};
// Indexed by section, so the order must match openSection; section 1 with "EnvTrigger" gives the
// property pitchEnvTrigger.
const char* const prefixes[] = {"gain", "pitch", "filter"};
} // namespace

SoundEditor::SoundEditor (PluginProcessor& owner)
    : waveform (owner)
    , processor (owner)
{
    addAndMakeVisible (waveform);
    addAndMakeVisible (nameField);

    for (const auto& section : params::sections())
    {
        for (const auto& record : section.params)
        {
            auto control = std::make_unique<ParamControl> (processor, record);
            wireControl (*control, record.key);
            addChildComponent (*control);
            controlKeys.add (record.key);
            controls.push_back (std::move (control));
        }
    }

    // The pointer is dereferenced at once, so playStart has to stay in the parameter table.
    startControl = std::make_unique<ParamControl> (processor, *params::findParam ("playStart"));
    wireControl (*startControl, "playStart");
    addChildComponent (*startControl);

    gainField.key = "sampleGainDb";
    gainField.label = "GAIN";
    pitchField.key = "samplePitch";
    pitchField.label = "PITCH";
    pitchField.wholeSteps = true;
    addChildComponent (gainField);
    addChildComponent (pitchField);

    cropButton.getProperties().set ("klomui.role", 3);
    cropButton.setTooltip ("Cut the sample down to what its flags keep. A new file; the original is left alone. "
                           "Greyed while the flags leave nothing to cut");
    cropButton.onClick = [this] { cropSample(); };
    addChildComponent (cropButton);

    for (auto& head : heads)
        addChildComponent (head);

    addChildComponent (typeSelector);
    addChildComponent (filterSwitch);
    addChildComponent (envelopeGraph);

    nameField.setTooltip ("Double-click to name this sound. Empty: back to the sample's name");
    nameField.getText = [] { return juce::String(); };
    nameField.getEditText = [this]
    {
        // Confirming the suggested sample name unchanged stores no label, because commitName sees
        // that the two match.
        const auto label = sound.getProperty ("label").toString();
        return label.isNotEmpty() ? label : sampleName();
    };
    nameField.onRename = [this] (const juce::String& text) { commitName (text); };

    waveform.onFileDropped = [this] (const juce::File& file)
    {
        if (onSampleFileDropped)
            onSampleFileDropped (file);
    };
}

SoundEditor::~SoundEditor() { sound.removeListener (this); }

juce::UndoManager& SoundEditor::undo() { return processor.undoManager; }

// Capturing the control by reference holds because the control owns these callbacks, and moving
// its unique_ptr into the list does not move the control itself.
void SoundEditor::wireControl (ParamControl& control, const juce::String& refreshedKey)
{
    control.onWritten = [this, refreshedKey] { refreshParameter (refreshedKey); };
    control.onMenu = [this, &control]
    {
        if (onParamMenu)
            onParamMenu (control.getRecord(), control);
    };
    hookAmountDrag (control);
}

void SoundEditor::hookAmountDrag (ParamControl& control)
{
    control.onAmountDragStarted = [this, &control]
    {
        if (onAmountDragStarted)
            onAmountDragStarted (control.getRecord());
    };
    control.onAmountDragged = [this, &control] (float amount)
    {
        if (onAmountDragged)
            onAmountDragged (control.getRecord(), amount);
    };
    // Tied to the knob's general onChangeEnd, so the host should not count on a matching
    // onAmountDragStarted before it.
    control.onGestureEnded = [this]
    {
        if (onAmountDragEnded)
            onAmountDragEnded();
    };
    control.onAmountReset = [this, &control]
    {
        if (onAmountReset)
            onAmountReset (control.getRecord());
    };
}

void SoundEditor::setSound (juce::ValueTree newSound)
{
    sound.removeListener (this);
    sound = std::move (newSound);
    sound.addListener (this);
}

std::vector<ParamControl*> SoundEditor::paramControls()
{
    std::vector<ParamControl*> all;
    all.reserve (controls.size() + 1);

    for (auto& control : controls)
        all.push_back (control.get());

    all.push_back (startControl.get());
    return all;
}

ParamControl* SoundEditor::controlFor (const juce::String& key)
{
    const auto index = controlKeys.indexOf (key);
    return index >= 0 ? controls[(size_t)index].get() : nullptr;
}

// Also runs for the control that made the write: setSound does not notify, so no second write
// follows. The start control is refreshed whatever the key is.
void SoundEditor::refreshParameter (const juce::String& key)
{
    for (size_t i = 0; i < controls.size(); ++i)
        if (controlKeys[(int)i] == key)
            controls[i]->setSound (sound);

    startControl->setSound (sound);
    waveform.repaint();
    envelopeGraph.repaint();
    repaint();
}

//==============================================================================
bool SoundEditor::isEnvelopeTriggered (int section) const
{
    if (section < 0)
        return false;

    const juce::String property = juce::String (prefixes[juce::jmin (section, 2)]) + "EnvTrigger";
    return (double)sound.getProperty (property, 1.0) > 0.5;
}

bool SoundEditor::filterEnabled() const { return (bool)sound.getProperty ("filterEnabled", false); }

int SoundEditor::filterType() const { return (int)sound.getProperty ("filterType", 0); }

juce::String SoundEditor::sampleName() const
{
    const auto path = sound.getProperty ("samplePath").toString();

    if (path.isEmpty())
        return noSampleText;

    // Both separators are cut in turn, so either style of path works, and only the last extension
    // goes: "Drums\Kick.v2.wav" becomes "Kick.v2".
    auto name = path.containsChar ('/') ? path.fromLastOccurrenceOf ("/", false, false) : path;
    name = name.containsChar ('\\') ? name.fromLastOccurrenceOf ("\\", false, false) : name;
    return name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
}

int SoundEditor::sectionKnobsHeight (int section) { return 92 * (section == 2 ? 3 : 2) + 12; }

//==============================================================================
void SoundEditor::commitName (const juce::String& text)
{
    if (!sound.isValid())
        return;

    const auto name = text.trim();
    undo().beginNewTransaction ("Name sound");

    // A label equal to the sample's name is not kept, so the name offered for editing follows a
    // later change of sample.
    if (name.isNotEmpty() && name != sampleName())
        sound.setProperty ("label", name, &undo());
    else
        sound.removeProperty ("label", &undo());

    // Closes the step so that the next edit is not merged into the rename.
    undo().beginNewTransaction ("");
    repaint();
}

void SoundEditor::afterSectionChange()
{
    for (auto& head : heads)
        head.repaint();

    resized();
    repaint();

    if (onLayoutChanged)
        onLayoutChanged();
}

void SoundEditor::openSectionAt (int section)
{
    openSection = juce::jlimit (0, 2, section);
    afterSectionChange();
}

void SoundEditor::toggleTriggerMode()
{
    if (openSection == 2 && !filterEnabled())
        return;

    if (!sound.isValid())
        return;

    // Read before the write, since it names the step and gives the value to invert. With no
    // property stored the mode counts as one-shot, so the first flip stores false.
    const auto oneShot = isEnvelopeTriggered (openSection);
    undo().beginNewTransaction (oneShot ? "Hold off: gated" : "Hold: 1-shot");
    sound.setProperty (juce::String (prefixes[openSection]) + "EnvTrigger", !oneShot, &undo());
    undo().beginNewTransaction();
    afterSectionChange();
}

//==============================================================================
bool SoundEditor::canCrop()
{
    const auto path = sound.getProperty ("samplePath").toString();

    if (!sound.isValid() || path.isEmpty())
        return false;

    if (path != cropPath)
    {
        // The file is opened once per path, as this check runs again whenever a flag moves. Noting
        // the path before the attempt means an unreadable file is not tried again until the path
        // changes.
        cropPath = path;
        cropLength = 0;
        cropRate = 0.0;

        if (const auto file = processor.sampleFileOf (path); file.existsAsFile())
        {
            juce::AudioFormatManager formats;
            platform::registerAudioFormats (formats);

            if (std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file)); reader != nullptr)
            {
                cropLength = reader->lengthInSamples;
                cropRate = reader->sampleRate;
            }
        }
    }

    if (cropLength < 1)
        return false;

    const auto start = juce::jlimit (0.0, 1.0, (double)sound.getProperty ("sampleStart", 0.0));
    // Despite its name, the ratio is used as the end position in the file, not as a length from
    // the start, and it cannot fall before start.
    const auto end = juce::jlimit (start, 1.0, (double)sound.getProperty ("sampleLengthRatio", 1.0));
    const auto a = juce::jlimit<juce::int64> (0, cropLength, std::llround (start * (double)cropLength));
    const auto b = juce::jlimit<juce::int64> (0, cropLength, std::llround (end * (double)cropLength));
    // At 48000 Hz one millisecond is 48 frames. Flags at 0.25 and 0.75 of 48000 frames cut 12000 +
    // 12000, which is enough. The minimum of 1 keeps an uncut file from passing when the rate is
    // 0.
    const auto oneMillisecond = std::max<juce::int64> (1, (juce::int64) (cropRate * 0.001));
    return a + (cropLength - b) >= oneMillisecond;
}

void SoundEditor::updateCropButton()
{
    // Has to run first, because it measures the file and sets the cropLength tested on the next
    // line. A measured file with nothing to cut leaves the button visible but disabled.
    const auto croppable = canCrop();
    cropButton.setVisible (sound.isValid() && cropLength > 0);
    cropButton.setEnabled (croppable);
}

void SoundEditor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The listener also hears changes in nodes below the sound, which are ignored here. Undo and
    // redo arrive the same way as edits.
    if (tree != sound)
        return;

    if (property == juce::Identifier ("sampleStart") || property == juce::Identifier ("sampleLengthRatio") ||
        property == juce::Identifier ("samplePath"))
        updateCropButton();

    if (property == juce::Identifier ("label") || property == juce::Identifier ("samplePath"))
        repaint();
}

//==============================================================================
void bindSoundEditor (SoundEditor& editor, const juce::ValueTree& soundSource, const juce::ValueTree& sound,
                      juce::Colour colour)
{
    const auto sourceId = soundSource.getProperty ("id").toString();
    // An invalid sound gives note -1, while a valid one without minNote gives 0.
    const auto note = sound.isValid() ? (int)sound.getProperty ("minNote", 0) : -1;

    editor.setSound (sound);
    editor.tint = colour;
    editor.waveform.setSound (sound, sourceId, note);
    editor.waveform.colour = colour;
    editor.waveform.repaint();
    editor.envelopeGraph.soundSourceId = sourceId;
    editor.envelopeGraph.playingNote = note;
    editor.envelopeGraph.voiceMarkers.clear();

    for (auto* control : editor.paramControls())
    {
        // Binding sends no notification, so showing a sound in its controls writes nothing to it
        // and adds no undo step.
        control->setSound (sound);
        const auto isStart = control == editor.startControl.get();
        control->knob.setDialStyle (isStart ? klomui::tone (6) : colour, 30.0f, 2.5f);
        control->repaint();
    }

    editor.resized();
    editor.repaint();
}
