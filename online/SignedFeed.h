#pragma once

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

// The update feed: a JSON object signed with the maker's RSA key. The signature covers the
// object re-written in one canonical line without its "sig", so whitespace and escapes in the
// served text don't matter but the order of the properties does. Any thread; no shared state.
namespace orvik::online
{

// The parsed text when it is a JSON object whose signature verifies with the key, else void.
juce::var parseVerifiedJson (const juce::String& text, const juce::RSAKey& key);

// Rejects an empty or non-text "sig", a key with a modulus under 2048 bits or an exponent under
// 3, and a signature outside 0 < S < modulus, before the key is applied.
bool verifySignedJson (const juce::var& document, const juce::RSAKey& key);

// The text the signature covers; empty when the document is not an object.
juce::String signedPayload (const juce::var& document);

// SHA-256 of the text's UTF-8 bytes, the first byte being the least significant.
juce::BigInteger digestAsBigInteger (const juce::String& text);

// Dotted versions compared part by part as integers; -1, 0 or +1.
int compareVersions (const juce::String& a, const juce::String& b);

// SHA-256 of seed + ":" + n for n = 0, 1, ... cut to length bytes.
juce::MemoryBlock maskKeystream (const juce::String& seed, int length);

// The bytes written in hexText, each XORed with the keystream, read as characters.
juce::String unmaskStoredString (const juce::String& hexText, const juce::String& seed);

} // namespace orvik::online
