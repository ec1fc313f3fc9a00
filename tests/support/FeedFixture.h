#pragma once

#include "online/SignedFeed.h"
#include "tests/support/TestFeedKeys.h"

namespace orvik::online::test
{

inline juce::RSAKey publicFeedKey()
{
    return juce::RSAKey ("10001," + juce::String (feedKeyModulus));
}

inline juce::RSAKey privateFeedKey()
{
    return juce::RSAKey (juce::String (feedKeyPrivateExponent) + "," + feedKeyModulus);
}

// The "sig" a signer would publish for the document: D^d mod n in hexadecimal.
inline juce::String signatureOf (const juce::var& document, const juce::RSAKey& privateKey = privateFeedKey())
{
    auto value = digestAsBigInteger (signedPayload (document));
    privateKey.applyToValue (value);
    return value.toString (16);
}

// The JSON object text with a "sig" for it put in front of its first property.
inline juce::String signFeed (const juce::String& json, const juce::RSAKey& privateKey = privateFeedKey())
{
    const auto sig = signatureOf (juce::JSON::parse (json), privateKey);
    return "{\"sig\": \"" + sig + "\", " + json.trimStart().substring (1);
}

// A feed offering a version; notes and a Linux link as the maker's feed has them.
inline juce::String feedOffering (const juce::String& latest, bool critical = false,
                                  const juce::String& product = "CALDRIS")
{
    return signFeed ("{\"product\": \"" + product + "\", \"latest\": \"" + latest + "\", "
                     "\"released\": \"2026-03-01\", \"critical\": " + (critical ? "true" : "false") + ", "
                     "\"download\": {\"win\": \"https://example.com/caldris.exe\", "
                     "\"linux\": \"https://example.com/caldris.tar.gz\"}, "
                     "\"notes\": [\"Faster meters\", \"Fixed the A/B copy\"]}");
}

} // namespace orvik::online::test
