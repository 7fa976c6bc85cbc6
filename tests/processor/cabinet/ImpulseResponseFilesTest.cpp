// Impulse-response files as they come from the web: valid files of every container read the same
// samples whatever metadata they carry, and damaged ones are read or refused at once, without the
// framework's readers looping, dividing by zero or allocating what a header claims.
#include "AllocationCounter.h"
#include "AudioFileBuilder.h"
#include "ImpulseResponseSamples.h"
#include "ReadWatchdog.h"
#include "processor/cabinet/ImpulseResponseReader.h"

#include <functional>
#include <gtest/gtest.h>

using namespace orvel::test;

namespace
{
using Samples = ImpulseResponseSamples;
using Metadata = Samples::Metadata;

const Samples::Format& formatNamed(const std::string& name)
{
    for (const auto& format : Samples::formats())
        if (name == format.name)
            return format;
    throw std::invalid_argument(name);
}

// Reads `bytes` through a file on disk, as every load does, within a second.
ImpulseResponseReader::Result readGuarded(const char* what, const std::string& bytes, std::size_t* largest = nullptr)
{
    static ReadWatchdog watchdog{std::chrono::milliseconds(1000)};
    TempAudioFile file(std::string(what).substr(0, 12) + ".ir", bytes);
    ImpulseResponseReader::Result result;
    watchdog.guard(what,
                   [&]
                   {
                       ScopedAllocationCounter counter;
                       result = ImpulseResponseReader::read(file.path());
                       if (largest != nullptr)
                           *largest = counter.largestAllocation();
                   });
    return result;
}

void expectSameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, const std::string& what)
{
    ASSERT_EQ(a.getNumChannels(), b.getNumChannels()) << what;
    ASSERT_EQ(a.getNumSamples(), b.getNumSamples()) << what;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ(a.getSample(ch, i), b.getSample(ch, i)) << what << ", channel " << ch << ", sample " << i;
}

std::uint32_t chunkLengthOffset(const AudioFileBuilder& builder, const std::string& id, int occurrence = 0)
{
    for (size_t i = 0; i < builder.chunks.size(); ++i)
        if (builder.chunks[i].id == id && occurrence-- == 0)
            return (std::uint32_t) builder.chunkStarts[i] + 4;
    throw std::invalid_argument(id);
}

void patchLe(std::string& bytes, std::size_t at, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + (size_t) i] = (char) ((value >> (8 * i)) & 0xff);
}

void patchBe(std::string& bytes, std::size_t at, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + (size_t) i] = (char) ((value >> (8 * (width - 1 - i))) & 0xff);
}
} // namespace

TEST(ImpulseResponseFiles, ValidFilesReadTheirSamplesWhateverMetadataTheyCarry)
{
    for (const auto& format : Samples::formats())
    {
        const auto plain = readGuarded(format.name, Samples::build(format, Metadata::none));
        ASSERT_TRUE(plain.ok()) << format.name << ": " << plain.error;
        EXPECT_EQ(plain.sampleRate, (double) Samples::rate) << format.name;
        ASSERT_EQ(plain.buffer.getNumChannels(), format.channels) << format.name;
        ASSERT_EQ(plain.buffer.getNumSamples(), Samples::frames) << format.name;

        const auto expected = Samples::response(format.channels);
        for (int i = 0; i < Samples::frames; ++i)
            for (int ch = 0; ch < format.channels; ++ch)
                ASSERT_NEAR(plain.buffer.getSample(ch, i),
                            AudioFileBuilder::stored(expected[(size_t) (i * format.channels + ch)], format.encoding),
                            1.0e-6)
                    << format.name << ", channel " << ch << ", sample " << i;

        for (const auto metadata : {Metadata::before, Metadata::after})
        {
            const auto where =
                std::string(format.name) +
                (metadata == Metadata::before ? ", metadata before the samples" : ", metadata after the samples");
            if (format.kind == Samples::Kind::flac && metadata == Metadata::after)
                continue; // FLAC's metadata blocks precede its frames
            const auto tagged = readGuarded(format.name, Samples::build(format, metadata));
            ASSERT_TRUE(tagged.ok()) << where << ": " << tagged.error;
            EXPECT_EQ(tagged.sampleRate, plain.sampleRate) << where;
            expectSameSamples(tagged.buffer, plain.buffer, where);
        }
    }
}

TEST(ImpulseResponseFiles, DamagedFilesAreReadOrRefusedAtOnce)
{
    // Each file is one a partial download, a careless tool or a hostile pack can deliver; the
    // framework's readers hung, crashed or allocated gigabytes on each.
    struct Case
    {
        const char* name;
        std::function<std::string()> bytes;
        const char* plainFormat; // read: the same samples as this format's plain file
        const char* refusal;     // else refused with a message holding this
    };

    const auto wavWithTail = [](std::vector<AudioFileBuilder::Chunk> tail, AudioFileBuilder& builder)
    {
        Samples::build(formatNamed("WAV 16-bit mono"), Metadata::none, &builder);
        builder.chunks.insert(builder.chunks.end(), tail.begin(), tail.end());
        return builder.assemble();
    };
    const auto cueListCut = [&](std::size_t cut)
    {
        return [&, cut]
        {
            AudioFileBuilder b;
            auto bytes = wavWithTail({Samples::wavMetadata()[1], Samples::wavMetadata()[2]}, b);
            bytes.resize(bytes.size() - cut);
            return bytes;
        };
    };
    const auto claimingTwoGiB = [&](const char* id)
    {
        return [&, id]
        {
            AudioFileBuilder b;
            auto bytes = wavWithTail({{id, std::string(64, '\x01')}}, b);
            patchLe(bytes, chunkLengthOffset(b, id), 0x7fffffff, 4);
            return bytes;
        };
    };
    const auto aiffWithTail = [](std::vector<AudioFileBuilder::Chunk> tail, AudioFileBuilder& builder)
    {
        Samples::build(formatNamed("AIFF 16-bit stereo"), Metadata::none, &builder);
        builder.chunks.insert(builder.chunks.end(), tail.begin(), tail.end());
        return builder.assemble();
    };
    const auto commonOnly = [](AudioFileBuilder::Container container, std::string common)
    {
        AudioFileBuilder b;
        b.container = container;
        b.chunks = {{"COMM", common}};
        return b.assemble();
    };

    const std::vector<Case> cases{
        {"WAV with cue labels after its samples, last 10 bytes missing", cueListCut(10), "WAV 16-bit mono", nullptr},
        {"WAV with cue labels after its samples, last 20 bytes missing", cueListCut(20), "WAV 16-bit mono", nullptr},
        {"WAV LIST chunk of 0xffffffff bytes",
         [&]
         {
             AudioFileBuilder b;
             auto bytes = wavWithTail({Samples::wavMetadata()[2]}, b);
             patchLe(bytes, chunkLengthOffset(b, "LIST"), 0xffffffff, 4);
             return bytes;
         },
         "WAV 16-bit mono", nullptr},
        {"WAV fmt with rate 0xffffffff, byte rate 0x80000000, 65 bits",
         [&]
         {
             AudioFileBuilder b;
             auto bytes = Samples::build(formatNamed("WAV 16-bit mono"), Metadata::none, &b);
             const auto fmt = chunkLengthOffset(b, "fmt ") + 4;
             patchLe(bytes, fmt + 4, 0xffffffff, 4);
             patchLe(bytes, fmt + 8, 0x80000000, 4);
             patchLe(bytes, fmt + 14, 65, 2);
             return bytes;
         },
         nullptr, "sample rate"},
        {"WAV bext chunk claiming 0x7fffffff bytes", claimingTwoGiB("bext"), "WAV 16-bit mono", nullptr},
        {"WAV smpl chunk claiming 0x7fffffff bytes", claimingTwoGiB("smpl"), "WAV 16-bit mono", nullptr},
        {"WAV inst chunk claiming 0x7fffffff bytes", claimingTwoGiB("inst"), "WAV 16-bit mono", nullptr},
        {"WAV cue chunk claiming 0x7fffffff bytes", claimingTwoGiB("cue "), "WAV 16-bit mono", nullptr},
        {"AIFF INST chunk claiming 0x7fffffff bytes",
         [&]
         {
             AudioFileBuilder b;
             auto bytes = aiffWithTail({{"INST", std::string(20, '\0')}}, b);
             patchBe(bytes, chunkLengthOffset(b, "INST"), 0x7fffffff, 4);
             return bytes;
         },
         "AIFF 16-bit stereo", nullptr},
        {"AIFF COMT chunk claiming 45000 comments",
         [&]
         {
             std::string comments;
             AudioFileBuilder::be(comments, 45000, 2);
             comments += std::string(8, '\0');
             AudioFileBuilder b;
             return aiffWithTail({{"COMT", comments}}, b);
         },
         "AIFF 16-bit stereo", nullptr},
        {"AIFF COMM with 0x8310 bits and no SSND",
         [&] {
             return commonOnly(AudioFileBuilder::Container::aiff, AudioFileBuilder::aiffCommon(1, 1000, 0x8310, 44100));
         },
         nullptr, "bits"},
        {"AIFC COMM with 0 bits, 100 frames and no SSND",
         [&] {
             return commonOnly(AudioFileBuilder::Container::aifc,
                               AudioFileBuilder::aiffCommon(1, 100, 0, 44100, "NONE"));
         },
         nullptr, "bits"},
        {"Ogg Vorbis",
         []
         {
             juce::MemoryBlock block;
             {
                 juce::AudioBuffer<float> buffer(1, 4096);
                 for (int i = 0; i < buffer.getNumSamples(); ++i)
                     buffer.setSample(0, i, 0.5f * std::exp(-0.01f * (float) i));
                 juce::OggVorbisAudioFormat ogg;
                 std::unique_ptr<juce::AudioFormatWriter> writer(
                     ogg.createWriterFor(new juce::MemoryOutputStream(block, false), 44100, 1, 16, {}, 0));
                 if (writer != nullptr)
                     writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
             }
             return std::string(static_cast<const char*>(block.getData()), block.getSize());
         },
         nullptr, "Ogg"},
    };

    for (const auto& c : cases)
    {
        const auto bytes = c.bytes();
        ASSERT_GT(bytes.size(), 12u) << c.name;
        std::size_t largest = 0;
        const auto result = readGuarded(c.name, bytes, &largest);
        if (countsMallocLevel())
        {
            EXPECT_LE(largest, (std::size_t) ImpulseResponseReader::maxFileBytes) << c.name;
        }
        if (c.plainFormat != nullptr)
        {
            ASSERT_TRUE(result.ok()) << c.name << ": " << result.error;
            const auto plain = readGuarded(c.plainFormat, Samples::build(formatNamed(c.plainFormat), Metadata::none));
            expectSameSamples(result.buffer, plain.buffer, c.name);
        }
        else
        {
            EXPECT_FALSE(result.ok()) << c.name;
            EXPECT_TRUE(result.error.contains(c.refusal)) << c.name << ": " << result.error;
        }
    }
}

TEST(ImpulseResponseFiles, SampleDataCutShortKeepsItsWholeFrames)
{
    // A partial download: what arrived of the response is kept, to its last whole frame.
    for (const auto* name : {"WAV 24-bit stereo", "AIFF 16-bit stereo", "RF64 16-bit stereo"})
    {
        const auto& format = formatNamed(name);
        const auto whole = Samples::build(format, Metadata::none);
        const auto full = readGuarded(name, whole);
        ASSERT_TRUE(full.ok()) << name << ": " << full.error;
        const auto frameBytes = (std::size_t)(format.channels * format.encoding.bits / 8);
        // 100 frames and a half missing.
        const auto cut = readGuarded(name, whole.substr(0, whole.size() - 100 * frameBytes - frameBytes / 2));
        ASSERT_TRUE(cut.ok()) << name << ": " << cut.error;
        ASSERT_EQ(cut.buffer.getNumSamples(), Samples::frames - 101) << name;
        for (int ch = 0; ch < format.channels; ++ch)
            for (int i = 0; i < cut.buffer.getNumSamples(); ++i)
                ASSERT_EQ(cut.buffer.getSample(ch, i), full.buffer.getSample(ch, i)) << name << ", sample " << i;
    }
}
