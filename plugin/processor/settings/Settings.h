#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The user's choices that hold for every instance and session on this
    computer: one `SETTINGS` tree per process, kept in "settings.xml" of the
    user data folder.

    Every holder keeps the object through a shared pointer; when the last one
    lets go the tree is saved and the object ends, and the next load reads the
    file again. Changes made through one instance are seen by every other at
    once. The tree has no lock: it is read and written on the message thread. */
class Settings
{
public:
    /** The live object, or a new one read from the file. Any thread. */
    static std::shared_ptr<Settings> load();

    /** Writes the tree to "settings.xml" now. A file that could not be read is
        left alone: with no tree there is nothing to save. */
    void save();

    /** Invalid while "settings.xml" could not be read: reads then give each
        key's own default and writes are ignored. */
    juce::ValueTree tree;

    static juce::File getFile();

    static constexpr const char* fileName = "settings.xml";

private:
    Settings() = default;
    static juce::ValueTree freshTree();

    JUCE_DECLARE_NON_COPYABLE (Settings)
};

/** The last network room, kept in "lastRoom.txt" of the user data folder as
    bare decimal digits. */
namespace klom
{
/** The stored room; 1 when the file is missing, empty or holds anything but
    digits (a line end included). Digits beyond the int range saturate, so the
    room setter's clamp still gives the highest room. */
int readLastRoom();

/** Replaces the file's content with the room's decimal text. */
void writeLastRoom (int room);

/** The same two on a given file. */
int readRoomFile (const juce::File& file);
void writeRoomFile (const juce::File& file, int room);

inline constexpr const char* lastRoomFileName = "lastRoom.txt";
} // namespace klom
