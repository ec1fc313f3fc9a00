#pragma once

#include "state/InputShape.h"

#include <cstddef>

namespace caldris
{

// The most a host's state stream may hold: our text at its cap in the framework's container
// ("VC2!", length, text, zero) and room for the VST3 client's own trailer. The patched client
// stops reading a stream there instead of taking it whole into memory first.
inline constexpr size_t maxStateStreamBytes = (size_t) orvik::limits::hostState.maxBytes + 9 + 4096;

// JUCE's setStateInformation returns nothing, so the patched VST3 client asks the plug-in through
// this whether the state it was just given was loaded, and tells the host when it was refused.
// Called on the thread that set the state, right after.
class StateLoadResult
{
public:
    virtual ~StateLoadResult() = default;
    virtual bool wasLastStateLoaded() const noexcept = 0;

    // The client stopped reading a stream once it held more than maxStateStreamBytes: that state
    // is refused without reaching setStateInformation, and the plug-in says so.
    virtual void refuseStateStream (size_t bytesRead) = 0;
};

} // namespace caldris
