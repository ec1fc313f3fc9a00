/*
 * Tests the signed update feed. A feed is accepted only when its sig verifies as an RSA signature
 * over the other properties, serialised by signedPayload and hashed by digestAsBigInteger. The key
 * must also have at least 2048 bits. isAcceptedByChecker runs a whole UpdateChecker check over a
 * canned transport, so each table case covers parsing and both key and signature checks together.
 * The other tests fix the exact payload bytes, the digest byte order, the mask keystream and its
 * inverse, the built-in key and address, and compareVersions.
 */
#include "tests/support/FeedFixture.h"
#include "online/UpdateChecker.h"

#include <gtest/gtest.h>

namespace orvik::online
{
namespace
{

juce::String hexOf (const juce::BigInteger& value)
{
    // Lower-case hex with no leading zeros, as the expected digest below shows.
    return value.toString (16);
}

// The feed as served: sig first, then the properties the signer signed.
const juce::String& goldenFeed()
{
    // Built once and shared by every test in this file.
    static const auto feed = test::feedOffering ("1.2.0");
    return feed;
}

juce::String sigOf (const juce::String& feed)
{
    return juce::JSON::parse (feed)["sig"].toString();
}

juce::String withSig (const juce::String& feed, const juce::String& sigJson)
{
    // Replaces the whole quoted sig, quotes included, so that sigJson can be a string in another
    // spelling or a bare number.
    return feed.replace ("\"" + sigOf (feed) + "\"", sigJson);
}

// Runs the whole check on a served text and reports whether it was taken as a valid feed.
bool isAcceptedByChecker (const juce::String& text, const juce::RSAKey& key)
{
    UpdateChecker checker;
    checker.key = key;
    // The transport ignores the URL and returns the given text, so no network is used.
    checker.transport = [text] (const juce::URL&, const juce::String&, int) { return text; };
    checker.runCheck (true);
    return checker.state.load() == 2;
}

TEST (SignedFeed, FeedTable)
{
    const auto& feed = goldenFeed();
    const auto sig = sigOf (feed);
    const auto key = test::publicFeedKey();

    juce::BigInteger modulus;
    modulus.parseString (test::feedKeyModulus, 16);
    juce::BigInteger sigValue;
    sigValue.parseString (sig, 16);

    juce::String grouped;
    // Splits the hex into 16-digit groups separated in turn by a space and a backslash-n, which
    // JSON reads as a newline. The case shows that spacing inside the sig is ignored.
    for (int i = 0; i < sig.length(); i += 16)
        grouped << sig.substring (i, i + 16) << (i % 32 == 0 ? " " : "\\n");

    const auto shortPrivate = juce::RSAKey (juce::String (test::shortKeyPrivateExponent) + "," + test::shortKeyModulus);
    const auto shortPublic = juce::RSAKey ("10001," + juce::String (test::shortKeyModulus));
    // Without its old "sig", which signFeed would otherwise leave behind its new one.
    auto unsignedFeed = juce::JSON::parse (feed);
    unsignedFeed.getDynamicObject()->removeProperty ("sig");
    // With exponent 1 the public operation changes nothing, so the bare digest passes as its own
    // signature unless the key is refused.
    const auto exponentOne = juce::RSAKey ("1," + juce::String (test::feedKeyModulus));

    struct Case
    {
        const char* name;
        juce::String text;
        juce::RSAKey key;
        bool isAccepted;
    };

    // A re-indented feed and a sig in capitals, with 0x or in groups, all still verify. Property
    // order, spacing in the note and the product's letters are covered by the signature, so
    // changing any of them is refused. S plus n equals S modulo n, so only a range check on the
    // sig can refuse it.
    const Case cases[] = {
        { "golden", feed, key, true },
        { "re-indented", juce::JSON::toString (juce::JSON::parse (feed), false), key, true },
        { "sig in capitals", withSig (feed, "\"" + sig.toUpperCase() + "\""), key, true },
        { "sig with 0x", withSig (feed, "\"0x" + sig + "\""), key, true },
        { "sig in groups", withSig (feed, "\"" + grouped + "\""), key, true },
        { "swapped properties", feed.replace ("\"latest\": \"1.2.0\", \"released\": \"2026-03-01\"",
                                              "\"released\": \"2026-03-01\", \"latest\": \"1.2.0\""), key, false },
        { "changed note", feed.replace ("Faster meters", "Faster  meters"), key, false },
        { "product in small letters", test::feedOffering ("1.2.0", false, "caldris"), key, false },
        { "S times n", withSig (feed, "\"" + hexOf (sigValue * modulus) + "\""), key, false },
        { "S plus n", withSig (feed, "\"" + hexOf (sigValue + modulus) + "\""), key, false },
        { "negative", withSig (feed, "\"-" + sig + "\""), key, false },
        { "zero", withSig (feed, "\"0\""), key, false },
        { "empty sig", withSig (feed, "\"\""), key, false },
        { "number sig", withSig (feed, "12345"), key, false },
        { "no sig", juce::JSON::toString (juce::JSON::parse (feed)).replace ("\"sig\": ", "\"unsigned\": "), key, false },
        { "array", "[" + feed + "]", key, false },
        { "not JSON", feed.dropLastCharacters (1), key, false },
        { "short key", test::signFeed (juce::JSON::toString (unsignedFeed), shortPrivate), shortPublic, false },
        { "exponent 1", withSig (feed, "\"" + hexOf (digestAsBigInteger (signedPayload (unsignedFeed))) + "\""),
          exponentOne, false },
        { "invalid key", feed, juce::RSAKey(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isAcceptedByChecker (c.text, c.key), c.isAccepted) << c.name;
}

// A feed whose signature is right under its key is still refused while the key is under 2048
// bits: a 2047-bit key is as weak as the floor allows to slip through.
TEST (SignedFeed, KeyFloorIs2048Bits)
{
    struct Case { const char* name; const char* modulus; const char* privateExponent; int bits; bool isAccepted; };
    // A 2047-bit modulus is the largest that must still be refused.
    const Case cases[] {
        { "1024-bit key", test::shortKeyModulus, test::shortKeyPrivateExponent, 1024, false },
        { "2047-bit key", test::narrowKeyModulus, test::narrowKeyPrivateExponent, 2047, false },
        { "2048-bit key", test::feedKeyModulus, test::feedKeyPrivateExponent, 2048, true },
    };

    auto document = juce::JSON::parse (goldenFeed());
    document.getDynamicObject()->removeProperty ("sig");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto privateKey = juce::RSAKey (juce::String (c.privateExponent) + "," + c.modulus);
        const auto publicKey = juce::RSAKey ("10001," + juce::String (c.modulus));
        juce::BigInteger modulus;
        modulus.parseString (c.modulus, 16);
        // Confirms each test modulus has the stated size, e.g. highest bit 2047 for 2048 bits.
        ASSERT_EQ (modulus.getHighestBit() + 1, c.bits);

        const auto feed = test::signFeed (juce::JSON::toString (document), privateKey);

        // The signature itself verifies: only the key's size can refuse it.
        juce::BigInteger recovered;
        recovered.parseString (sigOf (feed), 16);
        publicKey.applyToValue (recovered);
        ASSERT_EQ (recovered, digestAsBigInteger (signedPayload (juce::JSON::parse (feed))));

        // The bare verifier and the whole checker must both apply the same floor.
        EXPECT_EQ (verifySignedJson (juce::JSON::parse (feed), publicKey), c.isAccepted);
        EXPECT_EQ (isAcceptedByChecker (feed, publicKey), c.isAccepted);
    }
}

TEST (SignedFeed, GoldenPayloadBytes)
{
    const auto served = juce::String::fromUTF8 (
        "{ \"sig\": \"ab\", \"product\": \"CALDRIS\", \"n\": 42, \"neg\": -7, \"flag\": true, \"none\": null,\n"
        "  \"nested\": {\"empty\": [], \"deeper\": {\"tab\": \"a\\tb\", \"list\": [1, \"x\"]}, \"obj\": {}},\n"
        "  \"text\": \"\xc3\xa9 \\u0007 \xf0\x9f\x98\x80 / \\\" \\\\ \\u007f \\n\\r\\b\\f \\u001f\" }");

    const char* expected =
        "{\"product\": \"CALDRIS\", \"n\": 42, \"neg\": -7, \"flag\": true, \"none\": null, "
        "\"nested\": {\"empty\": [], \"deeper\": {\"tab\": \"a\\tb\", \"list\": [1, \"x\"]}, \"obj\": {}}, "
        "\"text\": \"\xc3\xa9 \\u0007 \xf0\x9f\x98\x80 / \\\" \\\\ \x7f \\n\\r\\b\\f \\u001f\"}";

    const auto payload = signedPayload (juce::JSON::parse (served));
    EXPECT_EQ (std::string (payload.toRawUTF8()), std::string (expected));

    // A name given twice keeps its first place and its last value.
    EXPECT_EQ (signedPayload (juce::JSON::parse ("{\"a\": 1, \"b\": 2, \"a\": 3}")), "{\"a\": 3, \"b\": 2}");
    // A document that is not an object gives an empty payload; an object holding only sig gives
    // {}.
    EXPECT_EQ (signedPayload (juce::JSON::parse ("[1]")), "");
    EXPECT_EQ (signedPayload (juce::JSON::parse ("{\"sig\": \"x\"}")), "{}");
}

TEST (SignedFeed, DigestIsLittleEndian)
{
    // SHA-256 of "abc"; its first byte 0xba is the least significant.
    const auto digest = digestAsBigInteger ("abc");
    // BigInteger prints the most significant digit first, so the hex reads as the digest's bytes
    // in reverse order.
    EXPECT_EQ (hexOf (digest), "ad1500f261ff10b49c7a1796a36103b02322ae5dde404141eacf018fbf1678ba");
}

TEST (SignedFeed, MaskKeystream)
{
    // SHA-256 of "abc:0" and "abc:1" as Python's hashlib gives them.
    const juce::String first = "5f36efce86f68877cee18fda5637abb2a1bb409f4326cc741fdf13200aa26980";
    const juce::String second = "bfcf0b9cbe9d8208b2cddd9a01c31a9a60698a106a0e4fc1664233a15f16acec";

    // 40 bytes take all 32 bytes of the first block and the first 8 bytes, 16 hex digits, of the
    // second.
    EXPECT_EQ (juce::String::toHexString (maskKeystream ("abc", 40).getData(), 40, 0), first + second.substring (0, 16));
    EXPECT_EQ (juce::String::toHexString (maskKeystream ("abc", 32).getData(), 32, 0), first);
    // A length of zero gives an empty block.
    EXPECT_EQ (maskKeystream ("abc", 0).getSize(), 0u);

    // Masked the other way round, a text comes back.
    const juce::String plain = "10001,c0ffee";
    const auto mask = maskKeystream ("seed", plain.length());
    juce::MemoryBlock masked (plain.toRawUTF8(), (size_t) plain.length());

    // XOR with the same keystream masks the text; unmaskStoredString takes the masked bytes as hex
    // together with the seed.
    for (size_t i = 0; i < masked.getSize(); ++i)
        masked[i] = (char) (masked[i] ^ mask[i]);

    EXPECT_EQ (unmaskStoredString (juce::String::toHexString (masked.getData(), (int) masked.getSize()), "seed"), plain);
}

TEST (SignedFeed, BuiltInKeyIsAStrongKey)
{
    const auto text = builtInFeedKey().toString();
    juce::BigInteger exponent, modulus;
    // The key text is exponent,modulus in hex, the same form used to build the RSAKey strings
    // above.
    exponent.parseString (text.upToFirstOccurrenceOf (",", false, false), 16);
    modulus.parseString (text.fromFirstOccurrenceOf (",", false, false), 16);

    // The exponent must be 65537, written 10001 in the key text.
    EXPECT_EQ (exponent, juce::BigInteger (65537));
    EXPECT_EQ (modulus.getHighestBit() + 1, 2048);
    EXPECT_TRUE (juce::URL (builtInFeedAddress()).getScheme() == "https");
    EXPECT_TRUE (builtInFeedAddress().endsWith ("/updates/caldris.json"));
}

TEST (SignedFeed, CompareVersions)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };

    // Versions compare as numbers part by part, so 1.10 is above 1.9, and missing or empty parts
    // count as 0. Surrounding spaces and trailing letters are ignored, and an empty string is
    // below 1.1.1.
    const Case cases[] = {
        { "1.10", "1.9", 1 },
        { "1.2", "1.2.0", 0 },
        { "2", "1.9.9", 1 },
        { " 1.2 ", "1.2", 0 },
        { "1.2b", "1.2", 0 },
        { "", "1.1.1", -1 },
        { "1.1.1", "1.1.1", 0 },
        { "1.1.0", "1.1.1", -1 },
        { "1..2", "1.0.2", 0 },
        { "1.2.0", "1.1.1", 1 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (compareVersions (c.a, c.b), c.expected) << "'" << c.a << "' against '" << c.b << "'";
        // Swapping the arguments must negate the result.
        EXPECT_EQ (compareVersions (c.b, c.a), -c.expected) << "'" << c.b << "' against '" << c.a << "'";
    }
}

} // namespace
} // namespace orvik::online
