#pragma once

#include "browser/PresetMetaPlate.h"

namespace quarvel::ui
{

// What the metadata plate offers: "User" and the factory categories, the preset store's tag
// rule, and every factory tag once as a suggestion. Message thread.
orvik::PresetMetaPlate::Options plateOptions();

} // namespace quarvel::ui
