/*
 * Hands the playfield its source of real-time key and modifier state. current() returns the
 * framework's source until a ScopedInputState points the shared pointer at another one.
 */
#include "plugin/editor/playfield/InputState.h"

#include "platform/CapsLock.h"

namespace klom::input
{
namespace
{
    class FrameworkInputState : public InputState
    {
    public:
        bool isKeyDown (int keyCode) const override { return juce::KeyPress::isKeyCurrentlyDown (keyCode); }
        juce::ModifierKeys modifiers() const override { return juce::ModifierKeys::getCurrentModifiersRealtime(); }
        bool isCapsLockOn() const override { return platform::capsLockOn(); }
    };

    const InputState* installed = nullptr;
} // namespace

const InputState& current()
{
    static const FrameworkInputState framework;
    return installed != nullptr ? *installed : framework;
}

ScopedInputState::ScopedInputState (const InputState& source)
    : previous (installed)
{
    installed = &source;
}

// Puts back what was installed before, so nested scopes must end in the reverse order of their
// construction.
ScopedInputState::~ScopedInputState() { installed = previous; }
} // namespace klom::input
