/*
 * Exercises the disk cache for linked GL programs: a build looks for a file named after the driver
 * and both sources, loads it if the driver accepts it, and otherwise compiles and writes a new
 * one. The fixture supplies a temporary folder and a GL context, and its helpers build the haze
 * program, draw with it and report where it came from. The cache folder and the table of driver
 * calls are global state, so each test sets them up first and resets them afterwards. Most checks
 * build twice, because only the second build can show whether the first left a usable file.
 */
#include "GLTestContext.h"
#include "TestSupport.h"

#include "vq_touchfield/view/gl/ShaderCache.h"
#include "vq_touchfield/view/gl/ShaderSources.h"

#include <gtest/gtest.h>

namespace al = vq_touchfield::aldetail;
using namespace juce::gl;

TEST (ShaderCacheName, IsTheFnvHashOfDriverAndSources)
{
    // "A\nB\nC\nv\n--\nf": twelve bytes.
    EXPECT_EQ (al::shaderCacheFileName ("A", "B", "C", "v", "f"), "3a6ccaaea86bda59.glbin");

    // Neighbouring inputs must not share a file: one digit of the driver version, a trailing blank
    // in the vertex source or a newline in the fragment source is enough for another name. Empty
    // input still yields a full name.
    const juce::String names[] = {
        al::shaderCacheFileName ("Mesa", "llvmpipe", "4.5 (Core Profile) Mesa 22.3.6", "v", "f"),
        al::shaderCacheFileName ("Mesa", "llvmpipe", "4.5 (Core Profile) Mesa 22.3.7", "v", "f"),
        al::shaderCacheFileName ("Mesa", "llvmpipe", "4.5 (Core Profile) Mesa 22.3.6", "v ", "f"),
        al::shaderCacheFileName ("Mesa", "llvmpipe", "4.5 (Core Profile) Mesa 22.3.6", "v", "f\n"),
        al::shaderCacheFileName ("", "", "", "", ""),
    };

    for (int i = 0; i < 5; ++i)
    {
        // Sixteen hex digits for a 64-bit hash plus the six characters of .glbin make 22, so
        // leading zeros have to be kept.
        EXPECT_EQ (names[i].length(), 22);
        EXPECT_TRUE (names[i].endsWith (".glbin"));
        EXPECT_TRUE (names[i].dropLastCharacters (6).containsOnly ("0123456789abcdef"));

        for (int j = 0; j < i; ++j)
            EXPECT_NE (names[i], names[j]);
    }
}

namespace
{
struct ShaderCache : public ::testing::Test
{
    void SetUp() override
    {
        // A fatal failure in SetUp makes the framework skip the test body, so no GL call runs
        // without a display.
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
        al::setShaderCacheFolder (cacheFolder());
    }

    void TearDown() override
    {
        // Both settings outlive the fixture, and the temporary folder does not; without the reset
        // a later test would inherit a stale path or a replaced table.
        al::setShaderCacheFolder ({});
        al::setProgramBinaryCalls (nullptr);
    }

    // Only the path is formed here. The folder stays absent until a build writes to it, which lets
    // tests use its existence as a sign of writing.
    juce::File cacheFolder() const { return temp.folder.getChildFile ("Shader Cache"); }

    // What one build showed; the defaults describe a failed build, so a lambda that never ran
    // cannot pass for a success.
    struct Build
    {
        bool built = false;
        bool fromCache = false;
        GLenum errorAfter = GL_NO_ERROR;
        bool drawsWell = false;
    };

    /** Builds the haze program and draws with it. */
    Build build()
    {
        // The lambda fills this by reference, so gl.run has to finish the work before it returns.
        Build result;
        const auto ran = gl.run (
            [&] (juce::OpenGLContext& context)
            {
                auto program = al::buildProgram (context, al::fullScreenVertexSource(), al::hazeFragmentSource(),
                                                 result.fromCache);
                // Read before any drawing, so an error found here was left behind by the build
                // itself.
                result.errorAfter = glGetError();
                result.built = program != nullptr;

                if (program != nullptr)
                {
                    // Four texels of four channels, all 0.5. An even image must come out of the
                    // haze unchanged, whatever texels it samples.
                    const std::vector<float> source (16, 0.5f);
                    const auto texture = vq_test::GLDrawTarget::floatTexture (2, 2, source);
                    vq_test::GLDrawTarget target (1, 1);
                    glActiveTexture (GL_TEXTURE0);
                    glBindTexture (GL_TEXTURE_2D, texture);
                    glUseProgram (program->getProgramID());
                    glUniform1i (glGetUniformLocation (program->getProgramID(), "uSource"), 0);
                    // One texel of a texture two texels wide and high is 0.5 in texture
                    // coordinates.
                    glUniform2f (glGetUniformLocation (program->getProgramID(), "uSourceTexel"), 0.5f, 0.5f);
                    const auto pixels = target.draw (program->getProgramID());
                    // Alpha must be exactly 1 although the source holds 0.5, which shows that the
                    // shader sets it itself.
                    result.drawsWell = std::abs (pixels[0] - 0.5f) < 1e-4f && pixels[3] == 1.0f;
                    glDeleteTextures (1, &texture);
                }
            });
        EXPECT_TRUE (ran);
        return result;
    }

    // Uses the same two sources as build(), so this is the very file that build() reads and
    // writes. The question is asked inside gl.run because the name also depends on the current
    // driver.
    juce::File cacheFile()
    {
        juce::File file;
        EXPECT_TRUE (gl.run ([&] (juce::OpenGLContext&)
                             { file = al::shaderCacheFile (al::fullScreenVertexSource(), al::hazeFragmentSource()); }));
        return file;
    }

    bool driverKeeps()
    {
        bool keeps = false;
        EXPECT_TRUE (gl.run ([&] (juce::OpenGLContext&) { keeps = al::driverKeepsProgramBinaries(); }));
        return keeps;
    }

    // Searches subfolders and lists folders as well as files, so a leftover of either kind changes
    // the count.
    juce::Array<juce::File> filesIn (const juce::File& folder) const
    {
        return folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no);
    }

    // Members are destroyed in reverse order, so the GL context goes before the folder is removed.
    vq_test::TemporaryFolder temp{"shader-cache"};
    vq_test::GLTestContext gl;
};
} // namespace

TEST_F (ShaderCache, TheSecondBuildComesFromTheFileTheFirstWrote)
{
    ASSERT_TRUE (driverKeeps()) << "Mesa keeps program binaries";
    const auto file = cacheFile();
    EXPECT_EQ (file.getParentDirectory(), cacheFolder());
    // Asking for the file name must not create the folder.
    EXPECT_FALSE (cacheFolder().exists());

    const auto first = build();
    ASSERT_TRUE (first.built);
    EXPECT_FALSE (first.fromCache);
    EXPECT_TRUE (first.drawsWell);
    ASSERT_TRUE (file.existsAsFile());
    // A file of four bytes or fewer holds no binary, as the next test shows.
    EXPECT_GT (file.getSize(), 4);
    EXPECT_EQ (filesIn (cacheFolder()).size(), 1) << "no temporary file is left behind";

    const auto second = build();
    ASSERT_TRUE (second.built);
    EXPECT_TRUE (second.fromCache);
    EXPECT_TRUE (second.drawsWell);
    EXPECT_EQ (second.errorAfter, (GLenum)GL_NO_ERROR);
}

TEST_F (ShaderCache, ShortAndGarbageFilesAreDeletedAndReplaced)
{
    ASSERT_TRUE (driverKeeps());
    const auto file = cacheFile();
    ASSERT_TRUE (cacheFolder().createDirectory().wasOk());

    // Exactly four bytes: no binary at all.
    ASSERT_TRUE (file.replaceWithData ("\x01\x02\x03\x04", 4));
    auto built = build();
    ASSERT_TRUE (built.built);
    EXPECT_FALSE (built.fromCache);
    // The unusable file did not stop the build, and a real binary has taken its place; the
    // following build then loads it.
    EXPECT_GT (file.getSize(), 4);
    EXPECT_TRUE (build().fromCache);

    // A plausible size with garbage inside: the driver refuses it, and its
    // errors do not leak into the caller's next call.
    juce::MemoryBlock garbage;
    // A fixed seed gives the same garbage on each run, so a failure can be repeated.
    juce::Random random (43);

    for (int i = 0; i < 4096; ++i)
        garbage.append (juce::String::charToString ((juce::juce_wchar) ('a' + random.nextInt (26))).toRawUTF8(), 1);

    ASSERT_TRUE (file.replaceWithData (garbage.getData(), garbage.getSize()));
    built = build();
    ASSERT_TRUE (built.built);
    EXPECT_FALSE (built.fromCache);
    EXPECT_EQ (built.errorAfter, (GLenum)GL_NO_ERROR);
    EXPECT_TRUE (built.drawsWell);

    juce::MemoryBlock now;
    ASSERT_TRUE (file.loadFileAsData (now));
    // The build must have overwritten the refused bytes, or each later start would try them again.
    EXPECT_NE (now, garbage);
    EXPECT_TRUE (build().fromCache);
    EXPECT_EQ (filesIn (cacheFolder()).size(), 1);
}

TEST_F (ShaderCache, AFolderOfTheFilesNameIsLeftAlone)
{
    ASSERT_TRUE (driverKeeps());
    const auto file = cacheFile();
    // A folder now occupies the exact path the cache wants, so it can neither be read nor written
    // as a file.
    ASSERT_TRUE (file.createDirectory().wasOk());

    // The second round would report a cache hit if the first had swapped the folder for a file.
    for (int i = 0; i < 2; ++i)
    {
        const auto built = build();
        ASSERT_TRUE (built.built);
        EXPECT_FALSE (built.fromCache);
        EXPECT_TRUE (built.drawsWell);
    }

    EXPECT_TRUE (file.isDirectory());
    EXPECT_EQ (filesIn (cacheFolder()).size(), 1) << "only the folder itself";
}

TEST_F (ShaderCache, WithoutAFolderNothingIsWrittenAnywhere)
{
    // Undoes the folder set by SetUp; an empty path switches the cache off, even with a driver
    // that supports binaries.
    al::setShaderCacheFolder ({});
    EXPECT_FALSE (driverKeeps());
    EXPECT_EQ (cacheFile(), juce::File());

    for (int i = 0; i < 2; ++i)
    {
        const auto built = build();
        ASSERT_TRUE (built.built);
        EXPECT_FALSE (built.fromCache);
    }

    // Looks at the parent of the usual cache folder, so a write to the old path would be found as
    // well.
    EXPECT_TRUE (filesIn (temp.folder).isEmpty());
}

TEST_F (ShaderCache, AReplacedTableRunsTheRoadWithoutBinaries)
{
    // The table is installed by pointer and must stay alive while in use, hence static. This one
    // has working entry points but reports zero binary formats.
    static const al::ProgramBinaryCalls noFormats{
        [] { return true; }, [] { return (GLint)0; }, al::driverProgramBinaryCalls().getProgramBinary,
        al::driverProgramBinaryCalls().programBinary, al::driverProgramBinaryCalls().programParameteri};
    // Here a format is reported but the entry points are missing. The function pointers are null,
    // so a build that called one of them would crash instead of passing.
    static const al::ProgramBinaryCalls noEntryPoints{[] { return false; }, [] { return (GLint)1; }, nullptr, nullptr,
                                                      nullptr};

    for (const auto* table : {&noFormats, &noEntryPoints})
    {
        al::setProgramBinaryCalls (table);
        EXPECT_FALSE (driverKeeps());

        for (int i = 0; i < 2; ++i)
        {
            const auto built = build();
            ASSERT_TRUE (built.built);
            EXPECT_FALSE (built.fromCache);
            EXPECT_TRUE (built.drawsWell);
        }

        EXPECT_FALSE (cacheFolder().exists());
    }

    // The driver's own table again: the road with binaries.
    al::setProgramBinaryCalls (nullptr);
    EXPECT_TRUE (driverKeeps());
    // Nothing was written under the replaced tables, so the first build with the driver's table
    // still misses and the second one hits.
    EXPECT_FALSE (build().fromCache);
    EXPECT_TRUE (build().fromCache);
}

TEST_F (ShaderCache, ASourceThatDoesNotCompileGivesNoProgramAndNoFile)
{
    ASSERT_TRUE (driverKeeps());
    // Both flags start as true, so the false values expected below must have been set by the call.
    bool fromCache = true;
    bool built = true;
    juce::String error;

    ASSERT_TRUE (gl.run (
        [&] (juce::OpenGLContext& context)
        {
            // The fragment source uses an undeclared name, so compilation fails after the cache
            // has been found empty.
            built = al::buildProgramReporting (context, al::fullScreenVertexSource(),
                                               "#version 150\nout vec4 fragColour;\nvoid main() { nonsense; }\n",
                                               fromCache, error) != nullptr;
        }));

    EXPECT_FALSE (built);
    EXPECT_FALSE (fromCache);
    EXPECT_TRUE (error.isNotEmpty());
    // A failed build leaves not even the folder behind, so it can never be mistaken for a cached
    // program.
    EXPECT_FALSE (cacheFolder().exists());
}
