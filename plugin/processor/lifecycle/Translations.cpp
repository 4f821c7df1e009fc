/*
 * Holds the tooltip texts as one string: two header lines, a blank line, then a quoted key and its
 * text on each line.
 */
#include "plugin/processor/lifecycle/Translations.h"

namespace klom
{
juce::String builtInTranslations()
{
    // Adjacent literals are joined, so the exporter text split over two is still one entry; each
    // entry needs its closing \n to stay apart from the next.
    return "language: English\n"
           "countries: en us\n"
           "\n"
           "\"tooltip-header-settings-button\" = \"Settings menu.\"\n"
           "\"tooltip-header-one-shot-exporter-button\" = \"Export last played note as one-shot. Drag & drop to an "
           "audio track.\"\n"
           "\"tooltip-header-previous-preset-button\" = \"Previous preset.\"\n"
           "\"tooltip-header-next-preset-button\" = \"Next preset.\"\n"
           "\"tooltip-header-save-preset-button\" = \"Save preset.\"\n"
           "\"tooltip-header-browse-presets-button\" = \"Browse presets.\"\n"
           "\"tooltip-keytracking-button\" = \"Open/Close Keytracking panel to Enter/Exit Keytracking edit mode.\"\n";
}
} // namespace klom
