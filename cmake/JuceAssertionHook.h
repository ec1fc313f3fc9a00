#pragma once

// Included ahead of every C++ source of a build made with CALDRIS_ASSERTIONS_FAIL_TESTS: a JUCE
// assertion calls the test programs' hook, which fails the test that hit it. The hook is weak, so
// a program built without it (a module) lets assertions pass silently.
#ifdef __cplusplus
#define CALDRIS_ASSERTIONS_FAIL_TESTS 1

extern "C" void caldrisJuceAssertion (const char* file, int line) noexcept __attribute__ ((weak));

#define JUCE_LOG_CURRENT_ASSERTION \
    { if (caldrisJuceAssertion != nullptr) caldrisJuceAssertion (__FILE__, __LINE__); }
#endif
