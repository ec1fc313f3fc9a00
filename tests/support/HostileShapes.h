#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

// The hostile and damaged shapes of outside files and streams, built for any root element, so
// that the in-process tests, the module tests and the benchmark feed every reader the same ones.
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

inline std::string nestedJson (int levels)
{
    return std::string ((size_t) levels, '[') + std::string ((size_t) levels, ']');
}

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

enum class Special { fifo, device, symlinkLoop };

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
