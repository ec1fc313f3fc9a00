#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/TimedParameterChanges.h"
#include "state/MessageThreadWake.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace caldris
{

// Parameter changes a host sends with its process call. The framework tells a parameter's
// listeners of a change under locks (the parameter's own, the parameter tree's), so on the audio
// thread a change only sets the value, which the processor reads directly, and marks it; the
// listeners (parameter tree, editor, undo) hear of it on the message thread, from a timer that
// runs while the plug-in is active and the host changes something, or when a thread about to save
// the state flushes. The timer slows down while the host changes nothing and then stops; the first
// change after such a rest wakes it.
//
// A change inside a process call waits in a queue made in advance until the processor reaches its
// sample (TimedParameterChanges).
//
// setFromHost, the queueing and ordering calls and the TimedParameterChanges calls: audio thread
// only, never lock or allocate. Everything else: any thread but the audio thread.
class HostParameterChanges : public TimedParameterChanges,
                             private juce::Timer
{
public:
    // Runs the notifications as changes the host made itself, so that the wrapper sends none of
    // them back.
    using HostScope = std::function<void (const std::function<void()>&)>;

    HostParameterChanges (std::vector<juce::AudioProcessorParameter*> parametersInHostOrder, HostScope asHostChange);
    ~HostParameterChanges() override;

    // Sets the parameter at `index` (host order) at once; its listeners hear of it later.
    void setFromHost (int index, float normalisedValue) noexcept;

    // Queues a change `offset` samples into the process call under way; the processor sets it when
    // it reaches that sample, and the wrapper takes what is left when the call ends.
    void queueFromHost (int offset, int index, float normalisedValue) noexcept;

    // Queues a point of a VST3 parameter queue, which the format defines as the points of a line. A
    // continuous parameter follows the line from a point the host placed inside the call, or from
    // the call's start when its last call ended moving, taking the line's value every `lineStep`
    // samples of the call (the spacing the processor keeps between changes). From the call's start
    // after the parameter held still, the next point is a step at its own offset: hosts send a
    // discrete lane's step so. Switches and choices step at each point.
    void queueLinePointFromHost (int offset, int index, float normalisedValue) noexcept;

    // Puts the changes queued for a call in the order they land: by offset, then as they came (a
    // VST3 host lists each parameter's points apart), and joins each continuous parameter's line
    // points. The wrapper calls it once it has queued a call's changes.
    void orderQueuedChanges() noexcept;

    static constexpr int lineStep = 32;

    // A point that leaves its parameter at the value it has is no change: hosts send every automated
    // parameter's value in every call, and counting those would hold back the changes after them.
    int nextChangeOffset() noexcept override;
    void takeChangesUpTo (int offset) noexcept override;

    // Tells the listeners of every change still waiting.
    void flush();

    // The timer runs between these, slowing down and stopping while the host changes nothing. Called
    // while no process call runs (the plug-in's activation); no line carries on past them.
    void start();
    void stop();

    bool hasPendingChanges() const noexcept { return anyPending.load(); }

    // True while the timer rests (stopped); the next change wakes it through the fd the message loop polls.
    bool isTimerResting() const noexcept { return isResting.load(); }
    int wakeFd() const noexcept { return wake->fd(); }
    bool isTimerRunning() const noexcept { return juce::Timer::isTimerRunning(); }

    // Changes past this many in one call are set with the last one queued.
    static constexpr int maxQueuedChanges = 4096;

private:
    // True when setting `normalisedValue` would leave the parameter as it is: the value it reports,
    // or the host's last value while the parameter still holds what that became (a parameter's
    // range may round what it is given).
    bool leavesUnchanged (int index, float normalisedValue) const noexcept;

    void timerCallback() override;
    void woken();

    static constexpr int fastIntervalMs = 20;
    // Slowing past this interval the timer stops: the next change wakes it.
    static constexpr int restingIntervalMs = 100;

    struct QueuedChange
    {
        int offset = 0;
        int order = 0;
        int index = 0;
        float value = 0.0f;
        bool isLinePoint = false;
        int lineTo = -1; // the queue position of the point this one's line runs to
    };

    // A continuous parameter on its way from one point to the next.
    struct Line
    {
        int from = 0, to = 0;
        float fromValue = 0.0f, toValue = 0.0f;
        int nextStep = 0; // the next offset on the grid that the line has not given yet

        float valueAt (int offset) const noexcept
        {
            return fromValue + (toValue - fromValue) * (float) (offset - from) / (float) (to - from);
        }
    };

    void queue (int offset, int index, float normalisedValue, bool isLinePoint) noexcept;
    void sortQueue() noexcept;
    void joinLinePoints() noexcept;
    Line lineFrom (const QueuedChange& change) const noexcept;
    void startLine (const QueuedChange& change) noexcept;
    void endLine (int index) noexcept;
    // The first offset from the line's next step on where it changes its parameter, or `none`.
    int nextLineChange (const Line& line, int index) const noexcept;

    std::vector<juce::AudioProcessorParameter*> parameters;
    std::unique_ptr<std::atomic<bool>[]> pending;
    std::vector<float> lastFromHost, heldAfterHost; // audio thread only
    std::atomic<bool> anyPending { false };
    HostScope asHostChange;
    juce::CriticalSection flushLock;

    std::vector<QueuedChange> queued;
    int numQueued = 0, numTaken = 0;
    bool isQueueOrdered = true, areLinesJoined = true;

    std::vector<float> overflow;
    std::vector<char> hasOverflow;
    bool anyOverflow = false;

    std::vector<char> isContinuous;
    std::vector<Line> lines;          // by parameter
    std::vector<int> activeLines;     // the parameters on a line, numActiveLines of them
    std::vector<char> isOnLine;
    // How a parameter's last segment of a call moves, and how fast (per sample).
    struct Segment
    {
        enum Kind : char { still, step, line };
        Kind kind = still;
        float slope = 0.0f;
    };

    // Joining a call's points, by parameter: its last point so far (-1 between calls), its last
    // segment so far, and its last segment in the last call that held its points.
    std::vector<int> previousPointOf;
    std::vector<Segment> lastSegment, endOfLastCall;
    std::vector<unsigned> movedInCall;
    unsigned callNumber = 0;
    int numActiveLines = 0;

    std::atomic<bool> isRunning { false };
    std::atomic<bool> isResting { false };
    std::unique_ptr<orvik::MessageThreadWake> wake;

    JUCE_DECLARE_NON_COPYABLE (HostParameterChanges)
};

} // namespace caldris
