/*
 * Turns text into lines and back, and swaps a file's content by way of a temporary file. Reading
 * loads the whole file and hands it to the splitter. Writing filters and joins the lines, then
 * passes one string to the replacement, which gives up with false at the first step that fails.
 */
#include "plugin/model/library/TextLines.h"

namespace klom
{
juce::StringArray splitLines (const juce::String& text)
{
    juce::StringArray lines;
    auto keep = [&lines] (const juce::String& line)
    {
        if (line.containsNonWhitespaceChars())
            lines.add (line);
    };

    auto start = text.getCharPointer();
    auto p = start;

    while (!p.isEmpty())
    {
        const auto c = *p;

        if (c == '\n' || c == '\r')
        {
            keep (juce::String (start, p));
            ++p;

            // CR LF counts as one line end, so the LF is stepped over with its CR.
            if (c == '\r' && *p == '\n')
                ++p;

            start = p;
        }
        else
        {
            ++p;
        }
    }

    // The text after the last line end meets no separator in the loop, so it is added here.
    keep (juce::String (start, p));
    return lines;
}

juce::StringArray readLines (const juce::File& file)
{
    if (!file.existsAsFile())
        return {};

    return splitLines (file.loadFileAsString());
}

bool replaceFileThroughHiddenTemporary (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();

    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    {
        // This scope closes the stream before the move below, since an open handle can block the
        // replacement on Windows.
        juce::FileOutputStream out (temporary.getFile());

        if (!out.openedOk())
            return false;

        if (!out.writeText (text, false, false, nullptr))
            return false;

        out.flush();

        // Buffered text may reach the disk only at the flush, so a write error can first show
        // here.
        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

void writeLines (const juce::File& file, const juce::StringArray& lines)
{
    // A line holding a line end cannot be written as one line: it would read
    // back as two, forging an entry. Such lines are left out.
    juce::StringArray kept;
    kept.ensureStorageAllocated (lines.size());

    for (const auto& line : lines)
        if (!line.containsAnyOf ("\r\n"))
            kept.add (line);

    replaceFileThroughHiddenTemporary (file, kept.joinIntoString ("\r\n"));
}
} // namespace klom
