#pragma once

#include "browser/AboutCard.h"

namespace orvik::online { class UpdateChecker; }

// The product's own About information. Message thread.
namespace quarvel::ui
{

// Name, tagline, logos, version 1.1.1 build 45, the trademark line, the website and the web
// manual, the current accent, the update state and the manual opener; checkNow is the editor's.
orvik::AboutInfo aboutInfo();

// The update state as the card shows it, from the process-wide checker.
orvik::AboutUpdate aboutUpdateState();
orvik::AboutUpdate aboutUpdateState (const orvik::online::UpdateChecker& checker);

} // namespace quarvel::ui
