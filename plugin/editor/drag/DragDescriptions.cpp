/*
 * Recognises and builds the values that travel with a drag: text with a prefix for files and
 * gesture blocks, objects with a flag for sounds, gesture slots and pad moves. The text readers
 * check the prefix, cut it off and parse the rest, giving an empty result for text that does not
 * match. Paths pass through one absolute-path check, and acceptsCreateDrop combines the readers
 * into a single answer for the create zone.
 */
#include "plugin/editor/drag/DragDescriptions.h"

#include "plugin/editor/drag/PadSectionTools.h"
#include "plugin/editor/drag/RegularFiles.h"

#include <cstdlib>

#include <optional>

namespace klom::drag
{
namespace
{
    const juce::String samplePrefix{"sample-file:"};
    const juce::String instrumentPrefix{"klom-instrument:"};
    const juce::Identifier padMoveFlag{"padMove"};
    const juce::Identifier gestureSlotFlag{"klomGestureSlot"};
    constexpr int maxFiles = 16;

    /** One stat per file: a drop lists up to sixteen, and FIFOs or devices are no samples. */
    bool isPlainFile (const juce::File& file) { return klom::isRegularFile (file); }

    /** The text after the first ":" of a "sample-file:" description, or nothing. */
    std::optional<juce::String> sampleText (const juce::var& description)
    {
        if (!description.isString())
            return std::nullopt;

        const auto text = description.toString();

        if (!text.startsWith (samplePrefix))
            return std::nullopt;

        // Cuts at the first colon, which is the prefix's own, so colons inside the paths survive.
        return text.fromFirstOccurrenceOf (":", false, false);
    }

    juce::File fileAt (const juce::String& path)
    {
        // A relative path becomes the empty File, which isPlainFile then rejects.
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }
} // namespace

bool hasSampleExtension (const juce::File& file) { return file.hasFileExtension ("wav;aif;aiff;flac;ogg;mp3;m4a"); }

juce::File firstSampleFile (const juce::var& description)
{
    const auto text = sampleText (description);

    if (!text)
        return {};

    // Takes the path as written, without checking that the file exists or is audio;
    // acceptsCreateDrop adds those checks itself.
    return fileAt (text->upToFirstOccurrenceOf ("\n", false, false));
}

juce::Array<juce::File> sampleFilePaths (const juce::var& description)
{
    juce::Array<juce::File> files;
    const auto text = sampleText (description);

    if (!text)
        return files;

    for (auto line : juce::StringArray::fromTokens (*text, "\n", {}))
    {
        // Lists with Windows line breaks leave a carriage return at the end of a line, which would
        // otherwise become part of the file name and spoil the extension test.
        if (line.endsWithChar ('\r'))
            line = line.dropLastCharacters (1);

        if (line.isEmpty())
            continue;

        const auto file = fileAt (line);

        if (isPlainFile (file) && hasSampleExtension (file))
            files.add (file);

        // Counts accepted files rather than lines, so skipped entries do not use up the limit: 3
        // missing files followed by 20 good ones still give 16.
        if (files.size() == maxFiles)
            break;
    }

    return files;
}

juce::StringArray sampleFiles (const juce::var& description)
{
    juce::StringArray paths;

    for (const auto& file : sampleFilePaths (description))
        paths.add (file.getFullPathName());

    return paths;
}

bool isSoundDrag (const juce::var& description)
{
    return description.isObject() && (bool)description.getProperty ("klomSound", false);
}

juce::File instrumentIdOf (const juce::var& description)
{
    const auto text = description.toString();

    if (!text.startsWith (instrumentPrefix))
        return {};

    return fileAt (text.substring (instrumentPrefix.length()));
}

juce::var sampleFileDescription (const juce::File* files, int count)
{
    juce::StringArray paths;

    // Nothing is checked here, neither existence nor extension; the readers filter when the drag
    // is dropped. A count of zero or less adds no paths.
    for (int i = 0; i < count && paths.size() < 16; ++i)
        paths.add (files[i].getFullPathName());

    return "sample-file:" + paths.joinIntoString ("\n");
}
std::vector<int> gestureBlockGestures (const juce::var& description)
{
    std::vector<int> gestures;

    if (!description.isString() || !description.toString().startsWith ("gesture-block:"))
        return gestures;

    const auto text = description.toString().fromFirstOccurrenceOf (":", false, false);

    // Without this return the empty text would be read as one empty token, which atoi turns into
    // gesture 0.
    if (text.isEmpty())
        return gestures;

    // Empty tokens count ("1,,2" reads 1, 0, 2), so the text is split by hand.
    int start = 0;

    for (;;)
    {
        const auto comma = text.indexOfChar (start, ',');
        const auto token = text.substring (start, comma < 0 ? text.length() : comma);
        const auto value = std::atoi (token.toRawUTF8());

        // For "3,12,3" the 12 is dropped and the result is 3, 3. Text without leading digits reads
        // as 0 and is therefore kept as gesture 0.
        if (value >= 0 && value <= 8)
            gestures.push_back (value);

        // The test comes after the token is handled, so the last one is not lost; a trailing
        // comma, as in "1,", adds a final 0.
        if (comma < 0)
            break;

        start = comma + 1;
    }

    return gestures;
}

bool acceptsCreateDrop (const juce::var& description)
{
    if (const auto first = firstSampleFile (description); isPlainFile (first) && hasSampleExtension (first))
        return true;

    if (isPlainFile (instrumentIdOf (description)))
        return true;

    if (!gestureBlockGestures (description).empty())
        return true;

    // This form has a hyphen where gestureBlockGestures expects a colon, so that reader returns
    // nothing for it and it needs its own test.
    if (description.isString() && description.toString().startsWith ("gesture-block-axes"))
        return true;

    return isGestureSlot (description) || isPadMove (description);
}

bool isPadMove (const juce::var& description)
{
    return description.isObject() && (bool)description.getProperty (padMoveFlag, false);
}

bool isGestureSlot (const juce::var& description)
{
    return description.isObject() && (bool)description.getProperty (gestureSlotFlag, false);
}
} // namespace klom::drag

namespace klom::drag
{
juce::var makeSoundDragDescription (const juce::String& soundSourceId, int note)
{
    // The var built at the end takes a counted reference to this object, so it is freed with the
    // last var that holds it and needs no delete.
    auto* object = new juce::DynamicObject();
    object->setProperty ("klomSound", true);
    object->setProperty ("soundSourceId", soundSourceId);
    object->setProperty ("note", note);
    return juce::var (object);
}
} // namespace klom::drag
