#pragma once

#if !VQ_BRIDGE_BUILD

#include <juce_opengl/juce_opengl.h>

#include <functional>
#include <memory>

/* GL programs built through a cache of the driver's program binaries: one
   file per pair of sources and driver in the process-wide cache folder, so that
   every instance of the user finds what another one already compiled.

   Everything but the folder needs the caller's OpenGL context current on the
   calling thread. */
namespace vq_touchfield::aldetail
{
/** The cache folder (empty until an editor sets it). Any thread. */
juce::File shaderCacheFolder();
void setShaderCacheFolder (const juce::File& folder);

/** The driver's program-binary calls. The framework's entry points by default;
    a test may put in a table of its own to run the road without binaries. */
struct ProgramBinaryCalls
{
    /** True when the driver gave all three binary entry points. */
    bool (*entryPointsFound)() = nullptr;
    /** GL_NUM_PROGRAM_BINARY_FORMATS. */
    GLint (*binaryFormatCount)() = nullptr;
    void (*getProgramBinary) (GLuint program, GLsizei bufferSize, GLsizei* length, GLenum* format,
                              void* binary) = nullptr;
    void (*programBinary) (GLuint program, GLenum format, const void* binary, GLsizei length) = nullptr;
    void (*programParameteri) (GLuint program, GLenum name, GLint value) = nullptr;
};

const ProgramBinaryCalls& driverProgramBinaryCalls();

/** Replaces the table for the whole process; nullptr puts the driver's back. */
void setProgramBinaryCalls (const ProgramBinaryCalls* calls);

/** True when a cache folder is set, the binary entry points exist and the
    driver offers at least one binary format. */
bool driverKeepsProgramBinaries();

/** The cache file's name for a driver and a pair of sources: the 64-bit FNV-1a
    hash of "vendor\nrenderer\nversion\nvertex\n--\nfragment" in 16 lowercase
    hex digits, and ".glbin". */
juce::String shaderCacheFileName (const juce::String& vendor, const juce::String& renderer, const juce::String& version,
                                  const juce::String& vertexSource, const juce::String& fragmentSource);

/** The cache file of a pair of sources for the current context's driver
    (in the cache folder; none when no folder is set). */
juce::File shaderCacheFile (const juce::String& vertexSource, const juce::String& fragmentSource);

/** Builds a program, from its cached binary when there is a usable one, else
    from source (storing the binary when the driver keeps them). Binds "aPos" to
    location 0 before linking. `fromCache` tells whether the binary was used.
    Returns nothing when a stage does not compile or the program does not link;
    the error text stays in the program's log, which the caller never sees then. */
std::unique_ptr<juce::OpenGLShaderProgram> buildProgram (juce::OpenGLContext& context, const juce::String& vertexSource,
                                                         const juce::String& fragmentSource, bool& fromCache);

/** The same with the action to run on the program id before linking. */
std::unique_ptr<juce::OpenGLShaderProgram> buildProgramWith (juce::OpenGLContext& context,
                                                             const juce::String& vertexSource,
                                                             const juce::String& fragmentSource, bool& fromCache,
                                                             const std::function<void (GLuint)>& beforeLink);

/** Like buildProgramWith, but hands back the error text of a failed build. */
std::unique_ptr<juce::OpenGLShaderProgram> buildProgramReporting (juce::OpenGLContext& context,
                                                                  const juce::String& vertexSource,
                                                                  const juce::String& fragmentSource, bool& fromCache,
                                                                  juce::String& error);
} // namespace vq_touchfield::aldetail

#endif
