// orvel-svg-render: draws one SVG background for the editor, in a process of its own that the
// operating system bounds (see editor/background/SvgRenderProcess.h for the protocol).
//
//   orvel-svg-render [--memory-mb N] [--cpu-seconds S] [--view W H MIN MAX] FILE
//
// (FILE "-": standard input). Exits with 0 after writing the picture and the trailer to standard
// output, with 1 when the drawing is refused (SvgBackgroundReader refuses it, the byte cap, an
// unreadable file) and 2 on a usage error. The operating system ends it at its limits.
#include "editor/background/BackgroundImageReader.h"
#include "editor/background/SvgBackgroundReader.h"
#include "editor/background/SvgRenderProcess.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#if JUCE_WINDOWS
#include <fcntl.h>
#include <io.h>
#else
#include "FontconfigLookAndFeel.h"

#include <sys/resource.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVEL_SVG_RENDER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVEL_SVG_RENDER_SANITIZED 1
#endif
#endif

#if ORVEL_SVG_RENDER_SANITIZED
// A sanitizer's runtime reserves terabytes of address space for its shadow memory, so an address
// space limit would stop it before main. Its own watch on the resident size bounds the helper
// there instead (the limit the editor passes is the same); a leak report at exit would turn a
// drawn picture into a refusal.
#define ORVEL_SANITIZER_DEFAULTS "hard_rss_limit_mb=1024:detect_leaks=0:allocator_may_return_null=0"
static_assert(SvgRenderProcess::limits.memoryMb == 1024, "keep the sanitizer's limit with the helper's");
extern "C" const char* __asan_default_options()
{
    return ORVEL_SANITIZER_DEFAULTS;
}
extern "C" const char* __tsan_default_options()
{
    return ORVEL_SANITIZER_DEFAULTS;
}
#endif

namespace
{
// The limits go on before anything is read: no core file for a crash (it could be as large as
// the limit), at most `megabytes` of address space and `seconds` of processor time (past the
// soft limit SIGXCPU ends the helper; a helper that catches it meets the hard one a second later).
bool limit(long megabytes, long seconds)
{
#if JUCE_WINDOWS
    (void) megabytes; // the editor puts the helper in a job object with the limits
    (void) seconds;
    return true;
#else
    const rlimit noCore{0, 0};
    const rlimit time{static_cast<rlim_t>(seconds), static_cast<rlim_t>(seconds) + 1};
    if (setrlimit(RLIMIT_CORE, &noCore) != 0 || setrlimit(RLIMIT_CPU, &time) != 0)
        return false;
#if ORVEL_SVG_RENDER_SANITIZED
    (void) megabytes;
    return true;
#else
    const auto bytes = static_cast<rlim_t>(megabytes) * 1024 * 1024;
    const rlimit space{bytes, bytes};
    return setrlimit(RLIMIT_AS, &space) == 0;
#endif
#endif
}

std::string readWhole(std::FILE* in)
{
    std::string text;
    char chunk[1 << 16];
    for (;;)
    {
        const auto n = std::fread(chunk, 1, sizeof(chunk), in);
        text.append(chunk, n);
        if (text.size() > static_cast<std::size_t>(BackgroundImageReader::maxSvgBytes))
            throw std::length_error("over the byte cap");
        if (n < sizeof(chunk))
            return text;
    }
}

bool writePicture(const juce::Image& image)
{
    const auto width = static_cast<std::uint32_t>(image.getWidth());
    const auto height = static_cast<std::uint32_t>(image.getHeight());
    char header[SvgRenderProcess::headerBytes];
    std::memcpy(header, SvgRenderProcess::magic, sizeof(SvgRenderProcess::magic));
    std::memcpy(header + sizeof(SvgRenderProcess::magic), &width, 4);
    std::memcpy(header + sizeof(SvgRenderProcess::magic) + 4, &height, 4);
    if (std::fwrite(header, 1, sizeof(header), stdout) != sizeof(header))
        return false;
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        if (std::fwrite(pixels.getLinePointer(y), 4, width, stdout) != width)
            return false;
    // Last, once every pixel is out: the editor counts no picture without it.
    if (std::fwrite(SvgRenderProcess::trailer, 1, sizeof(SvgRenderProcess::trailer), stdout) !=
        sizeof(SvgRenderProcess::trailer))
        return false;
    return std::fflush(stdout) == 0;
}
} // namespace

int main(int argc, char** argv)
{
    long megabytes = SvgRenderProcess::shippedLimits.memoryMb, seconds = SvgRenderProcess::shippedLimits.cpuSeconds;
    SvgBackgroundReader::View view;
    const char* file = nullptr;
    bool usable = true;
    for (int i = 1; i < argc && usable; ++i)
    {
        const auto left = argc - i - 1;
        if (std::strcmp(argv[i], "--memory-mb") == 0 && left >= 1)
            megabytes = std::strtol(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--cpu-seconds") == 0 && left >= 1)
            seconds = std::strtol(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--view") == 0 && left >= 4)
        {
            view.width = static_cast<int>(std::strtol(argv[i + 1], nullptr, 10));
            view.height = static_cast<int>(std::strtol(argv[i + 2], nullptr, 10));
            view.minAspect = std::strtod(argv[i + 3], nullptr);
            view.maxAspect = std::strtod(argv[i + 4], nullptr);
            i += 4;
            usable = view.width > 0 && view.height > 0 && view.minAspect > 0 && view.maxAspect >= view.minAspect;
        }
        else if (file == nullptr && left == 0)
            file = argv[i];
        else
            usable = false;
    }
    if (!usable || file == nullptr || megabytes <= 0 || seconds <= 0)
    {
        std::fprintf(stderr, "usage: orvel-svg-render [--memory-mb N] [--cpu-seconds S] [--view W H MIN MAX] FILE "
                             "(\"-\": standard input)\n");
        return 2;
    }
    if (!limit(megabytes, seconds))
        return 1;
#if JUCE_WINDOWS
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    try
    {
#if !JUCE_WINDOWS
        // Fonts are looked up one by one, before the framework can scan them all.
        auto fonts = std::make_unique<FontconfigLookAndFeel>();
        if (fonts->available())
            FontconfigLookAndFeel::useOnlyLookedUpFonts();
        else
            fonts.reset();
#endif
        // As in the editor, where the framework draws with its message manager about.
        const juce::ScopedJuceInitialiser_GUI framework;
#if !JUCE_WINDOWS
        if (fonts != nullptr)
            juce::LookAndFeel::setDefaultLookAndFeel(fonts.get());
#endif
        std::FILE* in = std::strcmp(file, "-") == 0 ? stdin : std::fopen(file, "rb");
        if (in == nullptr)
            return 1;
        const auto text = readWhole(in);
        const auto image = SvgBackgroundReader::draw(text.data(), text.size(), view);
        if (!image.isValid() || !writePicture(image))
            return 1;
    }
    catch (const std::exception&)
    {
        return 1; // out of memory under the limit, or over the byte cap
    }
    // Nothing is left to tidy up: skip the framework's and the runtime's teardown.
    std::fflush(stdout);
    std::_Exit(0);
}
