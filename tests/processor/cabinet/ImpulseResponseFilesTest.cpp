// Impulse-response files as they come from the web: valid files of every container read the same
// samples whatever metadata they carry, and damaged ones are read or refused at once, without the
// framework's readers looping, dividing by zero or allocating what a header claims.
#include "AllocationCounter.h"
#include "AudioFileBuilder.h"
#include "ImpulseResponseSamples.h"
#include "ReadWatchdog.h"
#include "processor/cabinet/AudioContainerSanitiser.h"
#include "processor/cabinet/ImpulseResponseReader.h"

#include <functional>
#include <gtest/gtest.h>

using namespace orvel::test;

namespace
{
using Samples = ImpulseResponseSamples;
using Metadata = Samples::Metadata;

// Looks a format up by its exact name in the shared sample table; the cases below refer to formats
// only by these names.
const Samples::Format& formatNamed(const std::string& name)
{
    for (const auto& format : Samples::formats())
        if (name == format.name)
            return format;
    // An unknown name throws, so a mistyped format name stops the test instead of quietly
    // comparing against some other file.
    throw std::invalid_argument(name);
}

// Reads `bytes` through a file on disk, as every load does, within a second.
ImpulseResponseReader::Result readGuarded(const char* what, const std::string& bytes, std::size_t* largest = nullptr)
{
    // One watchdog serves every read in this file, and each guarded read gets one second before it
    // counts as hung.
    static ReadWatchdog watchdog{std::chrono::milliseconds(1000)};
    // The bytes go through a real temporary file, because the reader takes a path. The label is
    // cut to 12 characters and given a neutral ".ir" suffix for the file name.
    TempAudioFile file(std::string(what).substr(0, 12) + ".ir", bytes);
    ImpulseResponseReader::Result result;
    watchdog.guard(what,
                   [&]
                   {
                       // The counter lives only inside the guarded call, so the largest allocation
                       // it records belongs to this one read and to nothing around it.
                       ScopedAllocationCounter counter;
                       result = ImpulseResponseReader::read(file.path());
                       // Callers that pass no pointer skip the measurement; the damaged-file cases
                       // pass one to bound what a lying header can make the reader allocate.
                       if (largest != nullptr)
                           *largest = counter.largestAllocation();
                   });
    // The result is returned even when the read failed, so callers can check both ok() and the
    // error text.
    return result;
}

// Compares exactly, with no tolerance: the channel count, the frame count, then every sample. The
// first difference stops the check and names its channel and index.
void expectSameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, const std::string& what)
{
    ASSERT_EQ(a.getNumChannels(), b.getNumChannels()) << what;
    ASSERT_EQ(a.getNumSamples(), b.getNumSamples()) << what;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ(a.getSample(ch, i), b.getSample(ch, i)) << what << ", channel " << ch << ", sample " << i;
}

// Finds where a chunk's length field sits in the assembled bytes, 4 bytes past the chunk's start
// (just after its id); adding 4 more gives the start of the body.
std::uint32_t chunkLengthOffset(const AudioFileBuilder& builder, const std::string& id, int occurrence = 0)
{
    // The occurrence count goes down at each chunk with a matching id, so 0 picks the first such
    // chunk, 1 the second, and so on.
    for (size_t i = 0; i < builder.chunks.size(); ++i)
        if (builder.chunks[i].id == id && occurrence-- == 0)
            return (std::uint32_t) builder.chunkStarts[i] + 4;
    // A missing id throws, so a patch can never land at some arbitrary offset.
    throw std::invalid_argument(id);
}

// Writes the low `width` bytes of `value` least significant first; for example, 0x7fffffff with
// width 4 becomes ff ff ff 7f.
void patchLe(std::string& bytes, std::size_t at, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + (size_t) i] = (char) ((value >> (8 * i)) & 0xff);
}

// Does the same as patchLe, most significant byte first, for the big-endian fields of AIFF;
// 0x7fffffff with width 4 becomes 7f ff ff ff.
void patchBe(std::string& bytes, std::size_t at, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + (size_t) i] = (char) ((value >> (8 * (width - 1 - i))) & 0xff);
}
} // namespace

TEST(ImpulseResponseFiles, ValidFilesReadTheirSamplesWhateverMetadataTheyCarry)
{
    // Every format is first read bare, then checked against the encoded response, and that bare
    // read becomes the reference for the tagged variants.
    for (const auto& format : Samples::formats())
    {
        const auto plain = readGuarded(format.name, Samples::build(format, Metadata::none));
        ASSERT_TRUE(plain.ok()) << format.name << ": " << plain.error;
        EXPECT_EQ(plain.sampleRate, (double) Samples::rate) << format.name;
        ASSERT_EQ(plain.buffer.getNumChannels(), format.channels) << format.name;
        ASSERT_EQ(plain.buffer.getNumSamples(), Samples::frames) << format.name;

        const auto expected = Samples::response(format.channels);
        // Expected values go through AudioFileBuilder::stored, so each sample is compared with
        // what its encoding can hold, not with the float it started as.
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
            // FLAC has no "after the samples" variant to build, so that pairing is skipped and not
            // counted as a pass.
            if (format.kind == Samples::Kind::flac && metadata == Metadata::after)
                continue; // FLAC's metadata blocks precede its frames
            const auto tagged = readGuarded(format.name, Samples::build(format, metadata));
            ASSERT_TRUE(tagged.ok()) << where << ": " << tagged.error;
            EXPECT_EQ(tagged.sampleRate, plain.sampleRate) << where;
            // Metadata placed before or after the samples must leave the sample rate and every
            // sample bit-identical to the bare file.
            expectSameSamples(tagged.buffer, plain.buffer, where);
        }
    }
}

// The framework's readers turn the text of metadata they know (WAV INFO, labels and broadcast
// chunks, AIFF names and comments) into framework strings from its bytes unchecked; a response's
// metadata never reaches them: only the format and sample chunks are handed on (and the FLAC
// reader reads no text). Checked with metadata text that is overlong, surrogate and stray bytes.
TEST(ImpulseResponseFiles, MetadataTextNeverBecomesFrameworkText)
{
    // Takes the bytes by value and overwrites every occurrence of each known metadata text with a
    // fixed 8-byte ill-formed pattern, repeated over the text's length. The length of each text,
    // and so the file layout, is unchanged.
    const auto illFormed = [](std::string bytes)
    {
        for (const std::string& text :
             std::vector<std::string>{"Cab 4x12", "Orvel tests ", "Cabinet peak marker", "TITLE=Cab", "Note"})
            for (auto at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1))
                for (std::size_t i = 0; i < text.size(); ++i)
                    bytes[at + i] = "\xc0\xbc\xed\xa0\x80\xc1\x81\xff"[i % 8];
        return bytes;
    };
    for (const auto& format : Samples::formats())
    {
        // The damaged text is built once; the same bytes go both to the reader and to the
        // sanitiser below.
        const auto bytes = illFormed(Samples::build(format, Metadata::before));
        const auto plain = readGuarded(format.name, Samples::build(format, Metadata::none));
        const auto tagged = readGuarded(format.name, bytes);
        ASSERT_TRUE(tagged.ok()) << format.name << ": " << tagged.error;
        expectSameSamples(tagged.buffer, plain.buffer, format.name);

        // The sanitiser's output is what would reach the framework; a FLAC file is handed on as it
        // came, because only the WAV and AIFF containers are rebuilt.
        const auto container = AudioContainerSanitiser::sanitise(bytes);
        ASSERT_TRUE(container.ok()) << format.name;
        const bool flac = container.container == AudioContainerSanitiser::Container::flac;
        const auto& handedOn = flac ? bytes : container.bytes;
        std::unique_ptr<juce::AudioFormat> reading;
        if (flac)
            reading = std::make_unique<juce::FlacAudioFormat>();
        else if (container.container == AudioContainerSanitiser::Container::aiff)
            reading = std::make_unique<juce::AiffAudioFormat>();
        else
            reading = std::make_unique<juce::WavAudioFormat>();
        // The memory stream does not copy, so `handedOn` must outlive the reader. The framework
        // reader is made directly, to inspect what it parsed.
        const std::unique_ptr<juce::AudioFormatReader> reader(
            reading->createReaderFor(new juce::MemoryInputStream(handedOn.data(), handedOn.size(), false), true));
        ASSERT_NE(reader, nullptr) << format.name;
        // An empty metadata map shows that no text chunk reached the framework's parser at all.
        EXPECT_EQ(reader->metadataValues.size(), 0) << format.name << ": " << reader->metadataValues.getDescription();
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
        // Exactly one of plainFormat and refusal is set in each case; which one is set picks the
        // branch in the loop below.
        const char* plainFormat; // read: the same samples as this format's plain file
        const char* refusal;     // else refused with a message holding this
    };

    // Builds the bare 16-bit mono WAV into the caller's builder, then appends the tail chunks and
    // reassembles. The caller keeps the builder so chunkLengthOffset can find the added chunks.
    const auto wavWithTail = [](std::vector<AudioFileBuilder::Chunk> tail, AudioFileBuilder& builder)
    {
        Samples::build(formatNamed("WAV 16-bit mono"), Metadata::none, &builder);
        builder.chunks.insert(builder.chunks.end(), tail.begin(), tail.end());
        return builder.assemble();
    };
    // The WAV carries cue and label chunks after its samples, and `cut` bytes are then dropped
    // from its end. Samples::wavMetadata() is indexed directly, at positions 1 and 2.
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
            // The chunk's body is only 64 bytes, but its length field is patched to claim
            // 0x7fffffff. A reader that trusts it would allocate about 2 GiB or run past the end.
            patchLe(bytes, chunkLengthOffset(b, id), 0x7fffffff, 4);
            return bytes;
        };
    };
    const auto wavBits = [&](std::uint64_t bits)
    {
        return [&, bits]
        {
            AudioFileBuilder b;
            auto bytes = Samples::build(formatNamed("WAV 16-bit mono"), Metadata::none, &b);
            // Offset 14 into the fmt body is the bits-per-sample field, which is 2 bytes wide.
            patchLe(bytes, chunkLengthOffset(b, "fmt ") + 4 + 14, bits, 2);
            return bytes;
        };
    };
    // The AIFF counterpart of wavWithTail, built on the bare 16-bit stereo AIFF.
    const auto aiffWithTail = [](std::vector<AudioFileBuilder::Chunk> tail, AudioFileBuilder& builder)
    {
        Samples::build(formatNamed("AIFF 16-bit stereo"), Metadata::none, &builder);
        builder.chunks.insert(builder.chunks.end(), tail.begin(), tail.end());
        return builder.assemble();
    };
    // A file holding nothing but a COMM chunk, so the reader must judge the header with no sample
    // data to fall back on.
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
             // Within the fmt body, offset 4 is the sample rate, 8 the byte rate and 14 the bits
             // per sample; all three are made implausible at once.
             const auto fmt = chunkLengthOffset(b, "fmt ") + 4;
             patchLe(bytes, fmt + 4, 0xffffffff, 4);
             patchLe(bytes, fmt + 8, 0x80000000, 4);
             patchLe(bytes, fmt + 14, 65, 2);
             return bytes;
         },
         nullptr, "sample rate"},
        // Sample sizes libsndfile refuses too: no bits, or more than 32 integer bits.
        {"WAV fmt with 0 bits", wavBits(0), nullptr, "0 bits"},
        {"WAV fmt with 33 bits", wavBits(33), nullptr, "33 bits"},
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
             // The comment count 45000 is written big-endian, yet only 8 bytes follow it, far
             // fewer than that many comments would need.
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
             // The Ogg file is encoded on the spot through the framework's own writer, so no file
             // needs to be stored for it.
             juce::MemoryBlock block;
             {
                 juce::AudioBuffer<float> buffer(1, 4096);
                 for (int i = 0; i < buffer.getNumSamples(); ++i)
                     buffer.setSample(0, i, 0.5f * std::exp(-0.01f * (float) i));
                 juce::OggVorbisAudioFormat ogg;
                 std::unique_ptr<juce::AudioFormatWriter> writer(
                     ogg.createWriterFor(new juce::MemoryOutputStream(block, false), 44100, 1, 16, {}, 0));
                 // If no writer could be made, the block stays empty and the 12-byte check in the
                 // loop reports it.
                 if (writer != nullptr)
                     writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
             }
             // The inner scope has already destroyed the writer, so its stream is finished before
             // the block is copied out.
             return std::string(static_cast<const char*>(block.getData()), block.getSize());
         },
         nullptr, "Ogg"},
    };

    for (const auto& c : cases)
    {
        const auto bytes = c.bytes();
        // Every case must give at least 12 bytes, the size of a container header, so a generator
        // that produced nothing fails on its own.
        ASSERT_GT(bytes.size(), 12u) << c.name;
        std::size_t largest = 0;
        const auto result = readGuarded(c.name, bytes, &largest);
        // The allocation bound is checked only when countsMallocLevel() reports true; it caps any
        // single allocation at maxFileBytes.
        if (countsMallocLevel())
        {
            EXPECT_LE(largest, (std::size_t) ImpulseResponseReader::maxFileBytes) << c.name;
        }
        if (c.plainFormat != nullptr)
        {
            ASSERT_TRUE(result.ok()) << c.name << ": " << result.error;
            // A damaged file that is read must give exactly the samples of the bare file of its
            // format, so tolerating damage never alters the response.
            const auto plain = readGuarded(c.plainFormat, Samples::build(formatNamed(c.plainFormat), Metadata::none));
            expectSameSamples(result.buffer, plain.buffer, c.name);
        }
        else
        {
            EXPECT_FALSE(result.ok()) << c.name;
            // Refusals are matched on part of the message only, so the wording around the key
            // phrase can change.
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
        // For 24-bit stereo, a frame is 2 × 24 / 8 = 6 bytes, so the cut removes 100 × 6 + 3 = 603
        // bytes.
        const auto frameBytes = (std::size_t)(format.channels * format.encoding.bits / 8);
        // 100 frames and a half missing.
        const auto cut = readGuarded(name, whole.substr(0, whole.size() - 100 * frameBytes - frameBytes / 2));
        ASSERT_TRUE(cut.ok()) << name << ": " << cut.error;
        // Frames that survive the cut must match the full read exactly, in each channel.
        ASSERT_EQ(cut.buffer.getNumSamples(), Samples::frames - 101) << name;
        for (int ch = 0; ch < format.channels; ++ch)
            for (int i = 0; i < cut.buffer.getNumSamples(); ++i)
                ASSERT_EQ(cut.buffer.getSample(ch, i), full.buffer.getSample(ch, i)) << name << ", sample " << i;
    }
}

namespace
{
// 4800 frames at 48000 Hz is a tenth of a second of response.
constexpr int looseFrames = 4800;
constexpr std::uint32_t looseRate = 48000;

// A decaying response of `frames` frames, interleaved, below full scale, with negative samples.
std::vector<float> longResponse(int channels, int frames)
{
    std::vector<float> x((size_t) (frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            x[(size_t) (i * channels + ch)] = (float) (0.9 * std::exp(-i / 800.0) * std::cos(0.3 * i + ch));
    return x;
}

// A minimal WAV: just a fmt chunk and a data chunk, in the chosen container. Each test patches the
// builder's result.
std::string wavFile(AudioFileBuilder& b, int channels, AudioFileBuilder::Encoding encoding, int frames = looseFrames,
                    bool extensible = false, AudioFileBuilder::Container container = AudioFileBuilder::Container::riff)
{
    b.container = container;
    b.chunks = {{"fmt ", AudioFileBuilder::wavFormat(channels, looseRate, encoding, extensible)},
                {"data", AudioFileBuilder::sampleBytes(longResponse(channels, frames), encoding, true)}};
    return b.assemble();
}

// A minimal AIFF or AIFC of one channel of 16-bit big-endian samples. Passing `compression` is
// what makes the AIFC COMM chunk carry a compression type.
std::string aiffFile(AudioFileBuilder& b, AudioFileBuilder::Container container = AudioFileBuilder::Container::aiff,
                     const char* compression = nullptr)
{
    b.container = container;
    b.chunks = {{"COMM", AudioFileBuilder::aiffCommon(1, looseFrames, 16, looseRate, compression)},
                {"SSND", std::string(8, '\0') +
                             AudioFileBuilder::sampleBytes(longResponse(1, looseFrames), {16, false, true}, false)}};
    return b.assemble();
}
} // namespace

TEST(ImpulseResponseFiles, LooseButValidFilesReadWhole)
{
    // Files as recorders, editors, converters and unfinished writers leave them: header fields
    // that only restate others (byte rate, block size) written wrong, outer sizes never filled in
    // or filled in wrong, bytes after the container. libsndfile reads each of them whole, and so
    // did the framework's reader for most; a response cut to a few samples would still load.
    using B = AudioFileBuilder;
    using E = B::Encoding;
    // Encodings for the cases: 16-, 24- and 8-bit integer, and 32-bit float.
    const E pcm16{16, false, false}, pcm24{24, false, false}, float32{32, true, false}, pcm8{8, false, false};

    struct Case
    {
        const char* name;
        std::function<std::string()> loose;
        // The loose file must read back the same samples as this one, so each case carries its own
        // reference.
        std::function<std::string()> clean; // the same response, written by the book
        // Frames the clean file must hold; only the odd-length 8-bit case differs from
        // looseFrames.
        int frames = looseFrames;
    };

    const auto wav16 = [=]
    {
        B b;
        return wavFile(b, 1, pcm16);
    };
    const auto wav24Stereo = [=]
    {
        B b;
        return wavFile(b, 2, pcm24);
    };
    const auto aiff16 = []
    {
        B b;
        return aiffFile(b);
    };
    // The clean 16-bit mono WAV with one field of its fmt chunk changed.
    const auto wav16Format = [=](std::size_t offset, std::uint64_t value, int width)
    {
        return [=]
        {
            B b;
            auto bytes = wavFile(b, 1, pcm16);
            patchLe(bytes, chunkLengthOffset(b, "fmt ") + 4 + offset, value, width);
            return bytes;
        };
    };
    const auto withRiffSize = [=](std::uint64_t size)
    {
        return [=]
        {
            auto bytes = wav16();
            // The RIFF size is the 4-byte field right after "RIFF". A correct value is the file
            // size minus 8, e.g. 9644 - 8 = 9636 for the 16-bit mono file.
            patchLe(bytes, 4, size, 4);
            return bytes;
        };
    };
    const auto withFormSize = [=](std::uint64_t size, B::Container container)
    {
        return [=]
        {
            B b;
            // AIFC is given the "NONE" compression type so that its samples stay plain big-endian
            // PCM.
            auto bytes = aiffFile(b, container, container == B::Container::aifc ? "NONE" : nullptr);
            patchBe(bytes, 4, size, 4);
            return bytes;
        };
    };
    // 24-bit stereo samples each in a 4-byte block: in its low three bytes with the sign extended
    // (what ALSA's arecord writes), or in its high three bytes.
    const auto wav24In32 = [=](bool highBytes)
    {
        return [=]
        {
            B b;
            const auto packed = wavFile(b, 2, pcm24);
            const auto data = chunkLengthOffset(b, "data") + 4;
            std::string samples;
            // Takes the packed 3-byte samples from the data body onwards and widens each to 4
            // bytes.
            for (auto at = (std::size_t) data; at + 3 <= packed.size(); at += 3)
            {
                // The third little-endian byte holds the sign, so the padding byte is 0xff for a
                // negative sample and 0x00 otherwise.
                const auto top = (char) ((std::uint8_t) packed[at + 2] >= 0x80 ? 0xff : 0x00);
                // Low placement appends the sign byte after the three sample bytes; high placement
                // puts a zero byte before them, so the sample fills the top three bytes of the
                // block.
                samples += highBytes ? std::string(1, '\0') + packed.substr(at, 3) : packed.substr(at, 3) + top;
            }
            // The fmt chunk is rebuilt for 32-bit blocks, so the byte rate and block align
            // describe 4-byte samples before the bits field is lowered to 24.
            b.chunks[0].body = B::wavFormat(2, looseRate, E{32, false, false});
            patchLe(b.chunks[0].body, 14, 24, 2); // the bits field: 24 valid bits in each 32-bit block
            b.chunks[1].body = samples;
            return b.assemble();
        };
    };
    // Samples of fewer valid bits than their bytes hold: the bits field (and, extensible, the
    // valid bits) set to `bits` and `validBits` in a clean file of whole-byte samples, whose
    // samples libsndfile then reads unchanged (it reads every byte of each sample).
    const auto withValidBits = [=](int channels, E encoding, bool extensible, int bits, int validBits)
    {
        return [=]
        {
            B b;
            // Only the bits field at offset 14, and for extensible files the valid-bits field at
            // offset 18, are changed. The sample bytes stay whole, so the clean file reads the
            // same.
            auto bytes = wavFile(b, channels, encoding, looseFrames, extensible);
            const auto fmt = chunkLengthOffset(b, "fmt ") + 4;
            patchLe(bytes, fmt + 14, (std::uint64_t) bits, 2);
            if (extensible)
                patchLe(bytes, fmt + 18, (std::uint64_t) validBits, 2);
            return bytes;
        };
    };

    // In every case the loose file must read as its clean file does, with the same rate and
    // identical samples.
    const std::vector<Case> cases{
        {"WAV byte rate 88200 (should be 96000)", wav16Format(8, 88200, 4), wav16},
        {"WAV byte rate 0", wav16Format(8, 0, 4), wav16},
        {"WAV block align 0", wav16Format(12, 0, 2), wav16},
        {"WAV 24-bit stereo, byte rate off by one",
         [=]
         {
             B b;
             auto bytes = wavFile(b, 2, pcm24);
             // Correct is 48000 × 6 = 288000 bytes per second for 24-bit stereo; one more than
             // that is written.
             patchLe(bytes, chunkLengthOffset(b, "fmt ") + 4 + 8, looseRate * 6 + 1, 4);
             return bytes;
         },
         wav24Stereo},
        {"WAV float with a fact chunk, byte rate 0",
         [=]
         {
             B b;
             wavFile(b, 1, float32);
             // cbSize 0 is appended to the fmt body, then its byte rate, at body offset 8, is
             // zeroed. The fact chunk holding the frame count goes between fmt and data.
             b.chunks[0].body += std::string(2, '\0'); // cbSize 0, as float writers add
             patchLe(b.chunks[0].body, 8, 0, 4);
             std::string fact;
             B::le(fact, looseFrames, 4);
             b.chunks.insert(b.chunks.begin() + 1, {"fact", fact});
             return b.assemble();
         },
         [=]
         {
             B b;
             return wavFile(b, 1, float32);
         }},
        {"WAV extensible 24-bit stereo, byte rate and block align 0",
         [=]
         {
             B b;
             auto bytes = wavFile(b, 2, pcm24, looseFrames, true);
             patchLe(bytes, chunkLengthOffset(b, "fmt ") + 4 + 8, 0, 4);
             patchLe(bytes, chunkLengthOffset(b, "fmt ") + 4 + 12, 0, 2);
             return bytes;
         },
         wav24Stereo},
        {"WAV 24-bit stereo in 4-byte blocks, low bytes, sign extended", wav24In32(false), wav24Stereo},
        {"WAV 24-bit stereo in 4-byte blocks, high bytes", wav24In32(true), wav24Stereo},
        {"WAV 20-bit stereo in 3-byte samples", withValidBits(2, pcm24, false, 20, 20), wav24Stereo},
        {"WAV extensible 20-bit stereo in 3-byte samples", withValidBits(2, pcm24, true, 20, 20), wav24Stereo},
        {"WAV extensible 24-bit stereo, 20 valid bits", withValidBits(2, pcm24, true, 24, 20), wav24Stereo},
        {"WAV 12-bit in 2-byte samples", withValidBits(1, pcm16, false, 12, 12), wav16},
        {"WAV extensible 16-bit, 12 valid bits", withValidBits(1, pcm16, true, 16, 12), wav16},
        {"WAV RIFF size 100 (file holds 9644 bytes)", withRiffSize(100), wav16},
        {"WAV RIFF size 36", withRiffSize(36), wav16},
        {"WAV RIFF size 0", withRiffSize(0), wav16},
        {"WAV RIFF size past the file's end", withRiffSize(100000), wav16},
        {"WAV RIFF size 8 and data size 0 (a writer that never closed the file)",
         [=]
         {
             B b;
             auto bytes = wavFile(b, 1, pcm16);
             // A RIFF size of 8 and a data size of 0 leave only the file's real length to say
             // where the samples end.
             patchLe(bytes, 4, 8, 4);
             patchLe(bytes, chunkLengthOffset(b, "data"), 0, 4);
             return bytes;
         },
         wav16},
        {"WAV RIFF size 100, label chunks after the samples",
         [=]
         {
             B b;
             wavFile(b, 1, pcm16);
             b.chunks.push_back(Samples::wavMetadata()[1]);
             b.chunks.push_back(Samples::wavMetadata()[2]);
             auto bytes = b.assemble();
             // The RIFF size is patched after assembly, so the label chunks lie outside the
             // claimed container as well.
             patchLe(bytes, 4, 100, 4);
             return bytes;
         },
         wav16},
        {"WAV followed by 7 zero bytes", [=] { return wav16() + std::string(7, '\0'); }, wav16},
        {"WAV followed by an ID3v1 tag", [=] { return wav16() + "TAG" + std::string(125, 'x'); }, wav16},
        {"WAV followed by bytes that read as a format chunk running past the end",
         [=] { return wav16() + "fmt " + std::string("\xff\xff\xff\x7f", 4) + std::string(20, 'x'); }, wav16},
        {"WAV 8-bit, odd data chunk without its pad byte, then a LIST chunk",
         [=]
         {
             B b;
             // 4801 frames of 8-bit mono give an odd data length; the builder's pad byte is
             // removed next.
             auto bytes = wavFile(b, 1, pcm8, looseFrames + 1);
             bytes.pop_back(); // the pad byte
             bytes += "LIST";
             // A LIST length of 16 covers "INFO", the "ISFT" subchunk id, its 4-byte length and
             // its 4 bytes of text: 4 + 4 + 4 + 4.
             B::le(bytes, 16, 4);
             bytes += std::string("INFOISFT\x04\0\0\0", 12);
             bytes += "Orvl";
             // The RIFF size is set correctly here, to the file size minus 8, so the only flaw
             // left is the missing pad byte.
             patchLe(bytes, 4, bytes.size() - 8, 4);
             return bytes;
         },
         [=]
         {
             B b;
             return wavFile(b, 1, pcm8, looseFrames + 1);
         },
         looseFrames + 1},
        {"RF64 whose ds64 RIFF size says 100",
         [=]
         {
             B b;
             auto bytes = wavFile(b, 1, pcm16, looseFrames, false, B::Container::rf64);
             // In RF64, offset 20 is the 8-byte RIFF size inside the ds64 chunk, after "RF64", its
             // size, "WAVE", "ds64" and the ds64 length.
             patchLe(bytes, 20, 100, 8);
             return bytes;
         },
         [=]
         {
             B b;
             return wavFile(b, 1, pcm16, looseFrames, false, B::Container::rf64);
         }},
        {"AIFF FORM size 100", withFormSize(100, B::Container::aiff), aiff16},
        {"AIFF FORM size 0", withFormSize(0, B::Container::aiff), aiff16},
        {"AIFF FORM size past the file's end", withFormSize(100000, B::Container::aiff), aiff16},
        {"AIFC FORM size 100", withFormSize(100, B::Container::aifc),
         []
         {
             B b;
             return aiffFile(b, B::Container::aifc, "NONE");
         }},
        {"AIFF followed by 5 zero bytes", [=] { return aiff16() + std::string(5, '\0'); }, aiff16},
        {"AIFF followed by bytes that read as a COMM chunk running past the end",
         [=] { return aiff16() + "COMM" + std::string("\x7f\xff\xff\xff", 4) + std::string(20, 'x'); }, aiff16},
        {"AIFF COMM frame count 4700, its SSND holding 4800 frames",
         [=]
         {
             B b;
             auto bytes = aiffFile(b);
             // COMM body offset 2 is the frame count, after the 2-byte channel count; it now
             // claims 4700 frames while the SSND holds 4800.
             patchBe(bytes, chunkLengthOffset(b, "COMM") + 4 + 2, looseFrames - 100, 4);
             return bytes;
         },
         aiff16},
        {"AIFF SSND size 0 (a writer that never closed the file)",
         [=]
         {
             B b;
             auto bytes = aiffFile(b);
             // SSND's length is zeroed, as a writer that never finished the file leaves it.
             patchBe(bytes, chunkLengthOffset(b, "SSND"), 0, 4);
             return bytes;
         },
         aiff16},
    };

    for (const auto& c : cases)
    {
        // The clean file is read and checked first, so a broken reference is reported as such and
        // not blamed on the loose file.
        const auto clean = readGuarded(c.name, c.clean());
        ASSERT_TRUE(clean.ok()) << c.name << " (clean file): " << clean.error;
        ASSERT_EQ(clean.buffer.getNumSamples(), c.frames) << c.name << " (clean file)";
        const auto loose = readGuarded(c.name, c.loose());
        // A refused loose file is recorded as a failure and the loop goes on, so one case cannot
        // hide the rest.
        if (!loose.ok())
        {
            ADD_FAILURE() << c.name << ": " << loose.error;
            continue;
        }
        // The sample rate is checked against the value written, since a loose header could derive
        // it from a wrong byte rate.
        EXPECT_EQ(loose.sampleRate, (double) looseRate) << c.name;
        expectSameSamples(loose.buffer, clean.buffer, c.name);
    }
}
