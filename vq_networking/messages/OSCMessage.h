#pragma once

#include <juce_core/juce_core.h>
#include <juce_osc/juce_osc.h>

namespace vq_networking
{

/** A peer message: JUCE's OSC message model with this system's own byte form
    (no leading ',' in the type list, no padding, little-endian numbers, blob
    sizes in the type list), and an expression scope offering "scale" to the
    value expressions that a message triggers.

    Every peer, sync, touch-field and engine message derives from it and keeps
    its encoded arguments in the base list, so any of them encodes through
    toMemoryBlock alone. */
class OSCMessage : public juce::OSCMessage, public juce::Expression::Scope
{
public:
    using juce::OSCMessage::OSCMessage;

    /** The same as JUCE's constructor with arguments, which converts each one
        to a juce::OSCArgument and then copies that into the list: a blob would
        be copied twice. Here each argument goes to the add call for its type,
        chosen the way JUCE chooses the juce::OSCArgument constructor, and
        blobs passed as temporaries are moved in. */
    template <typename Arg1, typename... Args>
    OSCMessage (const juce::OSCAddressPattern& ap, Arg1&& arg1, Args&&... args)
        : juce::OSCMessage (ap)
    {
        addConverted (std::forward<Arg1> (arg1));
        (addConverted (std::forward<Args> (args)), ...);
    }

    explicit OSCMessage (const juce::OSCMessage& other)
        : juce::OSCMessage (other)
    {
    }
    OSCMessage (const OSCMessage&) = default;
    OSCMessage (OSCMessage&&) = default;
    OSCMessage& operator= (const OSCMessage&) = default;
    OSCMessage& operator= (OSCMessage&&) = default;
    ~OSCMessage() override = default;

    /** The message's peer message bytes. */
    juce::MemoryBlock toMemoryBlock() const;

    /** The most tags a received type list may hold; the largest messages of
        the system carry some thousands of arguments. */
    static constexpr size_t maxTypeTags = 65536;

    /** Decodes peer message bytes. Only an invalid address (also one of
        slashes alone) and a type list of more than maxTypeTags tags throw
        (juce::OSCFormatError); short or malformed arguments decode as zero
        values and empty blobs, and nothing outside the given bytes is read. */
    static OSCMessage fromMemoryBlock (const juce::MemoryBlock& data);
    static OSCMessage fromBytes (const void* data, size_t size);

    double evaluateFunction (const juce::String& functionName, const double* parameters,
                             int numParameters) const override;

    /** scale (value [, inMin, inMax], [outMin, outMax] [, curve]): maps value
        from the input range (0 to 127 unless given) into the output range (0 to
        1 unless given), bent by a curve from -1 to 1. */
    static double scale (const double* parameters, int numParameters) noexcept;

private:
    void addConverted (juce::int32 value) { addInt32 (value); }
    void addConverted (float value) { addFloat32 (value); }
    void addConverted (const juce::String& value) { addString (value); }
    void addConverted (juce::MemoryBlock value) { addBlob (std::move (value)); }
    void addConverted (juce::OSCColour value) { addColour (value); }
    void addConverted (const juce::OSCArgument& value) { addArgument (value); }
};

} // namespace vq_networking
