#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/ShaderSources.h"

/* The light transport's pieces: the shared field library, the sky and bounce
   pieces, and the declarations and mains of the bake, light, sun and bounce
   programs. Until the light pass brings its own, each is a stand-in that keeps
   the pieces in their places and compiles: its main writes black. */
namespace vq_touchfield::aldetail
{
const juce::String& fieldLibrarySource()
{
    static const juce::String text = "float fieldLibraryStandIn()\n{\n    return float (MAX_EMITTERS) * 0.0;\n}\n";
    return text;
}

namespace pieces
{
    namespace
    {
        const char* const blackMain = "\nvoid main()\n{\n    fragColour = vec4 (0.0, 0.0, 0.0, 1.0);\n}\n";
        const char* const uvInColourOut = "in vec2 vUv;\nout vec4 fragColour;\n";
    } // namespace

    const char* skyPiece() { return "float skyPieceStandIn()\n{\n    return 0.0;\n}\n"; }
    const char* bouncePiece() { return "float bouncePieceStandIn()\n{\n    return 0.0;\n}\n"; }

    const char* bakeDeclarations() { return uvInColourOut; }
    const char* bakeMain() { return blackMain; }
    const char* lightDeclarations() { return uvInColourOut; }
    const char* lightMain() { return blackMain; }
    const char* sunBakeDeclarations() { return uvInColourOut; }
    const char* sunBakeMain() { return blackMain; }
    const char* sunEdgesDeclarations() { return "out vec4 fragColour;\n"; }
    const char* sunEdgesMain() { return blackMain; }
    const char* edgeWeightsDeclarations() { return "out vec4 fragColour;\n"; }
    const char* edgeWeightsMain() { return blackMain; }
    const char* bounceDeclarations() { return uvInColourOut; }
    const char* bounceMain() { return blackMain; }
} // namespace pieces
} // namespace vq_touchfield::aldetail

#endif
