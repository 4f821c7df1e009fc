/*
 * Builds GL programs from source once and afterwards reloads the linked binary from disk. A build
 * asks whether binaries can be kept, derives a file name from the driver's strings and both
 * sources, and tries that file first. A file that cannot be used is deleted and the build goes on
 * from source, then stores a fresh binary. Failures of the cache cost only time; only a failed
 * compile or link makes a build return nothing. The folder and the table of driver calls are
 * shared by the whole process, the folder under a spin lock and the table through an atomic
 * pointer.
 */
#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/ShaderCache.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vq_touchfield::aldetail
{
using namespace juce::gl;

namespace
{
    // Folder and lock live together because juce::File holds a string, which must not be copied
    // while another thread assigns it.
    struct CacheFolder
    {
        juce::SpinLock lock;
        juce::File folder;
    };

    CacheFolder& cacheFolder()
    {
        static CacheFolder instance;
        return instance;
    }

    // Null means the driver's own table. The pointer is not owned, so a replacement must outlive
    // its use here.
    std::atomic<const ProgramBinaryCalls*> replacedCalls{nullptr};

    const ProgramBinaryCalls& calls()
    {
        // Loaded once, so the test and the dereference see the same pointer even if another thread
        // swaps it.
        if (const auto* replaced = replacedCalls.load())
            return *replaced;

        return driverProgramBinaryCalls();
    }

    juce::String glString (GLenum name)
    {
        // glGetString gives null on an error, which becomes an empty string here.
        if (const auto* text = glGetString (name))
            return juce::String::fromUTF8 (reinterpret_cast<const char*> (text));

        return {};
    }

    void drainGLErrors()
    {
        // A driver that never stops reporting must not hang the caller.
        for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i)
        {
        }
    }

    /** A name no other writer picks: process, thread and a random part. */
    juce::File temporaryBeside (const juce::File& target)
    {
        const auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
        const auto name = "." + target.getFileName() + "." + juce::String ((int)getpid()) + "-" +
                          juce::String::toHexString ((juce::int64)thread) + "-" +
                          juce::String::toHexString (juce::Random().nextInt64()) + ".tmp";
        return target.getSiblingFile (name);
    }

    /** Writes the whole block beside the target and renames it over the target, so
        that a reader sees the old file or the new one, never half of one. */
    bool replaceWhole (const juce::File& target, const void* data, size_t size)
    {
        const auto temporary = temporaryBeside (target);

        if (!temporary.replaceWithData (data, size))
        {
            temporary.deleteFile();
            return false;
        }

        // The temporary file is a sibling, so both names are on one file system, where rename
        // swaps the file in a single step.
        if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        {
            temporary.deleteFile();
            return false;
        }

        return true;
    }

    // A file holds the 4-byte format code in host byte order, then the driver's binary. Any
    // failure deletes the file, so that the source build that follows can store a new one.
    std::unique_ptr<juce::OpenGLShaderProgram> loadCached (juce::OpenGLContext& context, const juce::File& file)
    {
        juce::MemoryBlock blob;

        // Four bytes or fewer leave no binary after the format code.
        if (!file.loadFileAsData (blob) || blob.getSize() <= 4)
        {
            file.deleteFile();
            return nullptr;
        }

        juce::uint32 format = 0;
        std::memcpy (&format, blob.getData(), sizeof (format));

        auto program = std::make_unique<juce::OpenGLShaderProgram> (context);
        const auto id = program->getProgramID();
        calls().programBinary (id, (GLenum)format, static_cast<const char*> (blob.getData()) + 4,
                               (GLsizei)(blob.getSize() - 4));

        GLint linked = GL_FALSE;
        // The link status is the verdict: a driver may refuse a binary it once produced, for
        // instance after an update.
        glGetProgramiv (id, GL_LINK_STATUS, &linked);
        // A refused binary also raises a GL error, which would otherwise surface at some later,
        // unrelated check.
        drainGLErrors();

        if (linked == GL_TRUE)
            return program;

        program.reset();
        file.deleteFile();
        return nullptr;
    }

    void storeBinary (GLuint id, const juce::File& file)
    {
        GLint length = 0;
        glGetProgramiv (id, GL_PROGRAM_BINARY_LENGTH, &length);

        if (length <= 0)
            return;

        // Four extra bytes in front take the format code. If the driver announces 1000 bytes but
        // writes 900, the buffer shrinks from 1004 to 904 before it is stored.
        std::vector<char> buffer ((size_t)length + 4);
        GLsizei written = 0;
        GLenum format = 0;
        calls().getProgramBinary (id, (GLsizei)length, &written, &format, buffer.data() + 4);

        if (written <= 0)
            return;

        const auto formatCode = (juce::uint32)format;
        std::memcpy (buffer.data(), &formatCode, sizeof (formatCode));
        buffer.resize ((size_t)written + 4);

        if (file.isDirectory() || !file.getParentDirectory().createDirectory().wasOk())
            return;

        replaceWhole (file, buffer.data(), buffer.size());
    }

    // On a cache hit neither the compile nor beforeLink runs; attribute locations come back with
    // the binary. The file name covers only driver and sources, so one pair of sources must always
    // be built with the same beforeLink.
    std::unique_ptr<juce::OpenGLShaderProgram> build (juce::OpenGLContext& context, const juce::String& vertexSource,
                                                      const juce::String& fragmentSource, bool& fromCache,
                                                      const std::function<void (GLuint)>& beforeLink,
                                                      juce::String* error)
    {
        fromCache = false;
        const auto keeping = driverKeepsProgramBinaries();
        juce::File file;

        if (keeping)
        {
            file = shaderCacheFile (vertexSource, fragmentSource);

            // The folder may have been cleared by another thread since the check above, which
            // leaves the file empty.
            if (file != juce::File() && file.existsAsFile())
            {
                if (auto cached = loadCached (context, file))
                {
                    fromCache = true;
                    return cached;
                }
            }
        }

        auto program = std::make_unique<juce::OpenGLShaderProgram> (context);

        if (!program->addVertexShader (vertexSource) || !program->addFragmentShader (fragmentSource))
        {
            // Copied now, because the log goes away with the program on return.
            if (error != nullptr)
                *error = program->getLastError();

            return nullptr;
        }

        const auto id = program->getProgramID();

        // Attribute bindings take effect only at the next link, so this has to come before it; the
        // same holds for the retrievable hint below.
        if (beforeLink != nullptr)
            beforeLink (id);

        if (keeping)
            calls().programParameteri (id, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);

        if (!program->link())
        {
            if (error != nullptr)
                *error = program->getLastError();

            return nullptr;
        }

        if (keeping && file != juce::File())
            storeBinary (id, file);

        return program;
    }

    void bindPosition (GLuint id) { glBindAttribLocation (id, 0, "aPos"); }

    bool driverEntryPointsFound()
    {
        return glGetProgramBinary != nullptr && glProgramBinary != nullptr && glProgramParameteri != nullptr;
    }

    GLint driverBinaryFormatCount()
    {
        // Stays 0 if the driver does not know the query, which reads as no binary support.
        GLint count = 0;
        glGetIntegerv (GL_NUM_PROGRAM_BINARY_FORMATS, &count);
        return count;
    }

    // The framework's entry points are pointers filled in at run time, so these wrappers read them
    // at each call instead of fixing them in the static table.
    void driverGetProgramBinary (GLuint program, GLsizei size, GLsizei* length, GLenum* format, void* binary)
    {
        glGetProgramBinary (program, size, length, format, binary);
    }

    void driverProgramBinary (GLuint program, GLenum format, const void* binary, GLsizei length)
    {
        glProgramBinary (program, format, binary, length);
    }

    void driverProgramParameteri (GLuint program, GLenum name, GLint value)
    {
        glProgramParameteri (program, name, value);
    }
} // namespace

juce::File shaderCacheFolder()
{
    auto& shared = cacheFolder();
    const juce::SpinLock::ScopedLockType sl (shared.lock);
    return shared.folder;
}

void setShaderCacheFolder (const juce::File& folder)
{
    auto& shared = cacheFolder();
    const juce::SpinLock::ScopedLockType sl (shared.lock);
    shared.folder = folder;
}

const ProgramBinaryCalls& driverProgramBinaryCalls()
{
    // The order must match the member order of ProgramBinaryCalls.
    static const ProgramBinaryCalls table{driverEntryPointsFound, driverBinaryFormatCount, driverGetProgramBinary,
                                          driverProgramBinary, driverProgramParameteri};
    return table;
}

void setProgramBinaryCalls (const ProgramBinaryCalls* replacement) { replacedCalls.store (replacement); }

bool driverKeepsProgramBinaries()
{
    // Checked first, so that without a folder no GL call is made.
    if (shaderCacheFolder() == juce::File())
        return false;

    const auto& table = calls();

    if (table.entryPointsFound == nullptr || !table.entryPointsFound())
        return false;

    return table.binaryFormatCount != nullptr && table.binaryFormatCount() > 0;
}

juce::String shaderCacheFileName (const juce::String& vendor, const juce::String& renderer, const juce::String& version,
                                  const juce::String& vertexSource, const juce::String& fragmentSource)
{
    // With the driver's strings in the key, a changed driver version looks for a new file instead
    // of loading an old binary.
    const auto key = vendor + "\n" + renderer + "\n" + version + "\n" + vertexSource + "\n--\n" + fragmentSource;

    juce::uint64 hash = 0xcbf29ce484222325ull;

    for (auto* byte = key.toRawUTF8(); *byte != 0; ++byte)
    {
        hash ^= (juce::uint8)*byte;
        hash *= 0x100000001b3ull;
    }

    // toHexString drops leading zeros, so a hash of 0xabc is padded to 0000000000000abc.
    return juce::String::toHexString ((juce::int64)hash).paddedLeft ('0', 16) + ".glbin";
}

juce::File shaderCacheFile (const juce::String& vertexSource, const juce::String& fragmentSource)
{
    const auto folder = shaderCacheFolder();

    if (folder == juce::File())
        return {};

    return folder.getChildFile (shaderCacheFileName (glString (GL_VENDOR), glString (GL_RENDERER),
                                                     glString (GL_VERSION), vertexSource, fragmentSource));
}

std::unique_ptr<juce::OpenGLShaderProgram> buildProgram (juce::OpenGLContext& context, const juce::String& vertexSource,
                                                         const juce::String& fragmentSource, bool& fromCache)
{
    return build (context, vertexSource, fragmentSource, fromCache, bindPosition, nullptr);
}

// The caller's action replaces the "aPos" binding, so a caller that needs it at location 0 must
// bind it itself. An empty function is skipped.
std::unique_ptr<juce::OpenGLShaderProgram> buildProgramWith (juce::OpenGLContext& context,
                                                             const juce::String& vertexSource,
                                                             const juce::String& fragmentSource, bool& fromCache,
                                                             const std::function<void (GLuint)>& beforeLink)
{
    return build (context, vertexSource, fragmentSource, fromCache, beforeLink, nullptr);
}

// Binds "aPos" as buildProgram does. The error text is written only on failure and otherwise keeps
// its old content.
std::unique_ptr<juce::OpenGLShaderProgram> buildProgramReporting (juce::OpenGLContext& context,
                                                                  const juce::String& vertexSource,
                                                                  const juce::String& fragmentSource, bool& fromCache,
                                                                  juce::String& error)
{
    return build (context, vertexSource, fragmentSource, fromCache, bindPosition, &error);
}
} // namespace vq_touchfield::aldetail

#endif
