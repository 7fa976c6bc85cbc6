#include "processor/model/ModelFileReader.h"

#include "core/ModelLimits.h"
#include "processor/FileSystemPath.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#if JUCE_WINDOWS
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
[[noreturn]] void throwFileTooLarge()
{
    throw std::runtime_error("Model file is larger than " + std::to_string(nam::limits::kMaxModelFileBytes) +
                             " bytes.");
}
} // namespace

// Opens the file first and checks what was opened, then reads that same handle: a path swapped
// for a pipe or device between a check and an open could otherwise block the loading thread (and
// with it the destructor) for good.
std::string readModelFile(const juce::String& path, const std::function<bool()>& keepReading)
{
    std::string text;
    char chunk[1 << 14];
    const auto append = [&](std::size_t count)
    {
        text.append(chunk, count);
        if ((std::int64_t) text.size() > nam::limits::kMaxModelFileBytes)
            throwFileTooLarge();
    };
#if JUCE_WINDOWS
    const auto file = toFileSystemPath(path);
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status))
        throw std::runtime_error("Config file doesn't exist!\n");
    if (!std::filesystem::is_regular_file(status))
        throw std::runtime_error("Model path is not a regular file: " + path.toStdString());
    std::ifstream in(file, std::ios::binary);
    while (in && keepReading())
    {
        in.read(chunk, sizeof(chunk));
        append((std::size_t) in.gcount());
    }
#else
    // Non-blocking, so that opening a pipe without a writer returns at once; regular files ignore it.
    const int fd = ::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno == ENOENT)
            throw std::runtime_error("Config file doesn't exist!\n");
        throw std::runtime_error("Cannot open model file: " + path.toStdString() + " (" + std::strerror(errno) + ")");
    }
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw std::runtime_error("Model path is not a regular file: " + path.toStdString());
    if ((std::int64_t) info.st_size > nam::limits::kMaxModelFileBytes)
        throwFileTooLarge();
    text.reserve((std::size_t) info.st_size);

    // Read with the cap as well: the file may grow meanwhile.
    while (keepReading())
    {
        const auto count = ::read(fd, chunk, sizeof(chunk));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw std::runtime_error("Cannot read model file: " + path.toStdString() + " (" + std::strerror(errno) +
                                     ")");
        if (count == 0)
            break;
        append((std::size_t) count);
    }
#endif
    return text;
}
