#pragma once

#if !VQ_BRIDGE_BUILD

#include <juce_opengl/juce_opengl.h>

#include "vq_networking/diagnostics/Diagnostics.h"

#include <array>

/* Small GL helpers of the light pass's own sources. */
namespace vq_touchfield::aldetail::calls
{
constexpr double crossFadeMs = 180.0;
constexpr GLuint emitterUnit = 0;

/** One line of the pass in the diagnostics log: the pass reports every build
    and bake, far too often for the console of a program in normal use. */
inline void logLine (const juce::String& text) { vq_networking::Diagnostics::log ("AnalyticLightPass: " + text); }

/** Milliseconds with one decimal. */
inline juce::String ms (double value) { return juce::String (value, 1); }

inline GLint at (juce::OpenGLShaderProgram& program, const char* name)
{
    return juce::gl::glGetUniformLocation (program.getProgramID(), name);
}

inline void setInt (juce::OpenGLShaderProgram& p, const char* name, int v) { juce::gl::glUniform1i (at (p, name), v); }

inline void setFloat (juce::OpenGLShaderProgram& p, const char* name, float v)
{
    juce::gl::glUniform1f (at (p, name), v);
}

inline void setVec2 (juce::OpenGLShaderProgram& p, const char* name, float x, float y)
{
    juce::gl::glUniform2f (at (p, name), x, y);
}

inline void setVec3 (juce::OpenGLShaderProgram& p, const char* name, const std::array<float, 3>& v)
{
    juce::gl::glUniform3f (at (p, name), v[0], v[1], v[2]);
}

inline void setVec4 (juce::OpenGLShaderProgram& p, const char* name, const std::array<float, 4>& v)
{
    juce::gl::glUniform4f (at (p, name), v[0], v[1], v[2], v[3]);
}

inline void bindTexture (GLuint unit, GLenum kind, GLuint texture)
{
    juce::gl::glActiveTexture (juce::gl::GL_TEXTURE0 + unit);
    juce::gl::glBindTexture (kind, texture);
}

inline std::array<float, 3> scaled (std::array<float, 3> c, float k) { return {c[0] * k, c[1] * k, c[2] * k}; }
} // namespace vq_touchfield::aldetail::calls

#endif
