#pragma once

namespace caldris
{

// JUCE's setStateInformation returns nothing, so the patched VST3 client asks the plug-in through
// this whether the state it was just given was loaded, and tells the host when it was refused.
// Called on the thread that set the state, right after.
class StateLoadResult
{
public:
    virtual ~StateLoadResult() = default;
    virtual bool wasLastStateLoaded() const noexcept = 0;
};

} // namespace caldris
