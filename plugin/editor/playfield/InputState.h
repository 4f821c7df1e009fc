#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace klom::input
{
/** Where the playfield reads keys, modifiers and buttons in real time (Space
    to pan, Escape to cancel, Alt to switch snapping off, Caps Lock and Shift
    for the lock switch). The real source asks
    the framework; tests and the probe put one of their own in its place. */
class InputState
{
public:
    virtual ~InputState() = default;

    /** True while the key (a `juce::KeyPress` code) is held. */
    virtual bool isKeyDown (int keyCode) const = 0;

    /** The modifier keys and mouse buttons held now. */
    virtual juce::ModifierKeys modifiers() const = 0;

    /** Whether Caps Lock is on: the keyboard's lock indicator, not a key event. */
    virtual bool isCapsLockOn() const { return false; }
};

/** The installed source, the framework's unless replaced. */
const InputState& current();

/** Puts a source in place of the framework's for this object's life; the
    source must outlive it. Scopes nest. */
class ScopedInputState
{
public:
    explicit ScopedInputState (const InputState& source);
    ~ScopedInputState();

    ScopedInputState (const ScopedInputState&) = delete;
    ScopedInputState& operator= (const ScopedInputState&) = delete;

private:
    const InputState* previous;
};

/** A source whose keys and modifiers are set by hand. */
class FakeInputState : public InputState
{
public:
    bool isKeyDown (int keyCode) const override { return heldKeys.contains (keyCode); }
    juce::ModifierKeys modifiers() const override { return mods; }
    bool isCapsLockOn() const override { return capsLock; }

    juce::Array<int> heldKeys;
    juce::ModifierKeys mods;
    bool capsLock = false;
};

inline bool spaceDown() { return current().isKeyDown (juce::KeyPress::spaceKey); }
inline bool escapeDown() { return current().isKeyDown (juce::KeyPress::escapeKey); }
} // namespace klom::input
