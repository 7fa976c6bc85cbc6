// The looper: its command table in every state, the loop's exact repetition and level, overdub
// arithmetic, the 60 s limit, and the command queue (31 waiting commands, the 32nd dropped).
#include "processor/stages/Looper.h"

#include "../ProcessorTestSupport.h"
#include "processor/looper/LooperCommandQueue.h"

#include <cmath>
#include <numeric>

using namespace orvel::test;

namespace
{
using Command = Looper::Command;
using State = Looper::State;

// A looper alone, with the parameters of a processor it does not belong to.
struct LooperRig
{
    // Prepares the looper for 128-sample blocks and reads the parameters once, so the context
    // starts with the owner's default values.
    explicit LooperRig(double rate = 48000.0, int channels = 2)
    {
        looper.prepare({rate, 128, (juce::uint32) channels});
        context.sampleRate = (float) rate;
        context.numInputs = context.numOutputs = channels;
        snapshot.read();
    }

    void setLevelDb(float dB)
    {
        // The looper sees parameters only through the snapshot the context holds, so the snapshot
        // is read again after the change.
        setParameter(owner, "looperLevel", dB);
        snapshot.read();
    }

    // Goes straight to applyCommand, so the change takes effect at once without passing through a
    // command queue.
    void command(Command c) { looper.applyCommand((int) c); }

    // Runs `input` (a vector per channel) through the looper in sub-blocks of `block` samples.
    Signal run(const Signal& input, int block = 128)
    {
        const auto length = (int) input[0].size();
        const auto channels = (int) input.size();
        Signal output = input;
        juce::AudioBuffer<float> buffer(channels, block);
        for (int start = 0; start < length; start += block)
        {
            // The last sub-block may be shorter than block. The buffer keeps its full size, and
            // numSamples tells the looper how many samples are valid.
            const auto n = std::min(block, length - start);
            for (int ch = 0; ch < channels; ++ch)
                buffer.copyFrom(ch, 0, input[(size_t) ch].data() + start, n);
            context.numSamples = n;
            looper.process(buffer, context);
            for (int ch = 0; ch < channels; ++ch)
                std::copy_n(buffer.getReadPointer(ch), n, output[(size_t) ch].data() + start);
        }
        // Published once per call, after all sub-blocks, so the snapshot getters reflect the state
        // at the end of the run.
        looper.publishSnapshots();
        return output;
    }

    // Declaration order matters here: snapshot is built from owner's parameters, and context is
    // built from snapshot.
    TarnAudioProcessor owner;
    ParameterSnapshot snapshot{owner.parameters};
    ChainContext context{snapshot};
    Looper looper;
};

// Deterministic for each seed: every sample of every channel is a juce::Random value in [-0.5,
// 0.5).
Signal noise(int length, int channels = 2, unsigned seed = 1)
{
    juce::Random random((juce::int64) seed);
    Signal signal((size_t) channels, std::vector<float>((size_t) length));
    for (auto& channel : signal)
        for (auto& x : channel)
            x = random.nextFloat() - 0.5f;
    return signal;
}

Signal silence(int length, int channels = 2)
{
    return Signal((size_t) channels, std::vector<float>((size_t) length, 0.0f));
}

enum class Start
{
    // Starting states for the command table; reach drives a fresh rig into each one.
    idleEmpty,
    idleWithLoop,
    recording,
    playing,
    overdubbing
};

// Length, in samples, of the take that every non-empty starting state records.
constexpr int recorded = 1000;

// Each state builds on the one before it: record 1000 samples, stop, play, then record again to
// overdub.
void reach(LooperRig& rig, Start start)
{
    if (start == Start::idleEmpty)
        return;
    rig.command(Command::record);
    rig.run(noise(recorded));
    if (start == Start::recording)
        return;
    rig.command(Command::stop);
    if (start == Start::idleWithLoop)
        return;
    rig.command(Command::play);
    if (start == Start::overdubbing)
        rig.command(Command::record);
}

TEST(Looper, EveryCommandInEveryState)
{
    struct Row
    {
        Start start;
        int command;
        State state;
        int length;
    };
    const auto rec = (int) Command::record, play = (int) Command::play, stop = (int) Command::stop,
               clear = (int) Command::clear;
    // Each row gives a start state, a command, and the state and length expected straight after
    // applyCommand, before any audio runs. Record starts a new take of length 0, even over an
    // existing loop. Play and stop on an empty looper leave it idle. Unknown values (4, -1, 99)
    // change nothing; in the recording row this leaves the length at the 1000 samples written.
    const Row table[]{
        {Start::idleEmpty, rec, State::recording, 0},
        {Start::idleEmpty, play, State::idle, 0},
        {Start::idleEmpty, stop, State::idle, 0},
        {Start::idleEmpty, clear, State::idle, 0},
        {Start::idleEmpty, 4, State::idle, 0},
        {Start::idleWithLoop, rec, State::recording, 0},
        {Start::idleWithLoop, play, State::playing, recorded},
        {Start::idleWithLoop, stop, State::idle, recorded},
        {Start::idleWithLoop, clear, State::idle, 0},
        {Start::idleWithLoop, -1, State::idle, recorded},
        {Start::recording, rec, State::recording, 0},
        {Start::recording, play, State::playing, recorded},
        {Start::recording, stop, State::idle, recorded},
        {Start::recording, clear, State::idle, 0},
        {Start::recording, 99, State::recording, recorded},
        {Start::playing, rec, State::overdubbing, recorded},
        {Start::playing, play, State::playing, recorded},
        {Start::playing, stop, State::idle, recorded},
        {Start::playing, clear, State::idle, 0},
        {Start::playing, 4, State::playing, recorded},
        {Start::overdubbing, rec, State::recording, 0},
        {Start::overdubbing, play, State::playing, recorded},
        {Start::overdubbing, stop, State::idle, recorded},
        {Start::overdubbing, clear, State::idle, 0},
        {Start::overdubbing, 4, State::overdubbing, recorded},
    };

    for (const auto& row : table)
    {
        LooperRig rig;
        reach(rig, row.start);
        // applyCommand is called directly, so getState and getLength show the change before any
        // audio runs.
        rig.looper.applyCommand(row.command);
        EXPECT_EQ(rig.looper.getState(), row.state) << "start " << (int) row.start << ", command " << row.command;
        EXPECT_EQ(rig.looper.getLength(), row.length) << "start " << (int) row.start << ", command " << row.command;

        // The editor sees the change only once a sub-block has published it.
        rig.run(silence(1));
        const auto state = rig.looper.getState();
        EXPECT_EQ(rig.looper.getStateSnapshot(), state);
        EXPECT_EQ(rig.looper.getLengthSnapshot(), rig.looper.getLength());
        // Playing includes overdubbing, and so does recording.
        EXPECT_EQ(rig.looper.isPlaying(), state == State::playing || state == State::overdubbing);
        EXPECT_EQ(rig.looper.isRecording(), state == State::recording || state == State::overdubbing);
    }
}

TEST(Looper, RecordedLoopRepeatsAtItsExactLengthAndLevel)
{
    // Record 1 s at 48 kHz, stop, play over silence for three passes and a bit.
    for (float levelDb : {0.0f, -6.0f, 6.0f})
    {
        LooperRig rig;
        rig.setLevelDb(levelDb);
        const auto take = noise(48000, 2, 7);
        rig.command(Command::record);
        EXPECT_EQ(rig.run(take), take) << "recording passes the input unchanged";
        rig.command(Command::stop);
        EXPECT_EQ(rig.looper.getLength(), 48000);
        EXPECT_EQ(rig.looper.getState(), State::idle);

        rig.command(Command::play);
        // Three full passes plus 300 samples, so the comparison crosses the loop's wrap three
        // times.
        const auto played = rig.run(silence(3 * 48000 + 300));
        // The loop is scaled by 10^(dB/20): -6 dB gives about 0.501 and +6 dB about 1.995.
        const auto level = std::pow(10.0, levelDb / 20.0);
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < played[ch].size(); ++i)
                ASSERT_NEAR(played[ch][i], level * take[ch][i % 48000], 1e-6)
                    << "level " << levelDb << " dB, channel " << ch << ", sample " << i;
    }
}

TEST(Looper, LoopIsAddedOnlyToChannelsZeroAndOne)
{
    // A mono output hears loop channel 0 only.
    LooperRig rig(48000.0, 1);
    const auto take = noise(500, 1);
    rig.command(Command::record);
    rig.run(take);
    rig.command(Command::play);
    const auto live = noise(1000, 1, 3);
    const auto played = rig.run(live);
    for (size_t i = 0; i < 1000; ++i)
        ASSERT_FLOAT_EQ(played[0][i], live[0][i] + take[0][i % 500]) << i;
}

TEST(Looper, OverdubMixesIntoTheLoopFromThePlayPosition)
{
    // Double-precision model of play and overdub over a 700-sample loop, with the overdub
    // starting mid-loop (the position is kept) and running for two passes.
    LooperRig rig;
    rig.setLevelDb(-3.0f);
    const double level = std::pow(10.0, -3.0 / 20.0);
    const auto take = noise(700, 2, 11);
    rig.command(Command::record);
    rig.run(take);
    rig.command(Command::play);
    const auto beforeDub = noise(250, 2, 12);
    const auto played = rig.run(beforeDub);
    // Record during playback switches to overdubbing without moving the play position, which is
    // 250 after the first run.
    rig.command(Command::record);
    ASSERT_EQ(rig.looper.getState(), State::overdubbing);
    const auto dubInput = noise(1500, 2, 13);
    // Sub-blocks of 37 samples put block edges at points that do not line up with the loop's
    // length.
    const auto dubbed = rig.run(dubInput, 37);
    rig.command(Command::play);
    const auto replay = rig.run(silence(700));

    std::vector<std::vector<double>> loop(2);
    for (size_t ch = 0; ch < 2; ++ch)
        loop[ch].assign(take[ch].begin(), take[ch].end());

    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < 250; ++i)
            ASSERT_NEAR(played[ch][i], beforeDub[ch][i] + level * loop[ch][i], 1e-6);

    // 1500 samples starting at position 250 cover two full passes of 700 plus 100 more, ending at
    // position 350.
    size_t pos = 250;
    for (size_t i = 0; i < 1500; ++i, pos = (pos + 1) % 700)
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const double old = loop[ch][pos], in = dubInput[ch][i];
            // The stored sample is tanh(0.5 x in + 0.995 x old) and the output is tanh(level x old
            // + in). Both use the loop value from before this write.
            loop[ch][pos] = std::tanh(0.5 * in + 0.995 * old);
            ASSERT_NEAR(dubbed[ch][i], std::tanh(old * level + in), 1e-5) << "channel " << ch << ", sample " << i;
        }

    // The replay is compared from loop index 0, so play after the overdub starts again at the
    // loop's first sample rather than at 350.
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < 700; ++i)
            ASSERT_NEAR(replay[ch][i], level * loop[ch][i], 1e-5) << "channel " << ch << ", sample " << i;
}

TEST(Looper, ClearWhilePlayingSilencesTheLoopAtOnce)
{
    LooperRig rig;
    rig.command(Command::record);
    rig.run(noise(600));
    rig.command(Command::play);
    rig.run(silence(100));
    rig.command(Command::clear);
    // The sub-block right after clear is already silent; no loop tail is heard.
    EXPECT_EQ(rig.run(silence(1000)), silence(1000));
    EXPECT_EQ(rig.looper.getLengthSnapshot(), 0);
    // Play after a clear has nothing to play.
    rig.command(Command::play);
    EXPECT_EQ(rig.looper.getState(), State::idle);
}

TEST(Looper, RecordingStopsWritingAtSixtySeconds)
{
    // At 1 kHz the loop holds 60000 samples: a longer recording keeps recording but writes
    // nothing more, and the loop then repeats every 60000 samples.
    LooperRig rig(1000.0);
    // Capacity is 60 seconds of samples: 60 x 1000.
    ASSERT_EQ(rig.looper.getCapacity(), 60000);
    const auto take = noise(70000, 2, 5);
    rig.command(Command::record);
    rig.run(take);
    EXPECT_EQ(rig.looper.getState(), State::recording);
    EXPECT_EQ(rig.looper.getLength(), 60000);

    rig.command(Command::play);
    // 130000 samples wrap the 60000-sample loop twice. Exact equality shows that the first 60000
    // input samples play back with no change in gain.
    const auto played = rig.run(silence(130000));
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < played[ch].size(); ++i)
            ASSERT_EQ(played[ch][i], take[ch][i % 60000]) << "channel " << ch << ", sample " << i;
}

TEST(Looper, SubBlockSizeDoesNotChangeRecordingOrPlayback)
{
    const auto take = noise(3000, 2, 21);
    const auto live = noise(7000, 2, 22);
    Signal expected;
    // Block size 128 runs first and becomes the reference; sizes 1, 64 and 100 must match it bit
    // for bit.
    for (int block : {128, 1, 64, 100})
    {
        LooperRig rig;
        rig.command(Command::record);
        rig.run(take, block);
        rig.command(Command::play);
        auto out = rig.run(live, block);
        if (block == 128)
            expected = out;
        else
            EXPECT_EQ(out, expected) << "block " << block;
    }
}

TEST(LooperCommandQueue, HoldsThirtyOneCommandsAndDropsAPushIntoAFullQueue)
{
    LooperCommandQueue queue;
    // Thirty-one pushes succeed; the thirty-second fails, and its value 99 never appears in the
    // drain.
    for (int i = 0; i < 31; ++i)
        EXPECT_TRUE(queue.push(i)) << i;
    EXPECT_FALSE(queue.push(99));
    EXPECT_EQ(queue.getNumWaiting(), 31);

    std::vector<int> drained;
    // drain hands waiting commands to the callback oldest first and empties the queue, which is
    // why 20 more pushes all succeed afterwards.
    queue.drain([&](int c) { drained.push_back(c); });
    std::vector<int> expected(31);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(drained, expected);

    // Room again, and the order holds across the ring's wrap.
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(queue.push(100 + i));
    drained.clear();
    queue.drain([&](int c) { drained.push_back(c); });
    ASSERT_EQ(drained.size(), 20u);
    EXPECT_EQ(drained.front(), 100);
    EXPECT_EQ(drained.back(), 119);
}

TEST(LooperCommandQueue, TheProcessorAppliesQueuedCommandsInOrderAtTheNextBlock)
{
    TarnAudioProcessor processor;
    processor.prepareToPlay(48000.0, 128);
    const auto block = makeSignal(128, [](int, int i) { return 0.1f * std::sin(0.05f * (float) i); });

    // 30 clears, then record: 31 commands wait; the stop pushed after them is dropped.
    for (int i = 0; i < 30; ++i)
        processor.pushLooperCommand((int) TarnAudioProcessor::LooperCommand::clear);
    // With 30 clears waiting, record is the 31st and last command that fits.
    processor.pushLooperCommand((int) TarnAudioProcessor::LooperCommand::record);
    // This push finds the queue full and is dropped, so after the next block the looper is
    // recording, not stopped.
    processor.pushLooperCommand((int) TarnAudioProcessor::LooperCommand::stop);
    EXPECT_FALSE(processor.isLooperRecording()) << "nothing applied before the audio thread runs";

    render(processor, block, 128);
    EXPECT_TRUE(processor.isLooperRecording());
    EXPECT_FALSE(processor.isLooperPlaying());
    // One 128-sample block has been recorded.
    EXPECT_EQ(processor.getLooperLength(), 128);

    processor.pushLooperCommand((int) TarnAudioProcessor::LooperCommand::play);
    // Allocation counts start here, so the first block is not counted. Every later block must
    // apply its command without allocating or freeing memory.
    long long allocations = 0, frees = 0;
    render(processor, block, 128, &allocations, &frees);
    EXPECT_TRUE(processor.isLooperPlaying());
    EXPECT_FALSE(processor.isLooperRecording());

    processor.pushLooperCommand((int) TarnAudioProcessor::LooperCommand::record);
    render(processor, block, 128, &allocations, &frees);
    EXPECT_TRUE(processor.isLooperPlaying());
    EXPECT_TRUE(processor.isLooperRecording());

    processor.pushLooperCommand((int) TarnAudioProcessor::LooperCommand::stop);
    render(processor, block, 128, &allocations, &frees);
    EXPECT_FALSE(processor.isLooperPlaying());
    EXPECT_FALSE(processor.isLooperRecording());
    // Stopping an overdub leaves the length at the original 128 samples.
    EXPECT_EQ(processor.getLooperLength(), 128);

    processor.pushLooperCommand((int) TarnAudioProcessor::LooperCommand::clear);
    render(processor, block, 128, &allocations, &frees);
    EXPECT_EQ(processor.getLooperLength(), 0);
    EXPECT_EQ(allocations + frees, 0);

    // prepareToPlay forgets the loop and any waiting command.
    processor.pushLooperCommand((int) TarnAudioProcessor::LooperCommand::record);
    // Called after the push and before any block runs, it discards both the loop and the waiting
    // record.
    processor.prepareToPlay(48000.0, 128);
    EXPECT_EQ(processor.getLooperLength(), 0);
    EXPECT_FALSE(processor.isLooperPlaying());
    render(processor, block, 128);
    EXPECT_FALSE(processor.isLooperRecording());
    EXPECT_EQ(processor.getLooperLength(), 0);
}
} // namespace
