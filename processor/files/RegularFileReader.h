#pragma once

#include <cstdint>
#include <functional>
#include <juce_core/juce_core.h>
#include <string>

/// Reads a user's file whole, treating the path as outside input: the file is opened once, the
/// opened handle is checked (a regular file, at most `maxBytes`), and that same handle is read.
/// Checking a path and then opening it by name would let a FIFO or device swapped in between
/// block the calling thread for good (on POSIX the open itself does not block: it is
/// non-blocking, which regular files ignore). Message or loading thread; never the audio thread.
class RegularFileReader
{
public:
    enum class Status
    {
        ok,
        /// Nothing at the path.
        missing,
        /// A directory, FIFO, device or socket.
        notRegular,
        /// Larger than the limit, as found when opened or while reading.
        tooLarge,
        /// Opening or reading failed otherwise (`systemError` tells why).
        unreadable,
        /// `keepReading` answered false; nothing is kept.
        stopped
    };

    struct Result
    {
        Status status = Status::unreadable;
        std::string bytes;
        /// The system's own text for `unreadable`; empty otherwise.
        std::string systemError;

        bool ok() const noexcept { return status == Status::ok; }
    };

    /// `path` is a full path name. `keepReading` (may be empty) is asked between chunks.
    static Result read(const juce::String& path, std::int64_t maxBytes, const std::function<bool()>& keepReading = {});
};
