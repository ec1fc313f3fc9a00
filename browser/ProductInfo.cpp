/*
 * Fills in the About card's description of this product and turns the process-wide update
 * checker's state into the code the card shows.
 */
#include "browser/ProductInfo.h"

#include "browser/UserManual.h"
#include "kit/GlassDrawing.h"
#include "kit/Logos.h"
#include "online/UpdateChecker.h"

namespace quarvel::ui
{

orvik::AboutInfo aboutInfo()
{
    orvik::AboutInfo info;
    info.productName = "CALDRIS EQ";
    info.tagline = "4-BAND CONSOLE EQ";
    info.monogram = orvik::loadSvgDrawable ("monogram-silver.svg");
    info.wordmark = orvik::loadSvgDrawable ("wordmark-silver.svg");
    info.makerLogo = orvik::loadSvgDrawable ("orvik-horizontal-reversed.svg");
    info.version = "1.1.1";
    info.build = 45;
    info.trademark = "CALDRIS and Orvik DSP are trademarks of Orvik DSP.";
    info.websiteUrl = websiteAddress;
    info.manualUrl = manualAddress();
    info.accent = orvik::accentColour();
    // A lambda rather than a stored value, so each time the card asks, it reads the checker as it
    // is at that moment.
    info.updateState = [] { return aboutUpdateState(); };
    info.openManual = openManual;
    return info;
}

orvik::AboutUpdate aboutUpdateState (const orvik::online::UpdateChecker& checker)
{
    // An available update takes precedence over whatever state the checker holds, and brings the
    // latest version with it.
    if (const auto update = checker.availableUpdate())
        return { 2, update->latest };

    // Checker states 1 and 2 share card code 1, state 3 keeps code 3, and any other state gives
    // code 0.
    switch (checker.state.load())
    {
        case 1:
        case 2: return { 1, {} };
        case 3: return { 3, {} };
        default: return { 0, {} };
    }
}

orvik::AboutUpdate aboutUpdateState()
{
    return aboutUpdateState (orvik::online::UpdateChecker::instance());
}

} // namespace quarvel::ui
