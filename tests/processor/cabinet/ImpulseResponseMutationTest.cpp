// Damaged impulse-response files made deterministically from valid ones of each container: length
// fields set to the values that break parsers, header fields set to extremes, cuts at every chunk
// boundary, duplicated and missing chunks, and bit flips. Every one must come back within a second,
// read or refused, without a crash, a sanitizer report or an allocation past the file limit; a
// response that is read must be one the convolution can take.
#include "AllocationCounter.h"
#include "AudioFileBuilder.h"
#include "ImpulseResponseSamples.h"
#include "ReadWatchdog.h"
#include "processor/cabinet/ImpulseResponseReader.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>

using namespace orvel::test;

namespace
{
using Samples = ImpulseResponseSamples;

// A byte range that put overwrites: its offset from the start of the file and its width in bytes,
// from 2 to 4 here.
struct Field
{
    std::size_t offset;
    int width;
};

// A valid file and where its fields and chunks are.
struct Base
{
    std::string bytes;
    // The byte order put uses for every field of this file: true for AIFF-family and FLAC bases,
    // false for RIFF and RF64 bases.
    bool bigEndian = false;
    std::vector<Field> lengths;                              // size fields: container, chunks (and FLAC block lengths)
    std::vector<Field> header;                               // format fields
    std::vector<std::pair<std::size_t, std::size_t>> chunks; // [start, end) of each chunk
};

// Looks up a sample by its exact name with a linear search. An unknown name throws
// std::invalid_argument, so a misspelt base in the test list ends the test with an exception
// instead of quietly testing less.
const Samples::Format& formatNamed(const std::string& name)
{
    for (const auto& format : Samples::formats())
        if (name == format.name)
            return format;
    throw std::invalid_argument(name);
}

// Builds a RIFF, RF64 or FORM file with metadata both before and after the samples. The builder
// keeps the chunk list from build, the matching metadata set is appended after the sample chunk,
// and the whole file is assembled again. Lengths, header fields and chunk ranges therefore all
// refer to these final bytes.
Base chunkedBase(const char* formatName)
{
    const auto& format = formatNamed(formatName);
    AudioFileBuilder builder;
    Samples::build(format, Samples::Metadata::before, &builder);
    // Metadata after the samples too.
    const auto aiffLike = builder.bigEndian();
    const auto tail = aiffLike ? Samples::aiffMetadata() : Samples::wavMetadata();
    builder.chunks.insert(builder.chunks.end(), tail.begin(), tail.end());

    Base base;
    base.bytes = builder.assemble();
    base.bigEndian = aiffLike;
    // The container's own size field follows its four-byte tag. For RF64, three more fixed offsets
    // are listed as lengths, so they get the length values rather than the header values.
    base.lengths.push_back({4, 4});
    if (builder.container == AudioFileBuilder::Container::rf64)
        for (const std::size_t at : {16u, 20u, 28u})
            base.lengths.push_back({at, 4});
    for (size_t i = 0; i < builder.chunks.size(); ++i)
    {
        const auto start = builder.chunkStarts[i];
        // Each chunk has a four-byte id and then a four-byte size, so its size sits at start + 4
        // and its body at start + 8. Its range runs to the next chunk's start, or to the end of
        // the file for the last chunk.
        base.lengths.push_back({start + 4, 4});
        base.chunks.emplace_back(start, i + 1 < builder.chunks.size() ? builder.chunkStarts[i + 1] : base.bytes.size());
        const auto body = start + 8;
        const auto& id = builder.chunks[i].id;
        // The standard fmt layout: tag, channels, rate, byte rate, block align, bits, extension
        // size, valid bits, and at offset 24 the first four bytes of the sub-format. Fields past
        // the body are skipped: a plain 16-byte body keeps only the first six fields, because 16 +
        // 2 > 16.
        if (id == "fmt ")
            for (const Field f : {Field{0, 2}, {2, 2}, {4, 4}, {8, 4}, {12, 2}, {14, 2}, {16, 2}, {18, 2}, {24, 4}})
                if (f.offset + (size_t) f.width <= builder.chunks[i].body.size())
                    base.header.push_back({body + f.offset, f.width});
        // COMM holds the channels, frame count and sample size, then the 80-bit rate as a 2-byte
        // exponent and two 4-byte mantissa halves. AIFC adds the compression type at offset 18,
        // which a plain 18-byte AIFF body drops.
        if (id == "COMM")
            for (const Field f : {Field{0, 2}, {2, 4}, {6, 2}, {8, 2}, {10, 4}, {14, 4}, {18, 4}})
                if (f.offset + (size_t) f.width <= builder.chunks[i].body.size())
                    base.header.push_back({body + f.offset, f.width});
        // The offset and block size lead every SSND body. build always prepends these eight bytes,
        // so no bounds check is needed.
        if (id == "SSND")
            for (const Field f : {Field{0, 4}, {4, 4}})
                base.header.push_back({body + f.offset, f.width});
    }
    return base;
}

Base flacBase(const char* formatName)
{
    Base base;
    base.bytes = Samples::build(formatNamed(formatName), Samples::Metadata::before);
    base.bigEndian = true;
    // STREAMINFO: block sizes, frame sizes, then rate / channels / bits / total samples packed.
    for (const Field f : {Field{8, 2}, {10, 2}, {12, 3}, {15, 3}, {18, 4}, {22, 4}})
        base.header.push_back(f);
    // Offset 4 skips the stream marker. Each block header is a type byte, with the last-block flag
    // in its top bit, followed by a big-endian 24-bit length. A block that claims more than the
    // file holds is clipped to the end of the file, and after the loop pos is where the frames
    // begin.
    std::size_t pos = 4;
    while (pos + 4 <= base.bytes.size())
    {
        const auto length = ((std::size_t)(std::uint8_t) base.bytes[pos + 1] << 16) |
                            ((std::size_t)(std::uint8_t) base.bytes[pos + 2] << 8) | (std::uint8_t) base.bytes[pos + 3];
        base.lengths.push_back({pos + 1, 3});
        base.chunks.emplace_back(pos, std::min(pos + 4 + length, base.bytes.size()));
        const bool last = ((std::uint8_t) base.bytes[pos] & 0x80) != 0;
        pos += 4 + length;
        if (last)
            break;
    }
    // The first frames, as chunks to cut at, duplicate or drop.
    for (std::size_t at = pos; at < base.bytes.size(); at += 97)
        base.chunks.emplace_back(at, std::min(at + 97, base.bytes.size()));
    return base;
}

// Writes the low width bytes of value at field.offset, most significant byte first when bigEndian
// is set. Higher bits are dropped, and bytes past the end of a cut file are skipped. Example: with
// width 2, the value 0x8310 gives 10 83 little-endian and 83 10 big-endian; 0xffffffff in a 3-byte
// field becomes ff ff ff.
void put(std::string& bytes, const Field& field, std::uint64_t value, bool bigEndian)
{
    for (int i = 0; i < field.width; ++i)
    {
        const auto shift = 8 * (bigEndian ? field.width - 1 - i : i);
        if (field.offset + (size_t) i < bytes.size())
            bytes[field.offset + (size_t) i] = (char) ((value >> shift) & 0xff);
    }
}

// Deterministic on every platform: only the engine's raw output is used, never a distribution.
std::vector<std::string> mutations(const Base& base, std::uint32_t seed, std::size_t count)
{
    // The systematic cases come first, in a fixed order, and random ones then fill up to count. If
    // the systematic cases already reach count, none are random and more than count are returned.
    // The seed fixes every draw, including the one made per header field below.
    std::mt19937 random(seed);
    const auto& original = base.bytes;
    const auto size = original.size();
    std::vector<std::string> cases;
    const auto add = [&](std::string bytes) { cases.push_back(std::move(bytes)); };

    const auto lengthValues = [&](const Field& f)
    {
        // pastEnd is one more than the number of bytes after the field, so a size of pastEnd
        // reaches one byte past the end of the file. Example: for a 1000-byte file and a field at
        // offset 4 with width 4, 1000 − 8 + 1 = 993. The min keeps the subtraction from wrapping
        // when a field lies past the end.
        const std::uint64_t pastEnd = size - std::min(size, f.offset + (size_t) f.width) + 1;
        return std::vector<std::uint64_t>{0, 1, 0x7fffffff, 0xffffffff, pastEnd, pastEnd + 1, pastEnd + 7};
    };
    for (const auto& f : base.lengths)
        for (const auto value : lengthValues(f))
        {
            auto bytes = original;
            put(bytes, f, value, base.bigEndian);
            add(std::move(bytes));
        }
    for (const auto& f : base.header)
        for (const std::uint64_t value :
             std::vector<std::uint64_t>{0, 1, 2, 3, 65, 0x8310, 0x80000000, 0xffffffff, 0x7fff, random()})
        {
            auto bytes = original;
            put(bytes, f, value, base.bigEndian);
            add(std::move(bytes));
        }

    // The cut points are 12, where the first chunk starts in a RIFF or FORM file, the end of the
    // file, and each chunk's start and body start. Offsets from −20 to +9 around each point are
    // kept only when they fall strictly inside the file, so no cut here is empty or whole.
    std::vector<std::size_t> boundaries{12, size};
    for (const auto& [start, end] : base.chunks)
        boundaries.push_back(start), boundaries.push_back(start + 8);
    for (const auto b : boundaries)
        for (const int delta : {-20, -10, -1, 0, 1, 4, 9})
            if ((std::int64_t) b + delta > 0 && (std::size_t)((std::int64_t) b + delta) < size)
                add(original.substr(0, (std::size_t)((std::int64_t) b + delta)));
    // Adds every prefix of the first 160 bytes, including the empty one.
    for (std::size_t cut = 0; cut < std::min<std::size_t>(size, 160); ++cut)
        add(original.substr(0, cut));

    // For each chunk, adds one file with a second copy of the chunk right after it and one file
    // with the chunk removed. No size field is updated, so the container size no longer matches.
    for (const auto& [start, end] : base.chunks)
    {
        const auto chunk = original.substr(start, end - start);
        add(original.substr(0, end) + chunk + original.substr(end));
        add(original.substr(0, start) + original.substr(end));
    }

    while (cases.size() < count)
    {
        auto bytes = original;
        switch (random() % 4)
        {
        case 0: // a broken length and a cut
        {
            const auto& f = base.lengths[random() % base.lengths.size()];
            const auto values = lengthValues(f);
            put(bytes, f, values[random() % values.size()], base.bigEndian);
            // Cuts the file to between 12 and size − 1 bytes. The caller asserts that size is
            // above 12 before this runs.
            bytes.resize(12 + random() % (size - 12));
            break;
        }
        case 1: // flips in the headers
        {
            const auto flips = 1 + random() % 4;
            for (std::uint32_t i = 0; i < flips; ++i)
                bytes[random() % std::min<std::size_t>(size, 200)] ^= (char) (1u << (random() % 8));
            break;
        }
        case 2: // flips anywhere
        {
            const auto flips = 1 + random() % 4;
            for (std::uint32_t i = 0; i < flips; ++i)
                bytes[random() % size] ^= (char) (1u << (random() % 8));
            break;
        }
        default: // a header field and a length field at random values
        {
            if (!base.header.empty())
                put(bytes, base.header[random() % base.header.size()], random(), base.bigEndian);
            put(bytes, base.lengths[random() % base.lengths.size()], random(), base.bigEndian);
            break;
        }
        }
        add(std::move(bytes));
    }
    return cases;
}

class DamagedImpulseResponses : public testing::TestWithParam<const char*>
{
};
} // namespace

TEST_P(DamagedImpulseResponses, AreReadOrRefusedWithinASecond)
{
    const std::string label = GetParam();
    std::vector<Base> bases;
    // Any label other than the four named here falls through to the FLAC bases.
    if (label == "WAV")
        bases = {chunkedBase("WAV 24-bit stereo"), chunkedBase("WAV extensible float mono"),
                 chunkedBase("WAV 8-bit mono")};
    else if (label == "RF64")
        bases = {chunkedBase("RF64 16-bit stereo")};
    else if (label == "AIFF")
        bases = {chunkedBase("AIFF 16-bit stereo")};
    else if (label == "AIFC")
        bases = {chunkedBase("AIFC sowt 16-bit stereo"), chunkedBase("AIFC fl32 stereo"),
                 chunkedBase("AIFC NONE 24-bit mono")};
    else
        bases = {flacBase("FLAC 16-bit stereo"), flacBase("FLAC 24-bit mono")};

    // Sets a one-second limit for the watchdog that wraps each read. guard returns the elapsed
    // time, which is kept so the slowest read can be reported.
    ReadWatchdog watchdog{std::chrono::milliseconds(1000)};
    std::size_t total = 0, read = 0;
    std::chrono::microseconds slowest{0};
    // The seed is fixed and incremented per base, so each base gets its own stream and runs repeat
    // exactly.
    std::uint32_t seed = 0x5eed;
    for (const auto& base : bases)
    {
        ASSERT_GT(base.bytes.size(), 12u);
        // Each base asks for an equal share of 3000 cases: 1000 for each of the three WAV bases,
        // 3000 for the single RF64 base. Systematic cases can push the actual count higher.
        const auto cases = mutations(base, seed++, 3000 / bases.size());
        for (std::size_t index = 0; index < cases.size(); ++index)
        {
            const auto& bytes = cases[index];
            ImpulseResponseReader::Result result;
            std::size_t largest = 0;
            // total counts across all bases, so each case name is unique within the label.
            const auto name = label + " case " + std::to_string(total);
            const auto elapsed = watchdog.guard(name.c_str(),
                                                [&]
                                                {
                                                    // The counter lives inside the guarded call, so it
                                                    // sees only the allocations made by the read.
                                                    ScopedAllocationCounter counter;
                                                    result = ImpulseResponseReader::readBytes(bytes, "damaged");
                                                    largest = counter.largestAllocation();
                                                });
            slowest = std::max(slowest, elapsed);
            ++total;
            // The allocation bound is checked only when countsMallocLevel() reports true.
            if (countsMallocLevel())
            {
                ASSERT_LE(largest, (std::size_t) ImpulseResponseReader::maxFileBytes) << name;
            }
            if (!result.ok())
            {
                ASSERT_TRUE(result.buffer.getNumSamples() == 0) << name;
                continue;
            }
            ++read;
            const auto& buffer = result.buffer;
            // An accepted file must fit the convolution: mono or stereo, a rate in (0,
            // maxSampleRate], at least one sample and no more than maxSeconds of audio, and every
            // sample finite.
            ASSERT_TRUE(buffer.getNumChannels() == 1 || buffer.getNumChannels() == 2) << name;
            ASSERT_GT(result.sampleRate, 0.0) << name;
            ASSERT_LE(result.sampleRate, ImpulseResponseReader::maxSampleRate) << name;
            ASSERT_GE(buffer.getNumSamples(), 1) << name;
            ASSERT_LE(buffer.getNumSamples(), ImpulseResponseReader::maxSeconds * result.sampleRate) << name;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i))) << name;
        }
    }
    std::printf("%s: %llu damaged files, %llu read, slowest %.2f ms\n", label.c_str(), (unsigned long long) total,
                (unsigned long long) read, (double) slowest.count() / 1000.0);
    // These values are stored as properties in gtest's XML output.
    RecordProperty("cases", (int) total);
    RecordProperty("slowestMicroseconds", (int) slowest.count());
}

// Each test name ends in the label, for example
// Containers/DamagedImpulseResponses.AreReadOrRefusedWithinASecond/WAV.
INSTANTIATE_TEST_SUITE_P(Containers, DamagedImpulseResponses, testing::Values("WAV", "RF64", "AIFF", "AIFC", "FLAC"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
