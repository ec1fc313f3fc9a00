#pragma once

#include "state/InputShape.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

// The hostile and damaged shapes of outside files and streams, built for any root element: one
// table (`shapes`) that the in-process tests, the module tests and the benchmark all read, so
// that every reader meets the same ones and each shape says how it must be answered.
namespace caldris::test::hostile
{

// A document whose root <tag attributes> holds elements nested `levels` deep, the root included.
inline std::string nested (const std::string& tag, const std::string& attributes, int levels)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + tag + " " + attributes + ">";
    text.reserve (text.size() + (size_t) levels * 8);

    for (int i = 1; i < levels; ++i)
        text += "<x>";

    for (int i = 1; i < levels; ++i)
        text += "</x>";

    return text + "</" + tag + ">";
}

// One attribute made of line-feed references, about `bytes` long.
inline std::string referenceHeavy (const std::string& tag, const std::string& attributes, int bytes)
{
    std::string text = "<" + tag + " " + attributes + " notes=\"";

    for (int i = 0; i < bytes / 5; ++i)
        text += "&#10;";

    return text + "\"/>";
}

// A well-formed document padded past `bytes`.
inline std::string oversize (const std::string& tag, const std::string& attributes, juce::int64 bytes)
{
    std::string text = "<" + tag + " " + attributes + ">";
    text.append ((size_t) bytes, ' ');
    return text + "</" + tag + ">";
}

// The root with `count` more attributes of its own, around `body`.
inline std::string withAttributes (const std::string& tag, const std::string& attributes, int count, const std::string& body)
{
    std::string text = "<" + tag + " " + attributes;

    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + "=\"1\"";

    return text + ">" + body + "</" + tag + ">";
}

// `count` attributes, at most 256 on one element: the root's first, then its children's.
inline std::string withNames (const std::string& tag, const std::string& attributes, int count)
{
    std::string text = "<" + tag + " " + attributes;
    int i = 0;

    for (; i < std::min (count, 256); ++i)
        text += " a" + std::to_string (i) + "=\"1\"";

    text += ">";

    while (i < count)
    {
        text += "<x";

        for (int j = 0; j < 256 && i < count; ++j, ++i)
            text += " a" + std::to_string (i) + "=\"1\"";

        text += "/>";
    }

    return text + "</" + tag + ">";
}

inline std::string nestedJson (int levels)
{
    return std::string ((size_t) levels, '[') + std::string ((size_t) levels, ']');
}

// An array whose first member is the string `escaped` (its JSON text, escapes and all), then
// arrays nested `levels` deep in all: a check that lost its place in the string would miss them.
inline std::string nestedJsonAfterString (const std::string& escaped, int levels)
{
    return "[\"" + escaped + "\", " + nestedJson (levels - 1) + "]";
}

inline std::string jsonWithMembers (int count)
{
    std::string text = "{";

    for (int i = 0; i < count - 1; ++i)
        text += "\"m" + std::to_string (i) + "\": 1, ";

    return text + "\"sig\": \"1\"}";
}

// Bytes that look like UTF-8 but are not (RFC 3629): the framework's String keeps them as they
// are, and some of its copies size their buffer by the text they decode to.
inline std::string inAttribute (const std::string& tag, const std::string& attributes, const char* bytes)
{
    // White space first: a reader that trims its text copies it.
    return "\n  <" + tag + " " + attributes + " notes=\"a" + bytes + "b\"/>";
}

inline std::string inJsonString (const char* bytes)
{
    return std::string ("  {\"notes\": \"a") + bytes + "b\", \"sig\": \"1\"}";
}

enum class Special { fifo, device, symlinkLoop };

using XmlShape = std::function<std::string (const std::string& tag, const std::string& attributes, const orvik::InputLimits&)>;

// One hostile or damaged shape, as every reader meets it.
struct Shape
{
    const char* name;
    XmlShape xml;                       // the document, for any root; empty for a special file
    std::function<std::string()> json;  // the same shape for the update feed, where it has one
    std::optional<Special> special;
    bool isRead;                        // read cleanly; otherwise refused, the old state kept and the refusal logged
    bool isOverCap = false;             // a settings file over the cap may hold the user's lists: kept unread

    // Where a reader that keeps text (the settings file) answers otherwise: it counts each text
    // node as an element, while a host state drops text and a preset keeps its root alone.
    std::optional<bool> isReadKeepingText = {};

    bool isReadBy (bool keepsText) const { return keepsText ? isReadKeepingText.value_or (isRead) : isRead; }
};

// Distinct short tags ("a,b,...,aa,ab,...") filling about `bytes`.
inline std::string distinctTags (juce::int64 bytes)
{
    std::string text;

    for (int i = 0; (juce::int64) text.size() < bytes; ++i)
    {
        std::string tag;

        for (int n = i; tag.empty() || n > 0; n /= 26)
            tag += (char) ('a' + n % 26);

        text += (text.empty() ? "" : ",") + tag;
    }

    return text;
}

// Every shape the in-process tests, the module tests and the benchmark feed the readers.
inline const Shape shapes[] {
    { "nesting at the bound",
      [] (auto& t, auto& a, auto&) { return nested (t, a, orvik::maxNestingDepth); },
      [] { return nestedJson (orvik::maxNestingDepth); }, {}, true },
    { "nesting past the bound",
      [] (auto& t, auto& a, auto&) { return nested (t, a, orvik::maxNestingDepth + 1); },
      [] { return nestedJson (orvik::maxNestingDepth + 1); }, {}, false },
    { "nesting 40000 deep, 120 KB",
      [] (auto& t, auto& a, auto&) { return nested (t, a, 40000); },
      [] { return nestedJson (100000); }, {}, false },
    // Escaped quotes and backslashes before the nesting, 200 KB and 100 000 deep: the framework's
    // parser would overflow the stack on it before the signature is checked.
    { "an escaped quote before nesting 100000 deep", {},
      [] { return nestedJsonAfterString ("\\\"", 100000); }, {}, false },
    { "an escaped backslash before nesting 100000 deep", {},
      [] { return nestedJsonAfterString ("\\\\", 100000); }, {}, false },
    { "an escaped backslash and quote before nesting 100000 deep", {},
      [] { return nestedJsonAfterString ("a\\\\\\\"b", 100000); }, {}, false },
    { "brackets and escapes in strings, nesting at the bound", {},
      [] { return nestedJsonAfterString ("[[\\\"{\\\\[", orvik::maxNestingDepth); }, {}, true },
    // The framework's parser takes strings in single quotes as well: a double quote inside one
    // opens nothing, and a check that took it for a string's start would miss the nesting.
    { "a double quote in single quotes before nesting 100000 deep", {},
      [] { return "['\"', " + nestedJson (99999) + "]"; }, {}, false },
    { "an escaped single quote and a double quote before nesting 100000 deep", {},
      [] { return "['\\'\"\\\\', " + nestedJson (99999) + "]"; }, {}, false },
    // Objects nest as arrays do, each level with a member of its own (fewer than the bound on members).
    { "objects nesting 1000 deep", {},
      [] { std::string text; for (int i = 0; i < 1000; ++i) text += "{\"a\": "; return text + "0" + std::string (1000, '}'); },
      {}, false },
    { "references filling one value",
      [] (auto& t, auto& a, auto& limits) { return referenceHeavy (t, a, (int) limits.maxBytes - 1024); }, {}, {}, true },
    { "references filling the text",
      [] (auto& t, auto& a, auto& limits)
      {
          std::string body;

          for (juce::int64 i = 0; i < (limits.maxBytes - 256) / 5; ++i)
              body += "&#10;";

          return withAttributes (t, a, 0, body);
      }, {}, {}, true },
    { "names at the bound",
      [] (auto& t, auto& a, auto& limits) { return withNames (t, a, limits.maxNames - 8); },
      [] { return jsonWithMembers (orvik::limits::updateFeed.maxNames); }, {}, true },
    { "names past the bound",
      [] (auto& t, auto& a, auto& limits) { return withNames (t, a, limits.maxNames + 1); },
      [] { return jsonWithMembers (orvik::limits::updateFeed.maxNames + 1); }, {}, false },
    { "one element with more names than an element may hold",
      [] (auto& t, auto& a, auto&) { return withAttributes (t, a, orvik::maxAttributesPerElement + 1, {}); }, {}, {}, false },
    { "elements at the bound, each with its own names",
      [] (auto& t, auto& a, auto& limits)
      {
          std::string body;

          for (int i = 0; i < std::min (limits.maxElements, limits.maxNames / 2) - 8; ++i)
              body += "<x n" + std::to_string (i) + "=\"1\" m" + std::to_string (i) + "=\"2\"/>";

          return withAttributes (t, a, 0, body);
      }, {}, {}, true },
    { "elements filling the cap",
      [] (auto& t, auto& a, auto& limits)
      {
          std::string body;

          while ((juce::int64) body.size() < limits.maxBytes - 256)
              body += "<x/>";

          return withAttributes (t, a, 0, body);
      }, {}, {}, false },
    { "plain text filling the cap",
      [] (auto& t, auto& a, auto& limits) { return withAttributes (t, a, 0, std::string ((size_t) (limits.maxBytes - 256), 'x')); },
      [] { return "{\"notes\": \"" + std::string ((size_t) orvik::limits::updateFeed.maxBytes - 64, 'x') + "\"}"; }, {}, true },
    { "distinct tags filling the cap",
      [] (auto& t, auto& a, auto& limits) { return "<" + t + " " + a + " presetTags=\"" + distinctTags (limits.maxBytes - 1024) + "\"/>"; },
      {}, {}, true },
    { "empty text sections past the element bound",
      [] (auto& t, auto& a, auto& limits)
      {
          std::string body;

          for (int i = 0; i < limits.maxElements - 3; ++i)
              body += "<x/>";

          while ((juce::int64) body.size() < limits.maxBytes - 256)
              body += "<![CDATA[]]>";

          return withAttributes (t, a, 0, body);
      }, {}, {}, true, false, false },
    { "over the size cap",
      [] (auto& t, auto& a, auto& limits) { return oversize (t, a, limits.maxBytes); },
      [] { return "{\"notes\": \"" + std::string ((size_t) orvik::limits::updateFeed.maxBytes, ' ') + "\"}"; }, {}, false, true },
    { "cut short",
      [] (auto& t, auto& a, auto&) { return "<" + t + " " + a + "><x>"; },
      {}, {}, false },
    { "a name XML forbids",
      [] (auto& t, auto& a, auto&) { return "<" + t + " " + a + " 1x=\"1\"/>"; }, {}, {}, false },
    // Names XML allows but the plug-in never writes; the framework's checks of them differ from the parser's.
    { "an element name outside ASCII",
      [] (auto& t, auto& a, auto&) { return "<" + t + " " + a + "><caf\xc3\xa9/></" + t + ">"; }, {}, {}, false },
    { "an attribute name outside ASCII",
      [] (auto& t, auto& a, auto&) { return "<" + t + " " + a + " caf\xc3\xa9=\"1\"/>"; }, {}, {}, false },
    { "a declared encoding other than UTF-8",
      [] (auto& t, auto& a, auto&) { return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><" + t + " " + a + "/>"; },
      {}, {}, false },
    { "a document type declaring entities",
      [] (auto& t, auto& a, auto&)
      {
          return "<!DOCTYPE " + t + " [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><"
               + t + " " + a + " notes=\"&b;\"/>";
      }, {}, {}, false },
    { "an over-long NUL (C0 80)",
      [] (auto& t, auto& a, auto&) { return inAttribute (t, a, "\xc0\x80"); },
      [] { return inJsonString ("\xc0\x80"); }, {}, false },
    { "an over-long quote (C0 A2)",
      [] (auto& t, auto& a, auto&) { return inAttribute (t, a, "\xc0\xa2"); },
      [] { return inJsonString ("\xc0\xa2"); }, {}, false },
    { "a three-byte over-long slash (E0 80 AF)",
      [] (auto& t, auto& a, auto&) { return inAttribute (t, a, "\xe0\x80\xaf"); },
      [] { return inJsonString ("\xe0\x80\xaf"); }, {}, false },
    { "a surrogate (ED A0 80)",
      [] (auto& t, auto& a, auto&) { return inAttribute (t, a, "\xed\xa0\x80"); },
      [] { return inJsonString ("\xed\xa0\x80"); }, {}, false },
    { "past U+10FFFF (F4 90 80 80)",
      [] (auto& t, auto& a, auto&) { return inAttribute (t, a, "\xf4\x90\x80\x80"); },
      [] { return inJsonString ("\xf4\x90\x80\x80"); }, {}, false },
    { "a FIFO", {}, {}, Special::fifo, false },
    { "a device", {}, {}, Special::device, false },
    { "a symlink loop", {}, {}, Special::symlinkLoop, false },
};

// The framework's plug-in state container ("VC2!", length, text, zero) around a text.
inline juce::MemoryBlock hostState (const std::string& xml)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) xml.size());
    out.write (xml.data(), xml.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline const char* describe (Special kind)
{
    switch (kind)
    {
        case Special::fifo:        return "a FIFO";
        case Special::device:      return "a device";
        case Special::symlinkLoop: return "a symlink loop";
    }

    return "";
}

// Puts a file of that kind at `file`; the device is a link to /dev/zero, which never ends.
inline bool makeSpecial (const juce::File& file, Special kind)
{
    file.getParentDirectory().createDirectory();
    file.deleteRecursively();
    const auto path = file.getFullPathName();

    switch (kind)
    {
        case Special::fifo:
            return ::mkfifo (path.toRawUTF8(), 0644) == 0;

        case Special::device:
            return ::symlink ("/dev/zero", path.toRawUTF8()) == 0;

        case Special::symlinkLoop:
        {
            const auto other = file.getSiblingFile (file.getFileName() + ".loop");
            other.deleteFile();
            return ::symlink (other.getFullPathName().toRawUTF8(), path.toRawUTF8()) == 0
                && ::symlink (path.toRawUTF8(), other.getFullPathName().toRawUTF8()) == 0;
        }
    }

    return false;
}

// Code that opens a FIFO blocks until the other end opens, which would hang the test. After two
// seconds this opens the other end: the writing end, which lets a waiting reader go on, and the
// reading end, which lets a waiting writer go on and shows what it wrote; the test then fails.
class FifoWatchdog
{
public:
    explicit FifoWatchdog (const juce::File& file)
        : thread ([this, path = file.getFullPathName().toStdString()]
          {
              struct stat info {};
              const auto isFifo = ::lstat (path.c_str(), &info) == 0 && S_ISFIFO (info.st_mode);
              const auto start = std::chrono::steady_clock::now();

              while (isFifo && ! isDone)
              {
                  if (std::chrono::steady_clock::now() - start > std::chrono::seconds (2))
                  {
                      // The FIFO may have been moved away and a file made in its place.
                      const auto isStillFifo = [] (int handle)
                      {
                          struct stat opened {};
                          return ::fstat (handle, &opened) == 0 && S_ISFIFO (opened.st_mode);
                      };

                      // Opens without blocking only while a reader has the FIFO open.
                      if (const auto writeEnd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW); writeEnd >= 0)
                      {
                          wasUsed = wasUsed || isStillFifo (writeEnd);
                          ::close (writeEnd);
                      }

                      if (const auto readEnd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW); readEnd >= 0)
                      {
                          std::this_thread::sleep_for (std::chrono::milliseconds (20));
                          char byte = 0;
                          wasUsed = wasUsed || (isStillFifo (readEnd) && ::read (readEnd, &byte, 1) > 0);
                          ::close (readEnd);
                      }
                  }

                  std::this_thread::sleep_for (std::chrono::milliseconds (5));
              }
          })
    {
    }

    ~FifoWatchdog() { finish(); }

    // True when something waited on the FIFO: a reader or a writer.
    bool finish()
    {
        isDone = true;

        if (thread.joinable())
            thread.join();

        return wasUsed;
    }

private:
    std::atomic<bool> isDone { false }, wasUsed { false };
    std::thread thread;
};

} // namespace caldris::test::hostile
