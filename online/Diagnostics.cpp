#include "online/Diagnostics.h"

#include <atomic>

namespace orvik::diag
{

namespace
{
    std::atomic<bool> clapModule { false };
}

void markClapModule() noexcept
{
    clapModule.store (true);
}

bool isClapModule() noexcept
{
    return clapModule.load();
}

juce::String wrapperTypeName (const juce::AudioProcessor& processor)
{
    if (isClapModule())
        return "CLAP";

    return juce::AudioProcessor::getWrapperTypeDescription (processor.wrapperType);
}

} // namespace orvik::diag
