#include "vq_networking/transport/PollSet.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace vq_networking
{
namespace
{
    struct Pipe
    {
        Pipe() { EXPECT_EQ (::pipe2 (ends, O_NONBLOCK | O_CLOEXEC), 0); }
        ~Pipe() { closeBoth(); }

        void closeBoth()
        {
            for (auto& end : ends)
                if (end >= 0)
                    ::close (std::exchange (end, -1));
        }

        void put() const { ASSERT_EQ (::write (ends[1], "x", 1), 1); }
        void take() const
        {
            char byte;
            ASSERT_EQ (::read (ends[0], &byte, 1), 1);
        }

        int ends[2] = {-1, -1};
    };

    // Answers as poll() does while the list keeps its members, when events
    // change, and when a closed number comes back for another owner.
    TEST (PollSet, AnswersAsPollWhateverTheListBecomes)
    {
        PollSet set;
        Pipe a, b;
        std::vector<pollfd> list{{a.ends[0], POLLIN, 0}, {b.ends[0], POLLIN, 0}};
        std::vector<std::uint64_t> tokens{1, 2};

        EXPECT_EQ (set.wait (list, tokens, 0), 0);
        EXPECT_EQ (list[0].revents, 0);

        b.put();
        EXPECT_EQ (set.wait (list, tokens, 1000), 1);
        EXPECT_EQ (list[0].revents, 0);
        EXPECT_EQ (list[1].revents, POLLIN);

        // Still readable until read, as poll() says.
        EXPECT_EQ (set.wait (list, tokens, 0), 1);
        b.take();
        EXPECT_EQ (set.wait (list, tokens, 0), 0);

        // Writing wanted on a's write end as well.
        list.push_back ({a.ends[1], POLLIN, 0});
        tokens.push_back (3);
        EXPECT_EQ (set.wait (list, tokens, 0), 0);
        list[2].events = POLLIN | POLLOUT;
        EXPECT_EQ (set.wait (list, tokens, 0), 1);
        EXPECT_EQ (list[2].revents, POLLOUT);

        // b goes and its read end's number is given to a new pipe of another owner.
        const auto oldNumber = b.ends[0];
        b.closeBoth();
        Pipe c;
        ASSERT_EQ (c.ends[0], oldNumber);
        list[1] = {c.ends[0], POLLIN, 0};
        tokens[1] = 4;
        c.put();
        EXPECT_EQ (set.wait (list, tokens, 1000), 2);
        EXPECT_EQ (list[1].revents, POLLIN);
        EXPECT_EQ (list[2].revents, POLLOUT);

        // A write end whose reader has gone reports its error.
        c.take();
        list.pop_back();
        tokens.pop_back();
        list.push_back ({c.ends[1], POLLOUT, 0});
        tokens.push_back (5);
        ::close (std::exchange (c.ends[0], -1));
        list.erase (list.begin() + 1);
        tokens.erase (tokens.begin() + 1);
        EXPECT_EQ (set.wait (list, tokens, 1000), 1);
        EXPECT_NE (list[1].revents & POLLERR, 0);
    }

    // A descriptor epoll cannot watch (a plain file) is still answered.
    TEST (PollSet, FallsBackToPollForWhatEpollCannotWatch)
    {
        PollSet set;
        auto* file = std::tmpfile();
        ASSERT_NE (file, nullptr);
        Pipe a;
        std::vector<pollfd> list{{a.ends[0], POLLIN, 0}, {::fileno (file), POLLIN, 0}};
        std::vector<std::uint64_t> tokens{1, 2};

        EXPECT_EQ (set.wait (list, tokens, 1000), 1);
        EXPECT_EQ (list[0].revents, 0);
        EXPECT_EQ (list[1].revents, POLLIN);
        std::fclose (file);
    }
} // namespace
} // namespace vq_networking
