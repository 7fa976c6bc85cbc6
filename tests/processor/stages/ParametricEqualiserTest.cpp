/*
 * Checks the three-band equaliser stage against a double-precision cascade of peak biquads in
 * direct form I. setBands writes each band's frequency, gain and Q into a StageBench. The fixture
 * prepares the stage at the bench's rate and channel count and computes its coefficients before
 * running a whole signal. The tests compare every output sample with the cascade, measure each
 * band's gain at its centre, drive bands at the frequency, Q and gain limits with noise then
 * silence, and check what the stage leaves alone when off or mono.
 */
#include "processor/stages/ParametricEqualiser.h"

#include "StageTestSupport.h"

using namespace orvel::test;

namespace
{
struct Band
{
    float frequency, gainDb, q;
};

void setBands(StageBench& bench, const std::array<Band, 3>& bands)
{
    // One row per band, in the order of the bands array, with frequency, gain and Q columns.
    const char* ids[3][3]{{"peqBand1Freq", "peqBand1GainDb", "peqBand1Q"},
                          {"peqBand2Freq", "peqBand2GainDb", "peqBand2Q"},
                          {"peqBand3Freq", "peqBand3GainDb", "peqBand3Q"}};
    for (size_t b = 0; b < 3; ++b)
    {
        bench.set(ids[b][0], bands[b].frequency);
        bench.set(ids[b][1], bands[b].gainDb);
        bench.set(ids[b][2], bands[b].q);
    }
}

// The peak biquad from its formula, in double precision, direct form I.
struct ReferencePeak
{
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    ReferencePeak(double sr, double f, double q, double gainDb)
    {
        // a is the square root of the linear gain, 10^(gainDb/40): +12 dB gives about 1.995, and
        // at or below -100 dB it is 0.
        const double a = std::sqrt(gainDb > -100.0 ? std::pow(10.0, gainDb / 20.0) : 0.0);
        // The centre is limited to 0.49 of the rate: at 32 kHz a 20 kHz band sits at 15680 Hz,
        // which the centre-gain cases use.
        const double w = 2.0 * juce::MathConstants<double>::pi * std::min(f, 0.49 * sr) / sr;
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha / a;
        b0 = (1.0 + alpha * a) / a0;
        b1 = -2.0 * std::cos(w) / a0;
        b2 = (1.0 - alpha * a) / a0;
        // Numerator and denominator share the -2 cos w term, so a1 equals b1. With a = 1 (0 dB),
        // b0 is 1 and b2 equals a2, which makes the band an identity.
        a1 = b1;
        a2 = (1.0 - alpha / a) / a0;
    }

    double process(double x)
    {
        // In direct form I, the two previous inputs and the two previous outputs are shifted after
        // each sample.
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

struct EqualiserFixture : testing::Test
{
    StageBench bench;
    ParametricEqualiser equaliser;

    Signal run(const Signal& input, double rate, int channels = 2)
    {
        bench.sampleRate = rate;
        bench.channels = channels;
        // prepare runs before updateCoefficients on every call, with the rate and channel count
        // just set on the bench.
        equaliser.prepare(bench.spec());
        equaliser.updateCoefficients(bench.context(128), true);
        return bench.run(equaliser, input);
    }
};

TEST_F(EqualiserFixture, ThreeBandsInSeriesOnEachChannelMatchADoublePrecisionCascade)
{
    const std::array<Band, 3> bands{{{180.0f, 9.0f, 0.8f}, {1200.0f, -12.0f, 3.0f}, {6500.0f, 4.5f, 1.5f}}};
    bench.set("peqEnable", 1.0f);
    setBands(bench, bands);
    const auto input = noise(4096);

    for (double rate : {44100.0, 96000.0})
    {
        const auto output = run(input, rate);
        for (int ch = 0; ch < 2; ++ch)
        {
            // A fresh cascade for each channel and rate, so the reference state starts at zero
            // each time.
            std::vector<ReferencePeak> cascade;
            for (const auto& band : bands)
                cascade.emplace_back(rate, band.frequency, band.q, band.gainDb);
            for (size_t i = 0; i < input[0].size(); ++i)
            {
                double y = input[(size_t) ch][i];
                for (auto& peak : cascade)
                    y = peak.process(y);
                ASSERT_NEAR(output[(size_t) ch][i], y, 2e-4) << "rate " << rate << " channel " << ch << " sample " << i;
            }
        }
    }
}

TEST_F(EqualiserFixture, EachBandHasItsGainAtItsCentre)
{
    struct Case
    {
        double rate;
        int band;
        Band setting;
        double measuredAt; // the centre after the limit to 0.49 sr
    };
    const Case cases[]{
        {44100.0, 0, {200.0f, 12.0f, 1.0f}, 200.0},      {44100.0, 1, {1000.0f, -9.0f, 2.0f}, 1000.0},
        {44100.0, 2, {8000.0f, 6.0f, 0.7f}, 8000.0},     {192000.0, 0, {20.0f, 15.0f, 0.5f}, 20.0},
        {192000.0, 1, {3000.0f, -15.0f, 10.0f}, 3000.0}, {192000.0, 2, {20000.0f, 15.0f, 4.0f}, 20000.0},
        {32000.0, 2, {20000.0f, 10.0f, 2.0f}, 15680.0},
    };

    for (const auto& c : cases)
    {
        StageBench local;
        local.sampleRate = c.rate;
        local.set("peqEnable", 1.0f);
        // The other two bands stay at 0 dB, which makes them identities, so the measured gain
        // belongs to the chosen band alone.
        std::array<Band, 3> bands{{{100.0f, 0.0f, 1.0f}, {1000.0f, 0.0f, 1.0f}, {5000.0f, 0.0f, 1.0f}}};
        bands[(size_t) c.band] = c.setting;
        setBands(local, bands);

        ParametricEqualiser stage;
        stage.prepare(local.spec());
        stage.updateCoefficients(local.context(128), true);

        // Long enough for the narrowest band to settle; the amplitude is measured over the last
        // whole cycles.
        const auto length = (int) (c.rate * 2.0);
        const auto input = signalOf(
            length, [&](int, int i)
            { return 0.25f * (float) std::sin(2.0 * juce::MathConstants<double>::pi * c.measuredAt * i / c.rate); });
        const auto output = local.run(stage, input);

        for (int ch = 0; ch < 2; ++ch)
        {
            double inPower = 0.0, outPower = 0.0;
            // Power is summed over the second second only, after the band has settled. The gain is
            // 10 log10 of the power ratio, so +12 dB means about 15.85 times the input power.
            for (auto i = (size_t) length / 2; i < (size_t) length; ++i)
            {
                inPower += (double) input[(size_t) ch][i] * input[(size_t) ch][i];
                outPower += (double) output[(size_t) ch][i] * output[(size_t) ch][i];
            }
            const auto gainDb = 10.0 * std::log10(outPower / inPower);
            EXPECT_NEAR(gainDb, c.setting.gainDb, 0.1)
                << "rate " << c.rate << " band " << c.band + 1 << " channel " << ch;
        }
    }
}

// Every band at a frequency limit, with the extreme Q and gain: one second of white noise, then
// silence. The output stays finite and bounded, and the ringing dies away.
TEST_F(EqualiserFixture, BandsAtTheFrequencyLimitsStayStable)
{
    bench.set("peqEnable", 1.0f);
    for (double rate : {44100.0, 192000.0})
        for (float frequency : {20.0f, 20000.0f})
            for (float q : {0.1f, 10.0f})
                for (float gainDb : {-15.0f, 15.0f})
                {
                    setBands(bench, {{{frequency, gainDb, q}, {frequency, gainDb, q}, {frequency, gainDb, q}}});
                    // One second in samples; the input is four seconds of noise with everything
                    // after the first second zeroed.
                    const auto second = (size_t) rate;
                    auto input = noise((int) second * 4);
                    for (auto& channel : input)
                        std::fill(channel.begin() + (long) second, channel.end(), 0.0f);
                    const auto output = run(input, rate);

                    auto peakOf = [&](size_t from, size_t to)
                    {
                        float peak = 0.0f;
                        for (const auto& channel : output)
                            for (size_t i = from; i < to; ++i)
                                peak = std::max(peak, std::abs(channel[i]));
                        return peak;
                    };
                    const auto where = testing::Message()
                                       << "rate " << rate << " f " << frequency << " Q " << q << " gain " << gainDb;
                    for (const auto& channel : output)
                        for (auto x : channel)
                            ASSERT_TRUE(std::isfinite(x)) << where;
                    EXPECT_LT(peakOf(0, 4 * second), 1000.0f) << where;
                    // Ringing is the peak in the first 100 ms of silence. The last 100 ms must
                    // fall to 5 % of it, and the 1e-6 lets an output that is already silent pass.
                    const auto ringing = peakOf(second, second + second / 10);
                    EXPECT_LE(peakOf(4 * second - second / 10, 4 * second), 0.05f * ringing + 1e-6f) << where;
                }
}

TEST_F(EqualiserFixture, OffOrMonoLeavesWhatItDoesNotProcessUntouched)
{
    setBands(bench, {{{200.0f, 12.0f, 1.0f}, {1000.0f, -9.0f, 2.0f}, {8000.0f, 6.0f, 0.7f}}});
    const auto input = noise(1024);

    bench.set("peqEnable", 0.0f);
    EXPECT_EQ(run(input, 48000.0), input);

    bench.set("peqEnable", 1.0f);
    // With one channel prepared, channel 1 passes through unchanged while channel 0 is filtered.
    const auto mono = run(input, 48000.0, 1);
    EXPECT_EQ(mono[1], input[1]);
    EXPECT_NE(mono[0], input[0]);
}
} // namespace
