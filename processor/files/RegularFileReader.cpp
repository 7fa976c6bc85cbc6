/*
 * Reads a whole file into memory under a byte cap. On POSIX it checks the opened descriptor; on
 * Windows it checks the path before opening a stream. Both branches share the fail and append
 * helpers and poll keepReading before each 16 KiB chunk, and bytes are kept only when the status
 * is ok.
 */
#include "processor/files/RegularFileReader.h"

#include "processor/files/FileSystemPath.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#if JUCE_WINDOWS
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

RegularFileReader::Result RegularFileReader::read(const juce::String& path, std::int64_t maxBytes,
                                                  const std::function<bool()>& keepReading)
{
    Result result;
    // Every failure goes through here, so bytes read so far are dropped, and only unreadable
    // carries system text.
    const auto fail = [&result](Status status, std::string why = {})
    {
        result.status = status;
        result.bytes.clear();
        result.systemError = std::move(why);
        return std::move(result);
    };
    const auto goOn = [&keepReading] { return !keepReading || keepReading(); };

    char chunk[1 << 14];
    // The cap holds while reading too: the file may grow meanwhile.
    const auto append = [&](std::size_t count)
    {
        result.bytes.append(chunk, count);
        // Take maxBytes 100 and a file of 90 bytes when checked: if it has grown to 120 by the
        // last chunk, this fails once the total passes 100.
        return (std::int64_t) result.bytes.size() <= maxBytes;
    };

#if JUCE_WINDOWS
    // No FIFOs live in a Windows file system, so a check before the open is enough there.
    const auto file = toFileSystemPath(path);
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status))
        return fail(Status::missing);
    if (!std::filesystem::is_regular_file(status))
        return fail(Status::notRegular);
    // An error from file_size skips this early check, but the cap in append still applies while
    // reading.
    if (const auto size = std::filesystem::file_size(file, error); !error && (std::int64_t) size > maxBytes)
        return fail(Status::tooLarge);

    std::ifstream in(file, std::ios::binary);
    if (!in)
        return fail(Status::unreadable, "cannot open the file");
    while (in)
    {
        if (!goOn())
            return fail(Status::stopped);
        in.read(chunk, sizeof(chunk));
        if (!append((std::size_t) in.gcount()))
            return fail(Status::tooLarge);
    }
    // End of file also ends the loop, so only bad() marks a failed read.
    if (in.bad())
        return fail(Status::unreadable, "read error");
#else
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    const int fd = ::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? fail(Status::missing) : fail(Status::unreadable, std::strerror(errno));
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat info;
    // fstat on the open descriptor checks the very object that will be read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return fail(Status::notRegular);
    if ((std::int64_t) info.st_size > maxBytes)
        return fail(Status::tooLarge);
    result.bytes.reserve((std::size_t) info.st_size);

    for (;;)
    {
        if (!goOn())
            return fail(Status::stopped);
        const auto count = ::read(fd, chunk, sizeof(chunk));
        // A read cut short by a signal is retried.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail(Status::unreadable, std::strerror(errno));
        if (count == 0)
            break;
        if (!append((std::size_t) count))
            return fail(Status::tooLarge);
    }
#endif
    result.status = Status::ok;
    return result;
}
