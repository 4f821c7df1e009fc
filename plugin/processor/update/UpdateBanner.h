#pragma once

#include <juce_core/juce_core.h>

/** Where the update check tells the user of a newer release: the banner of the
    editor the host shows. The editor implements it; the processor finds it on
    its active editor, so that it never names the editor's class. Message thread. */
class UpdateBanner
{
public:
    virtual ~UpdateBanner() = default;

    /** Whether the banner has slid down already. */
    virtual bool isUpdateBannerShown() const = 0;

    /** Slides the banner down with the text; a click on it opens the settings
        room's updates and slides it back up. */
    virtual void showUpdateBanner (const juce::String& text) = 0;
};
