#pragma once

#include "engine/CaldrisProcessor.h"

namespace caldris::test
{

// A parameter set in real units, as a host sets it (normalised, snapped by its range).
inline void setParameter (CaldrisProcessor& processor, const juce::String& id, float realValue)
{
    auto* parameter = processor.getParameters().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
}

// A parameter's value in real units.
inline float parameterValue (CaldrisProcessor& processor, const juce::String& id)
{
    return processor.getParameters().getRawParameterValue (id)->load();
}

} // namespace caldris::test
