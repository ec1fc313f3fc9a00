/*
 * Moves a whole host state through CLAP's stream callbacks, which may transfer fewer bytes than
 * asked. Writing repeats the call until the block's every byte is taken. Reading gathers chunks
 * until the stream reports its end, and refuses and logs a stream that grows past maxStateBytes.
 */
#include "plugin/clap/StateStreams.h"

#include "online/Diagnostics.h"
#include "state/InputShape.h"

namespace quarvel::clap
{

namespace
{
    // The host state's cap and its container ("VC2!", length, text, zero): a stream past it is
    // refused by the reader anyway, and one that never ends stops here.
    constexpr size_t maxStateBytes = (size_t) orvik::limits::hostState.maxBytes + 9;
}

bool writeWholeStream (const clap_ostream_t* stream, const juce::MemoryBlock& data)
{
    if (stream == nullptr || stream->write == nullptr)
        return false;

    const auto* bytes = static_cast<const char*> (data.getData());
    size_t written = 0;

    while (written < data.getSize())
    {
        const auto n = stream->write (stream, bytes + written, data.getSize() - written);

        // Taking zero bytes fails just as an error does, so a stream that stops accepting can't
        // loop forever.
        if (n <= 0)
            return false;

        written += (size_t) n;
    }

    return true;
}

bool readWholeStream (const clap_istream_t* stream, juce::MemoryBlock& data)
{
    if (stream == nullptr || stream->read == nullptr)
        return false;

    juce::MemoryOutputStream collected;
    char chunk[4096];

    for (;;)
    {
        const auto n = stream->read (stream, chunk, sizeof (chunk));

        if (n < 0)
            return false;

        if (n == 0)
            break;

        // The count is clamped to the chunk size, so a read that claims more than it was given
        // never copies past chunk.
        collected.write (chunk, (size_t) juce::jmin ((int64_t) sizeof (chunk), n));

        // This is checked after each chunk, so at most one chunk beyond the cap is held before the
        // stream is refused.
        if (collected.getDataSize() > maxStateBytes)
        {
            orvik::diag::writeLog ("A host state of more than " + juce::String ((juce::int64) maxStateBytes)
                                   + " bytes was refused");
            return false;
        }
    }

    // data is replaced only here; on any failure it keeps what it held before.
    data = collected.getMemoryBlock();
    return true;
}

} // namespace quarvel::clap
