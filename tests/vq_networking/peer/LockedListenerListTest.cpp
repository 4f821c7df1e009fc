/*
 * Tests a listener list that may be changed while it is calling its listeners, by a listener
 * itself or by another thread. Each test listener runs a replaceable function, which lets a test
 * add, remove, nest calls or throw in the middle of a call. callOrder() records who was reached,
 * and the tests compare that with the expected order.
 */
#include "vq_networking/peer/LockedListenerList.h"

#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

namespace
{
struct Listener
{
    // Empty by default, and then called() does nothing. It gets the listener itself as its
    // argument.
    std::function<void (Listener&)> onCall;
    void called()
    {
        if (onCall)
            onCall (*this);
    }
};

using List = vq_networking::LockedListenerList<Listener>;

std::vector<Listener*> callOrder (List& list)
{
    std::vector<Listener*> order;
    list.call (
        [&] (Listener& l)
        {
            // Recorded before the listener runs, so one that removes itself still shows up in the
            // order.
            order.push_back (&l);
            l.called();
        });
    return order;
}
} // namespace

TEST (LockedListenerList, CallsInInsertionOrderAndIgnoresDuplicates)
{
    Listener a, b, c;
    List list;
    list.add (&b);
    list.add (&a);
    list.add (&c);
    // Adding a again neither moves it nor makes it be called twice; it keeps its place after b.
    // The null pointer below is ignored too, which leaves a size of 3.
    list.add (&a);
    list.add (nullptr);

    EXPECT_EQ (list.size(), 3u);
    EXPECT_EQ (callOrder (list), (std::vector<Listener*>{&b, &a, &c}));

    list.remove (&a);
    list.remove (&a); // not there any more: nothing happens
    EXPECT_EQ (callOrder (list), (std::vector<Listener*>{&b, &c}));
}

TEST (LockedListenerList, ChangesDuringACallAffectOnlyWhatIsStillToCome)
{
    struct Case
    {
        const char* what;
        int removerIndex; // which listener changes the list when called
        int removedIndex; // which one it removes (-1: adds a new one instead)
        std::vector<int> expectedFirstCall;
        std::vector<int> expectedSecondCall;
    };

    // A removed listener that has not been reached yet is skipped: when 1 removes 2, the first
    // call gives 0, 1, 3. Removing an earlier one must not make the call skip or repeat a
    // neighbour. A listener added during a call waits for the next one, so 4 appears only in the
    // second list.
    const std::vector<Case> cases{
        {"removes itself", 1, 1, {0, 1, 2, 3}, {0, 2, 3}},         {"removes a later one", 1, 2, {0, 1, 3}, {0, 1, 3}},
        {"removes an earlier one", 2, 0, {0, 1, 2, 3}, {1, 2, 3}}, {"removes the last one", 0, 3, {0, 1, 2}, {0, 1, 2}},
        {"adds one", 1, -1, {0, 1, 2, 3}, {0, 1, 2, 3, 4}},
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        // The first four are in the list from the start; the fifth is the spare for the case that
        // adds one.
        Listener listeners[5];
        List list;

        for (int i = 0; i < 4; ++i)
            list.add (&listeners[i]);

        // Limits the change to the first call, so the second call shows the list as that change
        // left it.
        bool done = false;
        listeners[testCase.removerIndex].onCall = [&] (Listener&)
        {
            if (done)
                return;

            done = true;

            if (testCase.removedIndex >= 0)
                list.remove (&listeners[testCase.removedIndex]);
            else
                list.add (&listeners[4]);
        };

        const auto indices = [&] (const std::vector<Listener*>& order)
        {
            std::vector<int> result;

            // All listeners lie in one array, so the pointer difference is the index.
            for (auto* l : order)
                result.push_back ((int)(l - listeners));

            return result;
        };

        // The order of these two checks matters, since the first one runs the call that changes
        // the list.
        EXPECT_EQ (indices (callOrder (list)), testCase.expectedFirstCall);
        EXPECT_EQ (indices (callOrder (list)), testCase.expectedSecondCall);
    }
}

TEST (LockedListenerList, NestedCallsFromAListenerSeeTheListAsItIs)
{
    Listener a, b;
    List list;
    list.add (&a);
    list.add (&b);

    std::vector<Listener*> inner;
    bool nested = false;
    a.onCall = [&] (Listener&)
    {
        // exchange returns the old value, so the part below runs only once.
        if (std::exchange (nested, true))
            return;

        // b is removed while the outer call has yet to reach it, so neither the outer nor the
        // inner call may see it. Both remove() and call() run here inside a call on the same
        // thread and must not block on it.
        list.remove (&b);
        list.call ([&] (Listener& l) { inner.push_back (&l); });
    };

    EXPECT_EQ (callOrder (list), (std::vector<Listener*>{&a}));
    EXPECT_EQ (inner, (std::vector<Listener*>{&a}));
}

TEST (LockedListenerList, RemovalFromAnotherThreadWaitsForTheRunningCall)
{
    Listener slow;
    List list;
    list.add (&slow);

    // Atomic because the calling thread writes the first two while this thread reads them.
    std::atomic<bool> inCall{false}, callFinished{false}, removedWhileCalling{false};

    slow.onCall = [&] (Listener&)
    {
        inCall = true;

        // Give the other thread every chance to remove us while we run.
        for (int i = 0; i < 50; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        callFinished = true;
    };

    std::thread caller ([&] { list.call ([] (Listener& l) { l.called(); }); });

    // Waits until the listener is really running; otherwise remove() could come before the call
    // and nothing would be tested.
    while (!inCall)
        std::this_thread::yield();

    list.remove (&slow);
    // Read right after remove() returns. If the listener had not finished by then, remove() did
    // not wait, and an owner could destroy a listener that is still in use.
    removedWhileCalling = !callFinished;
    caller.join();

    EXPECT_FALSE (removedWhileCalling.load());
    EXPECT_TRUE (list.isEmpty());
}

TEST (LockedListenerList, AThrowingListenerEndsTheCallButLeavesTheListUsable)
{
    Listener a, b;
    List list;
    list.add (&a);
    list.add (&b);
    a.onCall = [] (Listener&) { throw std::runtime_error ("listener failed"); };

    // The exception has to pass through call() to the caller, and b is not reached.
    EXPECT_THROW (callOrder (list), std::runtime_error);

    a.onCall = nullptr;
    // Removing and calling again shows that the list did not stay stuck in the call that was cut
    // short.
    list.remove (&a);
    EXPECT_EQ (callOrder (list), (std::vector<Listener*>{&b}));
}
