#pragma once

#include <functional>

// The serial queue of the main thread. A reaction posted here runs on the main thread after the
// current one has returned; a reaction that opens a modal dialog runs a nested event loop, and
// whatever is posted meanwhile waits until that reaction has returned (the queue is never
// re-entered). Safe to post from any thread.
class MainQueue
{
public:
    static void post(std::function<void()> fn);
    static void postAfter(int ms, std::function<void()> fn);

    // Number of reactions waiting; for tests that wait for the queue to settle.
    static int pending();
};
