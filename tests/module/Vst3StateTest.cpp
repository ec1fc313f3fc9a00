#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The module's answer to a project state, read through the raw interface as a host reads it:
// the module loaded with dlopen, the component and its controller made by the factory, the state
// handed over in a stream of the host's own. JUCE's hosting drops that answer.
namespace
{

using namespace Steinberg;

// The host's side: a name and nothing else.
class TestHostApplication : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char16_t text[] = u"state test host";
        std::memcpy (name, text, sizeof (text));
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (queried, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
        {
            *obj = this;
            addRef();
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// A host's stream over a copy of the bytes. A sizeable stream is read whole; an unsized one, as
// some hosts hand over, gives at most `piece` bytes a read, so the module has to keep reading.
class HostStream : public IBStream, public ISizeableStream
{
public:
    HostStream (const std::vector<char>& bytesToRead, bool sizeable, int32 piece)
        : bytes (bytesToRead), isSizeable (sizeable), pieceBytes (piece) {}

    HostStream() : isSizeable (true) {}

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto n = (int32) std::min<int64> ({ (int64) numBytes, (int64) pieceBytes, (int64) bytes.size() - position });

        if (n > 0)
            std::memcpy (buffer, bytes.data() + position, (size_t) n);

        position += std::max (0, n);

        if (numBytesRead != nullptr)
            *numBytesRead = std::max (0, n);

        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        const auto* data = static_cast<const char*> (buffer);
        bytes.resize ((size_t) std::max<int64> ((int64) bytes.size(), position + numBytes));
        std::copy (data, data + numBytes, bytes.begin() + position);
        position += numBytes;

        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;

        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) bytes.size();

        if (base + pos < 0)
            return kResultFalse;

        position = base + pos;

        if (result != nullptr)
            *result = position;

        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        *pos = position;
        return kResultOk;
    }

    tresult PLUGIN_API getStreamSize (int64& size) override { size = (int64) bytes.size(); return kResultOk; }
    tresult PLUGIN_API setStreamSize (int64 size) override { bytes.resize ((size_t) size); return kResultOk; }
    tresult PLUGIN_API getFileName (Vst::String128) { return kNotImplemented; }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (queried, IBStream::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
        {
            *obj = static_cast<IBStream*> (this);
            addRef();
            return kResultOk;
        }

        if (isSizeable && FUnknownPrivate::iidEqual (queried, ISizeableStream::iid))
        {
            *obj = static_cast<ISizeableStream*> (this);
            addRef();
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    // The test owns every stream on its stack; the module only borrows them.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    std::vector<char> bytes;

private:
    int64 position = 0;
    bool isSizeable = true;
    int32 pieceBytes = 1 << 30;
};

// A host's stream of `total` bytes made as they are read, sizeable or not, that counts what the
// module took from it. A sizeable one may claim a size of its own.
class LongStream : public IBStream, public ISizeableStream
{
public:
    LongStream (int64 totalBytes, bool sizeable, int64 claimedBytes)
        : total (totalBytes), claimed (claimedBytes), isSizeable (sizeable) {}

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto n = (int32) std::max<int64> (0, std::min<int64> (numBytes, total - position));
        std::memset (buffer, 'x', (size_t) n);
        position += n;
        handedOut += n;

        if (numBytesRead != nullptr)
            *numBytesRead = n;

        return kResultOk;
    }

    tresult PLUGIN_API write (void*, int32, int32*) override { return kResultFalse; }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        position = (mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : total) + pos;

        if (result != nullptr)
            *result = position;

        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override { *pos = position; return kResultOk; }
    tresult PLUGIN_API getStreamSize (int64& size) override { size = claimed; return kResultOk; }
    tresult PLUGIN_API setStreamSize (int64) override { return kResultFalse; }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (queried, IBStream::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
        {
            *obj = static_cast<IBStream*> (this);
            return kResultOk;
        }

        if (isSizeable && FUnknownPrivate::iidEqual (queried, ISizeableStream::iid))
        {
            *obj = static_cast<ISizeableStream*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int64 handedOut = 0;

private:
    const int64 total, claimed;
    int64 position = 0;
    const bool isSizeable;
};

// The module as a host holds it: factory, component and controller, connected to each other.
class RawVst3Module
{
public:
    RawVst3Module()
    {
        const auto binary = juce::File (CALDRIS_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux")
                                .getChildFile (juce::File (CALDRIS_VST3_BUNDLE).getFileNameWithoutExtension() + ".so");
        handle = ::dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
            return;

        using EntryFunction = bool (*) (void*);
        using FactoryFunction = IPluginFactory* (PLUGIN_API*) ();
        auto entry = reinterpret_cast<EntryFunction> (::dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<FactoryFunction> (::dlsym (handle, "GetPluginFactory"));

        if (entry == nullptr || getFactory == nullptr || ! entry (handle))
            return;

        isEntered = true;
        factory = getFactory();

        if (factory == nullptr)
            return;

        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info;

            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0
                && factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component)) == kResultOk)
                break;
        }

        if (component == nullptr || component->initialize (&hostApplication) != kResultOk)
            return;

        TUID controllerId;

        if (component->getControllerClassId (controllerId) != kResultOk
            || factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) != kResultOk
            || controller->initialize (&hostApplication) != kResultOk)
            return;

        component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
        controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));

        if (componentPoint == nullptr || controllerPoint == nullptr)
            return;

        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        isReady = true;
    }

    ~RawVst3Module()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }

        for (auto* point : { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();

        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }

        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }

        if (factory != nullptr)
            factory->release();

        if (isEntered)
            if (auto exit = reinterpret_cast<bool (*)()> (::dlsym (handle, "ModuleExit")))
                exit();

        if (handle != nullptr)
            ::dlclose (handle);
    }

    // The component's answer, then the controller told as a host tells it after a state.
    tresult setState (const std::vector<char>& bytes, bool sizeable, int32 piece)
    {
        HostStream stream (bytes, sizeable, piece);
        const auto answer = component->setState (&stream);
        stream.seek (0, IBStream::kIBSeekSet, nullptr);
        controller->setComponentState (&stream);
        return answer;
    }

    // The component's answer to a stream it reads itself.
    tresult setState (IBStream& stream) { return component->setState (&stream); }

    std::vector<char> getState()
    {
        HostStream stream;
        return component->getState (&stream) == kResultOk ? stream.bytes : std::vector<char>();
    }

    // The value the host's controller shows for the parameter of that title, as text.
    juce::String valueOf (const juce::String& title)
    {
        const auto fromUtf16 = [] (const Vst::TChar* text)
        {
            return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
        };

        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};

            if (controller->getParameterInfo (i, info) == kResultOk && fromUtf16 (info.title) == title)
            {
                Vst::String128 text {};
                controller->getParamStringByValue (info.id, controller->getParamNormalized (info.id), text);
                return fromUtf16 (text);
            }
        }

        ADD_FAILURE() << "no parameter " << title;
        return {};
    }

    bool isReady = false;

private:
    TestHostApplication hostApplication;
    void* handle = nullptr;
    bool isEntered = false;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
};

// The module's own state with one attribute of its XML set: a project saved with that value.
std::vector<char> withValue (const std::vector<char>& saved, const char* parameterId, const juce::String& value)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.data(), (int) saved.size());

    if (xml == nullptr)
        return {};

    auto* element = xml->hasAttribute (parameterId) ? xml.get() : nullptr;

    for (auto* child : xml->getChildIterator())
        if (element == nullptr && child->getStringAttribute ("id") == parameterId)
            element = child;

    if (element == nullptr)
        return {};

    element->setAttribute (element == xml.get() ? juce::Identifier (parameterId) : juce::Identifier ("value"), value);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    std::vector<char> result (static_cast<const char*> (block.getData()), static_cast<const char*> (block.getData()) + block.getSize());

    // The client's trailer after our block goes along as it was saved.
    const auto ourBytes = 8 + (size_t) juce::ByteOrder::littleEndianInt (saved.data() + 4);

    if (ourBytes < saved.size())
        result.insert (result.end(), saved.begin() + (std::ptrdiff_t) ourBytes, saved.end());

    return result;
}

TEST (Vst3State, EachStateIsAnsweredForItselfThroughTheRawInterface)
{
    RawVst3Module module;
    ASSERT_TRUE (module.isReady) << "the module did not load as a host loads it";

    const auto defaults = module.getState();
    ASSERT_GT (defaults.size(), 8u);

    // Two projects, each with its own values.
    const auto first = withValue (withValue (defaults, "lmfGain", "6"), "hmfFreq", "5000");
    const auto second = withValue (withValue (defaults, "lmfGain", "-9"), "hmfFreq", "2500");
    ASSERT_FALSE (first.empty());
    ASSERT_FALSE (second.empty());

    // Damaged three ways: bytes that are not a state, a state cut short, and a trailer whose
    // size field points outside the state (the client refuses that one before the plug-in sees it).
    // Each damaged project holds values other than those loaded before it.
    const std::vector<char> garbage (64, '\x5a');
    auto cutShort = second;
    cutShort.resize (cutShort.size() * 2 / 3);
    auto badTrailer = first;
    const auto identifierLength = std::strlen ("JUCEPrivateData");
    ASSERT_GT (badTrailer.size(), identifierLength + 8);
    ASSERT_EQ (std::string (badTrailer.end() - (std::ptrdiff_t) identifierLength, badTrailer.end()), "JUCEPrivateData");
    std::fill_n (badTrailer.end() - (std::ptrdiff_t) identifierLength - 8, 8, '\x7f');

    struct Step { const char* what; const std::vector<char>& bytes; tresult answer; };
    const Step steps[] {
        { "damaged: not a state", garbage, kResultFalse },
        { "good: the first project", first, kResultTrue },
        { "damaged: cut short", cutShort, kResultFalse },
        { "good: the second project", second, kResultTrue },
        { "damaged: trailer size outside the state", badTrailer, kResultFalse },
        { "good: the first project, again", first, kResultTrue },
    };

    struct Delivery { const char* what; bool sizeable; int32 piece; };
    const Delivery deliveries[] {
        { "a sizeable stream read whole", true, 1 << 30 },
        { "a sizeable stream in 7-byte pieces", true, 7 },
        { "an unsized stream in 7-byte pieces", false, 7 },
    };

    for (const auto& delivery : deliveries)
    {
        SCOPED_TRACE (delivery.what);
        ASSERT_EQ (module.setState (defaults, true, 1 << 30), kResultTrue);
        juce::String shown = module.valueOf ("LMF Gain") + " / " + module.valueOf ("HMF Freq");
        EXPECT_EQ (shown, "0.0 dB / 3.00 kHz");

        for (const auto& step : steps)
        {
            SCOPED_TRACE (step.what);
            EXPECT_EQ (module.setState (step.bytes, delivery.sizeable, delivery.piece), step.answer);

            // A good state loads whatever came before it; a refused one keeps every value.
            if (step.answer == kResultTrue)
                shown = &step.bytes == &first ? "+6.0 dB / 5.00 kHz" : "-9.0 dB / 2.50 kHz";

            EXPECT_EQ (module.valueOf ("LMF Gain") + " / " + module.valueOf ("HMF Freq"), shown);
        }
    }
}

// A state is at most our text's cap in its container, with the client's small trailer: a stream
// longer than that is refused once its reading passes it, whatever size the stream claims, and
// a state near the cap still loads from a stream that can't tell its size.
TEST (Vst3State, AStateStreamIsReadNoFurtherThanTheLargestState)
{
    RawVst3Module module;
    ASSERT_TRUE (module.isReady) << "the module did not load as a host loads it";

    constexpr int64 mib = 1024 * 1024;
    constexpr int64 mostRead = mib + 64 * 1024;

    struct Case { const char* what; bool sizeable; int64 claimed; };
    const Case cases[] {
        { "an unsized stream", false, 0 },
        { "a sizeable stream, its size told", true, 64 * mib },
        { "a sizeable stream claiming less than it holds", true, 2 * mib },
        { "a sizeable stream claiming more than it holds", true, 99 * mib },
    };

    // The refusal is the user's to read in the log, beside the module's other lines.
    const auto log = juce::File (std::getenv ("XDG_CONFIG_HOME")).getChildFile ("Orvik DSP/CALDRIS EQ/logs/caldris.log");

    for (const auto& c : cases)
    {
        const auto logged = log.loadFileAsString().length();
        LongStream stream (64 * mib, c.sizeable, c.claimed);
        EXPECT_EQ (module.setState (stream), kResultFalse) << c.what;
        EXPECT_LE (stream.handedOut, mostRead) << c.what;
        EXPECT_TRUE (log.loadFileAsString().substring (logged).contains ("A host state of more than")) << c.what;
    }

    // Our text near its cap, with the client's trailer as it was saved.
    const auto saved = module.getState();
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.data(), (int) saved.size());
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("notes", juce::String::repeatedString ("n", (int) (mib - 8 * 1024)));
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    std::vector<char> large (static_cast<const char*> (block.getData()), static_cast<const char*> (block.getData()) + block.getSize());
    const auto ourBytes = 8 + (size_t) juce::ByteOrder::littleEndianInt (saved.data() + 4);
    large.insert (large.end(), saved.begin() + (std::ptrdiff_t) ourBytes, saved.end());

    EXPECT_EQ (module.setState (large, false, 4096), kResultTrue) << "an unsized stream";
    EXPECT_EQ (module.setState (large, true, 1 << 30), kResultTrue) << "a sizeable stream";
}

} // namespace
