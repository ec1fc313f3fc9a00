#pragma once

#include <functional>

class CaldrisEditor;

namespace quarvel::ui
{
// A function that runs fn with the editor, and does nothing once the editor is gone: every menu
// entry and deferred action that touches the editor goes through it.
std::function<void()> act (CaldrisEditor& editor, std::function<void (CaldrisEditor&)> fn);
} // namespace quarvel::ui
