/*
 * Checks how starts of the program find each other through a Unix socket file. The first instance
 * listens there; a later one sends its text, learns that it was heard and reports
 * toldRunningInstance. Texts reach the listener's callback through the message loop, so the tests
 * pump it before they look at what was heard. Raw sockets play the callers and leftovers that
 * SingleInstance itself wouldn't produce.
 */
#include "bridge/shell/SingleInstance.h"

#include "ScopedEnvironment.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vq_test;

TEST (SingleInstance, ALaterStartTellsTheRunningOneAndDoesNotRun)
{
    TemporaryFolder folder;
    const auto socketFile = folder / "VANTORQUELL.instance";

    juce::StringArray heard;
    SingleInstance first (socketFile, "first",
                          [&] (const juce::String& text)
                          {
                              // The text arrives over a socket, yet the callback has to run on the
                              // message thread, where it may touch windows.
                              EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                              heard.add (text);
                          });
    ASSERT_EQ (first.getOutcome(), SingleInstance::Outcome::listening);

    // The word struct is needed because stat is also the name of the function called below.
    struct stat info
    {
    };
    ASSERT_EQ (::stat (socketFile.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISSOCK (info.st_mode));
    // The mask drops the file type bits. What remains is read and write for the owner alone, which
    // keeps other users from connecting.
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    for (const auto* text : {"second", "third"})
    {
        // Destroyed at the end of each round. If it removed the socket file on its way out,
        // "third" would no longer find the first instance.
        SingleInstance later (socketFile, text, [] (const juce::String&) { ADD_FAILURE(); });
        EXPECT_EQ (later.getOutcome(), SingleInstance::Outcome::toldRunningInstance);
    }

    // Both texts must arrive, and in the order of the starts.
    ASSERT_TRUE (pumpUntil ([&] { return heard.size() == 2; }));
    EXPECT_EQ (heard.joinIntoString ("|"), "second|third");
}

TEST (SingleInstance, ReadsAtMost4KiBOfACallersText)
{
    TemporaryFolder folder;
    const auto socketFile = folder / "VANTORQUELL.instance";

    juce::StringArray heard;
    SingleInstance first (socketFile, {}, [&] (const juce::String& text) { heard.add (text); });
    ASSERT_EQ (first.getOutcome(), SingleInstance::Outcome::listening);

    // A raw caller that sends more than the limit and keeps its end open.
    const int raw = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy (address.sun_path, socketFile.getFullPathName().toRawUTF8());
    ASSERT_EQ (::connect (raw, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    // Three times the limit, so a reader without a limit would deliver too much. MSG_DONTWAIT
    // keeps the send from blocking on a full buffer, and MSG_NOSIGNAL turns a closed peer into an
    // error in place of SIGPIPE.
    const std::string flood (3 * SingleInstance::maxMessageBytes, 'x');
    ::send (raw, flood.data(), flood.size(), MSG_NOSIGNAL | MSG_DONTWAIT);

    // The caller hasn't closed its end, so the text must be delivered on reaching the limit,
    // without an end of stream.
    ASSERT_TRUE (pumpUntil ([&] { return heard.size() == 1; }));
    // Each x is one byte in UTF-8, so the length in characters equals the number of bytes read.
    EXPECT_EQ (heard[0].length(), SingleInstance::maxMessageBytes);
    ::close (raw);
}

TEST (SingleInstance, TakesOverASocketThatNobodyAnswersAndLeavesNoFileBehind)
{
    TemporaryFolder folder;
    const auto socketFile = folder / "VANTORQUELL.instance";

    // What a crashed run leaves: a bound socket file without a listener.
    const int dead = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy (address.sun_path, socketFile.getFullPathName().toRawUTF8());
    // Binding creates the file and closing the descriptor doesn't remove it, so the path stays
    // while a connection to it is refused.
    ASSERT_EQ (::bind (dead, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ::close (dead);
    ASSERT_TRUE (socketFile.exists());

    {
        // The block ends the instance before the check below, since the file is removed when it is
        // destroyed.
        SingleInstance instance (socketFile, {}, [] (const juce::String&) {});
        EXPECT_EQ (instance.getOutcome(), SingleInstance::Outcome::listening);
    }

    EXPECT_FALSE (socketFile.exists());

    // A plain file at the path is not ours to remove: run without the check.
    socketFile.replaceWithText ("keep me");
    SingleInstance beside (socketFile, {}, [] (const juce::String&) {});
    EXPECT_EQ (beside.getOutcome(), SingleInstance::Outcome::unavailable);
    EXPECT_EQ (socketFile.loadFileAsString(), "keep me");
}

TEST (SingleInstance, LivesInTheRuntimeFolderElseInTheMakerFolder)
{
    TemporaryFolder runtime, data;
    // Set for the whole test, so the fallback path is known while the runtime folder changes.
    ScopedEnvironment dataHome ("XDG_DATA_HOME", data.folder.getFullPathName().toRawUTF8());

    {
        ScopedEnvironment variable ("XDG_RUNTIME_DIR", runtime.folder.getFullPathName().toRawUTF8());
        // Both folders are available here, and the runtime one wins.
        EXPECT_EQ (SingleInstance::getDefaultSocketFile(), runtime / "VANTORQUELL.instance");
    }

    // A null or relative value doesn't count as a runtime folder. The cast gives the list one
    // element type, which a bare nullptr beside string literals would prevent.
    for (const char* value : {(const char*)nullptr, "relative/run", ""})
    {
        ScopedEnvironment variable ("XDG_RUNTIME_DIR", value);
        EXPECT_EQ (SingleInstance::getDefaultSocketFile(),
                   data.folder.getChildFile ("VANTORQUELL/VANTORQUELL.instance"));
    }
}
