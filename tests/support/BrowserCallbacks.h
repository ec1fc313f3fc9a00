#pragma once

#include "browser/BrowserAdapter.h"
#include "engine/CaldrisProcessor.h"

namespace caldris::test
{

// The browser's data callbacks for a processor, with the editor's own members (load, edit, save,
// close, keep open) doing nothing: for a browser shown without an editor.
inline orvik::PresetBrowserCallbacks inertBrowserCallbacks (CaldrisProcessor& processor)
{
    auto callbacks = quarvel::ui::presetCallbacks (processor);
    callbacks.load = [] (const orvik::PresetBrowserItem&) {};
    callbacks.editMeta = [] (const orvik::PresetBrowserItem&) {};
    callbacks.saveAs = [] {};
    callbacks.close = [] {};
    callbacks.keepOpen = [] { return false; };
    callbacks.setKeepOpen = [] (bool) {};
    return callbacks;
}

} // namespace caldris::test
