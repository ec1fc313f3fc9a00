/*
 * Exposes the factory presets to the host as programs: index 0 is "Init", the others read
 * "Category - Name".
 */
#include "state/Platform.h"

#include "state/FactoryPresets.h"

namespace quarvel
{

int numPrograms()
{
    return (int) presets::allFactoryPresets().size();
}

juce::String factoryProgramName (int index)
{
    const auto& all = presets::allFactoryPresets();

    // A negative index wraps to a huge size_t and is refused too.
    if ((size_t) index >= all.size())
        return {};

    if (index == 0)
        return all[0].name;

    return all[(size_t) index].category + " - " + all[(size_t) index].name;
}

} // namespace quarvel
