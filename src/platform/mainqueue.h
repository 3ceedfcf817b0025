#pragma once

#include <functional>

class QObject;

// The serial queue of the main thread. A reaction posted here runs on the main thread after the
// current one has returned; a reaction that opens a modal dialog runs a nested event loop, and
// whatever is posted meanwhile waits until that reaction has returned (the queue is never
// re-entered). Safe to post from any thread.
//
// A reaction may name a context object: if that object is gone by the time the reaction's turn
// comes, the reaction is dropped. This is the one way to say "this work belongs to something that
// may not live that long".
class MainQueue
{
public:
    static void post(std::function<void()> fn, const QObject *context = nullptr);
    static void postAfter(int ms, std::function<void()> fn, const QObject *context = nullptr);

    // While held (the count is above 0), reactions wait as they do while one runs: a dialog that a
    // person is answering holds the queue, so no reaction opens a second dialog on top of it.
    // Releasing the last hold runs what waited.
    static void hold();
    static void release();
    static bool isHeld();

    // Number of reactions waiting; for tests that wait for the queue to settle.
    static int pending();
};

// Holds the main queue for as long as it lives.
class MainQueueHold
{
public:
    MainQueueHold() { MainQueue::hold(); }
    ~MainQueueHold() { MainQueue::release(); }
    MainQueueHold(const MainQueueHold &) = delete;
    MainQueueHold &operator=(const MainQueueHold &) = delete;
};
