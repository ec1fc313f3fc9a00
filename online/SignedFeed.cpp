/*
 * Reads and checks the signed update feed. parseVerifiedJson refuses text that is not strict UTF-8
 * or breaks the feed's shape limits, parses it, and passes the object to verifySignedJson.
 * verifySignedJson checks the key and the signature's range, applies the key, and compares the
 * result with the SHA-256 of signedPayload. signedPayload rebuilds the canonical line through
 * writeObject, writeValue and writeString. The same file also compares dotted versions and unmasks
 * stored strings with a SHA-256 keystream.
 */
#include "online/SignedFeed.h"

#include "online/Diagnostics.h"
#include "state/InputShape.h"
#include "state/StrictUtf8.h"

#include <cstring>

namespace orvik::online
{

namespace
{
    constexpr int minimumModulusBits = 2048;

    void writeString (juce::MemoryOutputStream& out, const juce::String& text)
    {
        out << '"';

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            switch (c)
            {
                case '"':  out << "\\\""; break;
                case '\\': out << "\\\\"; break;
                case '\b': out << "\\b"; break;
                case '\f': out << "\\f"; break;
                case '\n': out << "\\n"; break;
                case '\r': out << "\\r"; break;
                case '\t': out << "\\t"; break;

                default:
                    if (c < 0x20)
                        out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                    else
                        out << juce::String::charToString (c);
                    break;
            }
        }

        out << '"';
    }

    // JUCE 7's JSON writer escapes U+0007 as \a and DEL as \u007f, which the signer's form does
    // not: the canonical line is written here.
    void writeValue (juce::MemoryOutputStream& out, const juce::var& value);

    // Properties are written in the order the object holds them, with ", " and ": " as separators.
    // Only the top level drops "sig": nested objects are written with false, so a nested "sig"
    // stays in the payload.
    void writeObject (juce::MemoryOutputStream& out, juce::DynamicObject& object, bool omitsSignature)
    {
        out << '{';
        auto isFirst = true;

        for (const auto& property : object.getProperties())
        {
            if (omitsSignature && property.name.toString() == "sig")
                continue;

            if (! isFirst)
                out << ", ";

            isFirst = false;
            writeString (out, property.name.toString());
            out << ": ";
            writeValue (out, property.value);
        }

        out << '}';
    }

    void writeValue (juce::MemoryOutputStream& out, const juce::var& value)
    {
        // Objects and arrays are tested first; void and any other kind are written as null.
        if (auto* object = value.getDynamicObject())
        {
            writeObject (out, *object, false);
        }
        else if (auto* array = value.getArray())
        {
            out << '[';

            for (int i = 0; i < array->size(); ++i)
            {
                if (i > 0)
                    out << ", ";

                writeValue (out, array->getReference (i));
            }

            out << ']';
        }
        else if (value.isString())
        {
            writeString (out, value.toString());
        }
        else if (value.isBool())
        {
            out << (static_cast<bool> (value) ? "true" : "false");
        }
        else if (value.isInt() || value.isInt64())
        {
            // Both integer kinds are written as plain decimals, so 5 gives "5" and never "5.0".
            out << juce::String (static_cast<juce::int64> (value));
        }
        else if (value.isDouble())
        {
            // On one line, with at most 15 decimal places.
            out << juce::JSON::toString (value, true, 15);
        }
        else
        {
            out << "null";
        }
    }

    // Empty parts are kept, so "1..2" gives "1", "", "2". Empty or all-whitespace text gives no
    // parts.
    juce::StringArray versionParts (const juce::String& version)
    {
        juce::StringArray parts;
        const auto text = version.trim();

        if (text.isEmpty())
            return parts;

        for (int start = 0;;)
        {
            const auto dot = text.indexOfChar (start, '.');
            parts.add (text.substring (start, dot < 0 ? text.length() : dot));

            if (dot < 0)
                return parts;

            start = dot + 1;
        }
    }

    struct KeyParts
    {
        juce::BigInteger exponent, modulus;
    };

    // The key's text is "exponent,modulus" in hexadecimal; each half is parsed on its own.
    KeyParts partsOf (const juce::RSAKey& key)
    {
        const auto text = key.toString();
        KeyParts parts;
        parts.exponent.parseString (text.upToFirstOccurrenceOf (",", false, false), 16);
        parts.modulus.parseString (text.fromFirstOccurrenceOf (",", false, false), 16);
        return parts;
    }
}

juce::String signedPayload (const juce::var& document)
{
    auto* object = document.getDynamicObject();

    if (object == nullptr)
        return {};

    juce::MemoryOutputStream out;
    writeObject (out, *object, true);
    return out.toUTF8();
}

juce::BigInteger digestAsBigInteger (const juce::String& text)
{
    // Hashes the UTF-8 bytes, so the result depends on the payload's exact characters.
    const juce::SHA256 hash (text.toRawUTF8(), text.getNumBytesAsUTF8());
    juce::BigInteger value;
    value.loadFromMemoryBlock (hash.getRawData());
    return value;
}

bool verifySignedJson (const juce::var& document, const juce::RSAKey& key)
{
    if (document.getDynamicObject() == nullptr || ! key.isValid())
        return false;

    const auto& sig = document["sig"];

    if (! sig.isString() || sig.toString().isEmpty())
        return false;

    // A short key or a small exponent can be forged; JUCE's digit loop would also accept S + k·n
    // like S, and asserts on a negative value.
    const auto parts = partsOf (key);

    // The bit count is the highest bit plus one. A 2047-bit modulus has highest bit 2046 and is
    // refused.
    if (parts.modulus.getHighestBit() + 1 < minimumModulusBits || parts.exponent < juce::BigInteger (3))
        return false;

    juce::BigInteger value;
    value.parseString (sig.toString(), 16);

    // Only 0 < S < modulus passes, so each digest has one accepted signature value.
    if (value.isNegative() || value.isZero() || value >= parts.modulus)
        return false;

    if (! key.applyToValue (value))
        return false;

    // The digest comes from the parsed document rather than the served text, so reformatting the
    // feed doesn't break the signature.
    return value == digestAsBigInteger (signedPayload (document));
}

juce::var parseVerifiedJson (const juce::String& text, const juce::RSAKey& key)
{
    // A String keeps malformed UTF-8 as it was given, which the framework's copies don't expect.
    // Its bytes are counted as stored: the framework counts the characters they decode to.
    if (const auto* bytes = text.toRawUTF8(); ! orvik::isStrictUtf8 (bytes, std::strlen (bytes)))
    {
        orvik::diag::writeLog ("The update feed was refused: it is not UTF-8 text");
        return {};
    }

    // The framework's JSON parser recurses once per nesting level; the text is checked first.
    if (const auto why = orvik::checkJsonShape (text, orvik::limits::updateFeed); why.isNotEmpty())
    {
        orvik::diag::writeLog ("The update feed was refused: " + why);
        return {};
    }

    juce::var document;

    // A top-level array or scalar parses but is refused here. Parse and signature failures return
    // void without a log line.
    if (juce::JSON::parse (text, document).failed() || document.getDynamicObject() == nullptr)
        return {};

    return verifySignedJson (document, key) ? document : juce::var();
}

// A missing part reads as an empty string and so as 0: "1.2" equals "1.2.0". "1.10" against "1.9"
// compares 10 with 9 and gives 1.
int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto partsA = versionParts (a);
    const auto partsB = versionParts (b);

    for (int i = 0; i < juce::jmax (partsA.size(), partsB.size()); ++i)
    {
        const auto x = partsA[i].getIntValue();
        const auto y = partsB[i].getIntValue();

        if (x != y)
            return x < y ? -1 : 1;
    }

    return 0;
}

// Each n adds one 32-byte digest. A length of 40 takes n = 0 and 1, giving 64 bytes cut to 40. A
// length of zero or less gives an empty block.
juce::MemoryBlock maskKeystream (const juce::String& seed, int length)
{
    juce::MemoryBlock stream;

    for (int n = 0; (int) stream.getSize() < length; ++n)
    {
        const auto text = seed + ":" + juce::String (n);
        stream.append (juce::SHA256 (text.toRawUTF8(), text.getNumBytesAsUTF8()).getRawData().getData(), 32);
    }

    stream.setSize ((size_t) juce::jmax (0, length));
    return stream;
}

// Each unmasked byte becomes one character with a code from 0 to 255; the bytes are not decoded as
// UTF-8.
juce::String unmaskStoredString (const juce::String& hexText, const juce::String& seed)
{
    juce::MemoryBlock bytes;
    bytes.loadFromHexString (hexText);
    const auto mask = maskKeystream (seed, (int) bytes.getSize());
    juce::String text;

    for (size_t i = 0; i < bytes.getSize(); ++i)
        text += juce::String::charToString ((juce::juce_wchar) (juce::uint8) (bytes[i] ^ mask[i]));

    return text;
}

} // namespace orvik::online
