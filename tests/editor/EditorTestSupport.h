#pragma once

#include "editor/CaldrisEditor.h"
#include "engine/CaldrisProcessor.h"
#include "tests/support/GuiTestSupport.h"
#include "state/Settings.h"
#include "tests/support/ParameterAccess.h"

#include <gtest/gtest.h>

#include <memory>

namespace caldris::test
{

// A processor with an editor open on it, without the first-run quick start.
struct OpenEditorTest : ::testing::Test
{
    OpenEditorTest()
    {
        installXErrorHandler();
        orvik::settings::setBool ("quickStartSeen", true);
        orvik::settings::setBool ("quickStartAtStartup", false);
        processor.getPlatform().setUiScale (1.0f);
        editor = std::make_unique<CaldrisEditor> (processor);
    }

    ~OpenEditorTest() override
    {
        editor.reset();
        // Deferred actions of a closed editor run and must find nothing.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    juce::RangedAudioParameter& parameter (const char* id)
    {
        return *processor.getParameters().getParameter (id);
    }

    void set (const char* id, float realValue) { setParameter (processor, id, realValue); }
    float real (const char* id) { return parameterValue (processor, id); }

    CaldrisProcessor processor;
    std::unique_ptr<CaldrisEditor> editor;
};

} // namespace caldris::test
