#pragma once

#include "state/Platform.h"

#include <functional>

namespace quarvel
{

// What tests reach inside the state model: a hand-driven clock and timer, the queue, the fade, and
// the steps that loads, undo and the A/B slots are built from.
struct PlatformTestAccess
{
    using ClockFunction = Platform::ClockFunction;

    // nullptr restores the real clock.
    static void setClock (Platform& p, ClockFunction nowMs) noexcept { p.setClock (nowMs); }
    static void timerTick (Platform& p) { p.timerCallback(); }
    static int timerIntervalMs (const Platform& p) { return p.getTimerInterval(); }
    static bool isFadePending (const Platform& p) noexcept { return p.fadePending; }
    static const SwitchFade& fade (const Platform& p) noexcept { return p.switchFade; }
    static int numQueuedActions (const Platform& p) { return p.numQueuedActions(); }

    static void runAction (Platform& p, std::function<void()> action, bool fadeIfAudible)
    {
        p.runAction (std::move (action), fadeIfAudible);
    }

    static bool isAudioActive (const Platform& p) { return p.isAudioActive(); }
    // The fd the audio thread writes to wake the resting timer; the message loop polls it.
    static int wakeFd (const Platform& p) noexcept { return p.wake.fd(); }
    static void setIdentity (Platform& p, const Platform::Identity& identity, bool notifyHost) { p.setIdentity (identity, notifyHost); }
    static Platform::Slot slot (const Platform& p, int index) { return p.slot (index); }
    static void apply (Platform& p, const Platform::Target& target) { p.apply (target); }
};

} // namespace quarvel
