/*
 * Decides whether a path names a regular file by asking the file system for its type, without
 * opening it.
 */
#include "plugin/editor/drag/RegularFiles.h"

#include "plugin/editor/drag/DragDescriptions.h"

#include <sys/stat.h>

bool klom::isRegularFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

    struct stat info
    {
    };
    // A failed stat, as for a missing file or a dangling link, counts as not regular.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool klom::pad_sections::firstSampleIsAudio (const juce::var& description)
{
    const auto file = klom::drag::firstSampleFile (description);
    return file != juce::File() && isRegularFile (file) && klom::drag::hasSampleExtension (file);
}
