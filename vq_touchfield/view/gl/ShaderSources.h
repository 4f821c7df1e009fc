#pragma once

#if !VQ_BRIDGE_BUILD

#include <juce_opengl/juce_opengl.h>

#include <memory>
#include <vector>

/* The GLSL texts of the renderer and of its light pass, assembled from fixed
   pieces (OpenGL 3.2 core, "#version 150"), and the light pass's table of
   programs. The texts are built once and never change; any thread may read them. */
namespace vq_touchfield
{
/** The pad program's vertex stage: a quad around the pad, grown by the glow
    padding or, without one, by the impact margin. */
const juce::String& padVertexSource();
} // namespace vq_touchfield

namespace vq_touchfield::aldetail
{
constexpr int maxEmitters = 128;

/** "#version 150" and "#define MAX_EMITTERS 128", each on its line. */
const juce::String& sourceHeader();

/** The light transport's shared field functions. */
const juce::String& fieldLibrarySource();

const juce::String& fullScreenVertexSource();
const juce::String& orbVertexSource();

const juce::String& bakeFragmentSource();
const juce::String& lightFragmentSource();
const juce::String& compositeFragmentSource();
const juce::String& sunBakeFragmentSource();
const juce::String& sunEdgesFragmentSource();
const juce::String& edgeWeightsFragmentSource();
const juce::String& bounceFragmentSource();
const juce::String& hazeFragmentSource();
const juce::String& blurFragmentSource();
const juce::String& inkGlowFragmentSource();
const juce::String& touchOrbsFragmentSource();
const juce::String& inkOverlayFragmentSource();

/** The pieces the texts are joined from. */
namespace pieces
{
    const char* version();
    const char* fullScreenVertex();
    const char* orbVertex();
    const char* padVertex();

    // Shared pieces of the compositing, filter and ink programs.
    const char* fog();
    const char* grain();
    const char* tone();
    const char* inkColour();
    const char* padCover(); // fieldPx() and underAPad()

    // Declarations and mains of this pass's own programs.
    const char* compositeDeclarations();
    const char* compositeMain();
    const char* haze();
    const char* blur();
    const char* inkGlowDeclarations();
    const char* inkGlowMain();
    const char* orbDeclarations();
    const char* orbMain();
    const char* overlayDeclarations();
    const char* overlayMain();

    // The light transport's pieces.
    const char* skyPiece();
    const char* bouncePiece();
    const char* bakeDeclarations();
    const char* bakeMain();
    const char* lightDeclarations();
    const char* lightMain(); // its bake reading and main
    const char* sunBakeDeclarations();
    const char* sunBakeMain();
    const char* sunEdgesDeclarations();
    const char* sunEdgesMain();
    const char* edgeWeightsDeclarations();
    const char* edgeWeightsMain();
    const char* bounceDeclarations();
    const char* bounceMain();
} // namespace pieces

using ProgramPointer = std::unique_ptr<juce::OpenGLShaderProgram>;

/** The programs the light pass keeps, one per row of the table. */
struct LightPassPrograms
{
    ProgramPointer bake, light, composite, sunBake, sunEdges, edgeWeights, bounce, haze, blur, inkGlow, touchOrbs,
        inkOverlay;
};

/** One row of the light pass's program table. */
struct ProgramSpec
{
    ProgramPointer LightPassPrograms::*member;
    const juce::String& (*vertexSource)();
    const juce::String& (*fragmentSource)();
    const char* name;
};

/** The twelve programs of the light pass, in the order the pass and the
    warm-up build them. */
const std::vector<ProgramSpec>& programs();
} // namespace vq_touchfield::aldetail

#endif
