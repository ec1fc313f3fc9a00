/*
 * Opens a menu for an owner asynchronously, in the owner's look, aimed at the owner when no parent
 * or target is given, and dismissed if the owner is deleted.
 */
#include "kit/Popups.h"

namespace orvik
{

void showMenu (juce::PopupMenu menu, juce::Component& owner, juce::PopupMenu::Options options)
{
    JUCE_ASSERT_MESSAGE_THREAD

    menu.setLookAndFeel (&owner.getLookAndFeel());

    if (options.getParentComponent() == nullptr && options.getTargetComponent() == nullptr)
    {
        const auto area = options.getTargetScreenArea();
        options = options.withTargetComponent (&owner).withTargetScreenArea (area);
    }

    menu.showMenuAsync (options.withDeletionCheck (owner));
}

} // namespace orvik
