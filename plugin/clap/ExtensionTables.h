#pragma once

#include "plugin/clap/ClapExtensions.h"

namespace quarvel::clap
{

// The plug-in's CLAP extension tables, looked up by id; nullptr for an extension it lacks.
const void* findExtension (const char* id) noexcept;

} // namespace quarvel::clap
