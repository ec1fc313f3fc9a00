// Two builds of the CLAP module side by side: how fast each renders stereo noise at 48 kHz in
// blocks of 512, in a few configurations. Every run is a child process (this program with --run)
// that loads one module as a host would; the rounds alternate the builds (A B, then B A, ...) so
// that a machine growing busier or cooler weighs on both alike, and each configuration reports
// the median time per frame of each build and the median of the rounds' speed ratios.
//   caldris_compare_bench A.clap B.clap            9 rounds of 4 s of audio per configuration;
//                                                  fails when B is slower than A by more than 3 %
//   caldris_compare_bench --short [A.clap B.clap]  1 round of 0.25 s, to prove the program runs
//                                                  (this build's module against itself; not judged)
//   options: --rounds N  --seconds S  --tolerance PERCENT  --only TEXT (configurations whose name holds it)
// The ratio is B's speed over A's: above 1, B is faster. A module whose main input is mono (another
// maker's, for a comparison) gets one channel; its time per frame is then for one channel.

#include "bench/BenchClock.h"
#include "tests/support/ClapTestHost.h"

#include <juce_events/juce_events.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Config
{
    const char* name;
    std::vector<std::pair<const char*, const char*>> texts; // parameter name, value text
};

const Config configs[] {
    { "defaults", {} },
    { "1x", { { "Oversampling", "1x" } } },
    { "four bands and the high-pass", { { "LF Gain", "4.0 dB" }, { "LMF Gain", "-3.0 dB" }, { "HMF Gain", "2.5 dB" },
                                        { "HF Gain", "3.0 dB" }, { "HPF", "60 Hz" } } },
    // The dynamic HMF redesigns its bell every 32 samples; high in the band at 1x that is the
    // costliest design there is.
    { "the dynamic HMF high at 1x", { { "Oversampling", "1x" }, { "HMF Gain", "10.0 dB" }, { "HMF Freq", "10.00 kHz" },
                                      { "HMF Dynamic", "-30 dB" } } },
};

// The child: loads the module, sets the configuration with the first block and prints the thread's
// CPU time per frame in nanoseconds.
int run (const char* file, const Config& config, double seconds)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    caldris::test::ClapModuleFile module (file);

    if (module.entry == nullptr)
    {
        std::fprintf (stderr, "%s: %s\n", file, module.error.c_str());
        return 2;
    }

    caldris::test::ClapInstance clap (*module.entry);

    if (! clap.isInitialised || ! clap.activate (sampleRate, blockSize))
        return 2;

    const auto* params = clap.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    caldris::test::ClapEventLists events;

    for (const auto& [name, text] : config.texts)
    {
        bool isSet = false;

        for (uint32_t i = 0; params != nullptr && i < params->count (clap.plugin) && ! isSet; ++i)
        {
            clap_param_info_t info {};
            double value = 0.0;

            if (params->get_info (clap.plugin, i, &info) && std::strcmp (info.name, name) == 0
                && params->text_to_value (clap.plugin, info.id, text, &value))
            {
                events.addParameter (0, info.id, value);
                isSet = true;
            }
        }

        if (! isSet)
        {
            std::fprintf (stderr, "%s: cannot set %s to %s\n", file, name, text);
            return 2;
        }
    }

    // Noise a few seconds long, played round and round.
    const int noiseLength = 4 * 48000;
    std::vector<float> noise[2];
    std::mt19937 random (11);
    std::uniform_real_distribution<float> uniform (-0.25f, 0.25f);
    for (auto& channel : noise)
    {
        channel.resize ((size_t) noiseLength);
        for (auto& x : channel)
            x = uniform (random);
    }

    // As many channels as the module's main input has, at most two: a mono peer gets one.
    uint32_t channels = 2;
    const auto* ports = clap.extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    clap_audio_port_info_t port {};
    if (ports != nullptr && ports->count (clap.plugin, true) > 0 && ports->get (clap.plugin, 0, true, &port))
        channels = std::clamp (port.channel_count, 1u, 2u);

    std::vector<float> buffers[2] { std::vector<float> (blockSize), std::vector<float> (blockSize) };
    const std::vector<float*> io (channels == 2 ? std::vector<float*> { buffers[0].data(), buffers[1].data() }
                                                : std::vector<float*> { buffers[0].data() });
    int position = 0;

    const auto render = [&] (int frames)
    {
        for (int done = 0; done < frames; done += blockSize)
        {
            for (size_t c = 0; c < io.size(); ++c)
                std::copy_n (noise[c].data() + position, blockSize, buffers[c].data());
            position = (position + blockSize) % noiseLength;

            clap.process (io, io, blockSize, &events);
            events.clear();
        }
    };

    // The settings glide in and the caches warm up before the clock starts.
    render ((int) (0.5 * sampleRate));

    const auto frames = std::max (blockSize, (int) (seconds * sampleRate));
    const auto start = caldris::bench::threadSeconds();
    render (frames);
    const auto elapsed = caldris::bench::threadSeconds() - start;

    clap.deactivate();
    std::printf ("%.6f\n", elapsed * 1e9 / ((frames + blockSize - 1) / blockSize * blockSize));
    return 0;
}

// Runs one child and reads its figure; negative when it failed.
double runChild (const char* self, const std::string& file, int configIndex, double seconds)
{
    int fds[2];
    if (::pipe (fds) != 0)
        return -1.0;

    const auto child = ::fork();

    if (child == 0)
    {
        ::dup2 (fds[1], STDOUT_FILENO);
        ::close (fds[0]);
        ::close (fds[1]);
        const auto index = std::to_string (configIndex), length = std::to_string (seconds);
        ::execl (self, self, "--run", file.c_str(), index.c_str(), length.c_str(), (char*) nullptr);
        ::_exit (127);
    }

    ::close (fds[1]);
    std::string out;
    char chunk[256];
    for (ssize_t n; (n = ::read (fds[0], chunk, sizeof (chunk))) > 0;)
        out.append (chunk, (size_t) n);
    ::close (fds[0]);

    int status = 0;
    if (child < 0 || ::waitpid (child, &status, 0) != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return -1.0;

    const auto value = std::atof (out.c_str());
    return value > 0.0 ? value : -1.0;
}

} // namespace

int main (int argc, char** argv)
{
    constexpr int numConfigs = (int) std::size (configs);

    if (argc == 5 && std::strcmp (argv[1], "--run") == 0)
    {
        const auto index = std::atoi (argv[3]);
        return index >= 0 && index < numConfigs ? run (argv[2], configs[index], std::atof (argv[4])) : 2;
    }

    bool isShort = false;
    int rounds = 9;
    double seconds = 4.0, tolerance = 3.0;
    std::string only;
    std::vector<std::string> files;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;

        if (arg == "--short")
            isShort = true;
        else if (arg == "--rounds" && hasValue)
            rounds = std::max (1, std::atoi (argv[++i]));
        else if (arg == "--seconds" && hasValue)
            seconds = std::max (0.01, std::atof (argv[++i]));
        else if (arg == "--tolerance" && hasValue)
            tolerance = std::atof (argv[++i]);
        else if (arg == "--only" && hasValue)
            only = argv[++i];
        else
            files.push_back (arg);
    }

    if (files.empty())
        files = { CALDRIS_CLAP_MODULE, CALDRIS_CLAP_MODULE };

    if (files.size() != 2)
    {
        std::fprintf (stderr, "usage: caldris_compare_bench [--short] A.clap B.clap [--rounds N] [--seconds S] "
                              "[--tolerance PERCENT] [--only TEXT]\n");
        return 2;
    }

    if (isShort)
    {
        rounds = 1;
        seconds = 0.25;
    }

    char self[4096] {};
    if (::readlink ("/proc/self/exe", self, sizeof (self) - 1) <= 0)
        return 1;

    std::printf ("A: %s\nB: %s\n%d rounds of %.2f s of stereo noise at 48 kHz in blocks of %d, alternating; "
                 "ns per frame (median) and B's speed over A's (median of the rounds)\n",
                 files[0].c_str(), files[1].c_str(), rounds, seconds, blockSize);
    int result = 0;

    for (int c = 0; c < numConfigs; ++c)
    {
        if (! only.empty() && std::string (configs[c].name).find (only) == std::string::npos)
            continue;

        std::vector<double> timesA, timesB, ratios;

        for (int round = 0; round < rounds; ++round)
        {
            const bool isAFirst = round % 2 == 0;
            const auto first = runChild (self, files[isAFirst ? 0 : 1], c, seconds);
            const auto second = runChild (self, files[isAFirst ? 1 : 0], c, seconds);
            const auto a = isAFirst ? first : second, b = isAFirst ? second : first;

            if (a <= 0.0 || b <= 0.0)
            {
                std::printf ("  %-30s a module did not run\n", configs[c].name);
                return 1;
            }

            timesA.push_back (a);
            timesB.push_back (b);
            ratios.push_back (a / b);
        }

        const auto ratio = caldris::bench::median (ratios);
        const bool isSlower = ratio < 1.0 - tolerance / 100.0;
        std::printf ("  %-30s A %7.1f ns  B %7.1f ns  B/A speed %.3f  (rounds %.3f .. %.3f)%s\n", configs[c].name,
                     caldris::bench::median (timesA), caldris::bench::median (timesB), ratio,
                     *std::min_element (ratios.begin(), ratios.end()), *std::max_element (ratios.begin(), ratios.end()),
                     isSlower && ! isShort ? "  SLOWER" : "");

        if (isSlower && ! isShort)
            result = 1;
    }

    return result;
}
