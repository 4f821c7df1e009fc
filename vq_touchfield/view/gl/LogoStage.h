#pragma once

#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/TubeLogo.h"

namespace vq_touchfield
{
/** The stage a screen installs into its touch field to show the tube logo:
    every operation goes to the logo, and the field is always drawn offscreen
    for it. */
class LogoStage : public TouchField::GLStage
{
public:
    void prepareFrame (std::vector<float>& groupLevels, std::vector<ExtraLight>& extraLights, double timeSeconds,
                       std::array<float, 4> fieldSize) override
    {
        logo.prepareFrame (groupLevels, extraLights, timeSeconds, fieldSize);
    }

    bool wantsOffscreen() override { return true; }

    void compositeFrame (unsigned int frameTexture, unsigned int targetFramebuffer, int viewportWidth,
                         int viewportHeight, std::array<float, 4> fieldSize, double timeSeconds) override
    {
        logo.compositeFrame (frameTexture, targetFramebuffer, viewportWidth, viewportHeight, fieldSize, timeSeconds);
    }

    void releaseGL() override { logo.releaseGL(); }

    std::optional<NextChange> nextChange (double timeSeconds) override { return logo.nextChange (timeSeconds); }

    TubeLogo logo;
};
} // namespace vq_touchfield

#endif
