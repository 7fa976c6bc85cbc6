/*
 * Reads a model file whole for the loading thread. It turns each refusal status of the
 * regular-file reader into a std::runtime_error whose text names the problem, and it returns a
 * stopped read like a finished one.
 */
#include "processor/model/ModelFileReader.h"

#include "core/ModelLimits.h"
#include "processor/files/QuotedText.h"
#include "processor/files/RegularFileReader.h"

#include <stdexcept>

std::string readModelFile(const juce::String& path, const std::function<bool()>& keepReading)
{
    auto result = RegularFileReader::read(path, nam::limits::kMaxModelFileBytes, keepReading);

    switch (result.status)
    {
    case RegularFileReader::Status::ok:
    // A stopped read returns only the bytes read so far; the caller checks again whether the job
    // is still the newest and discards them.
    case RegularFileReader::Status::stopped:
        break;
    case RegularFileReader::Status::missing:
        throw std::runtime_error("Config file doesn't exist!\n");
    case RegularFileReader::Status::notRegular:
        throw std::runtime_error("Model path is not a regular file: " + QuotedText::path(path).toStdString());
    case RegularFileReader::Status::tooLarge:
        throw std::runtime_error("Model file is larger than " + std::to_string(nam::limits::kMaxModelFileBytes) +
                                 " bytes.");
    case RegularFileReader::Status::unreadable:
        throw std::runtime_error("Cannot read model file: " + QuotedText::path(path).toStdString() + " (" +
                                 result.systemError + ")");
    }
    return std::move(result.bytes);
}
