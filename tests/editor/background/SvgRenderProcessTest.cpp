#include "SvgTestSupport.h"
#include "editor/background/BackgroundImageReader.h"
#include "editor/background/SvgRenderProcess.h"
#include "tests/editor/background/SvgHeavyDrawings.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

#if !JUCE_WINDOWS
#include <sys/resource.h>
#endif

using namespace svgtest;

namespace
{
const std::string square = svgOf(R"~(<rect width="20" height="20" fill="#00ff00"/>)~");

struct Timed
{
    SvgRenderProcess::Result result;
    std::chrono::milliseconds took;
};

// Drawn with the shipped builds' deadline, in every build.
Timed drawTimed(const SvgRenderProcess& process, const std::string& svg)
{
    const auto start = std::chrono::steady_clock::now();
    auto result = process.draw(svg.data(), svg.size(), SvgRenderProcess::shippedDeadlineMs);
    return {std::move(result), std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
}

// The longest a drawing may keep the caller: the deadline and a second to end the helper.
constexpr std::chrono::milliseconds longestWait{SvgRenderProcess::shippedDeadlineMs + 1000};

#if !JUCE_WINDOWS
long peakResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
#endif
} // namespace

// The editor runs the helper beside its own module; here that module is the test program, which
// the build gives a copy of the helper.
TEST(SvgRenderProcess, RunsTheHelperBesideItsOwnModule)
{
    const auto helper = SvgRenderProcess::helperBesideThisModule();
    EXPECT_EQ(helper, juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                          .getSiblingFile(SvgRenderProcess::helperName));
    EXPECT_TRUE(helper.existsAsFile());
    EXPECT_TRUE(SvgRenderProcess().draw(square.data(), square.size()).image.isValid());
}

TEST(SvgRenderProcess, AMissingHelperRefusesWithItsReason)
{
    const auto missing = juce::File::getSpecialLocation(juce::File::tempDirectory)
                             .getChildFile("no-such-folder-orvel")
                             .getChildFile(SvgRenderProcess::helperName);
    const auto result = SvgRenderProcess(missing).draw(square.data(), square.size());
    EXPECT_FALSE(result.image.isValid());
    EXPECT_TRUE(result.why.contains(SvgRenderProcess::helperName)) << result.why;
    EXPECT_TRUE(result.why.contains(missing.getFullPathName())) << result.why;
}

// Drawn by the helper and by the framework in this process: the same pixels, at the same size.
TEST(SvgRenderProcess, PlainDrawingsDrawAsTheFrameworkDrawsThemInProcess)
{
    const std::string cases[] = {
        square,
        svgOf(R"~(<defs><linearGradient id="l" x2="1" y2="1"><stop offset="0" stop-color="#f00"/>)~"
              R"~(<stop offset="1" stop-color="#00f" stop-opacity="0.5"/></linearGradient></defs>)~"
              R"~(<rect width="40" height="10" fill="url(#l)"/><circle cx="30" cy="12" r="7" fill="blue")~"
              R"~( stroke="black" stroke-dasharray="3 1"/><path d="M1 19 C10 1 20 30 39 2" stroke="#123")~"
              R"~( fill="none" stroke-width="1.5" transform="rotate(3)"/>)~"),
        svgOf(R"~(<text x="2" y="15" font-size="12" fill="#123456">Orvel</text>)~", R"~(width="60" height="20")~"),
        SvgHeavyDrawings::vectorEditorExport(60, 50, 300, 200),
        // A dependency graph's hairlines, as a graph layout program writes them.
        svgOf(R"~(<g transform="translate(4 46)"><path d="M0 0 L50 -30" stroke="black" stroke-width="2.4e-37")~"
              R"~( fill="none"/><ellipse cx="20" cy="-20" rx="10" ry="5" fill="none" stroke="black"/></g>)~",
              R"~(width="100" height="50")~"),
        // Odd sizes, far from any row or stride alignment.
        svgOf(R"~(<ellipse cx="150" cy="40" rx="149" ry="39" fill="#80ff8040"/>)~", R"~(width="301" height="79")~"),
    };
    const SvgRenderProcess process;
    for (const auto& svg : cases)
    {
        const auto drawn = process.draw(svg.data(), svg.size());
        ASSERT_TRUE(drawn.image.isValid()) << drawn.why << "\n" << svg.substr(0, 200);
        const auto expected = drawnUnchecked(svg);
        EXPECT_EQ(firstDifference(drawn.image, expected), -1) << svg.substr(0, 200);
    }
}

// Drawings that crash the framework, take it seconds to minutes or gigabytes: each comes back
// refused within the deadline and a second, and this process neither receives a signal nor grows.
TEST(SvgRenderProcess, CostlyDrawingsAreRefusedWithinTheDeadline)
{
    struct Case
    {
        const char* name;
        std::string svg;
    };
    const Case cases[] = {
        // The edge table's size overflows int; the failed allocation is written through.
        {"340 lines zig-zagging in one row of 256 x 8192", SvgHeavyDrawings::zigzagInOneRow(340, 256, 8192)},
        {"60,000 lines zig-zagging in one row of 4096 x 16", SvgHeavyDrawings::zigzagInOneRow(60000, 4096, 16)},
        {"1,000 shallow triangles", SvgHeavyDrawings::shallowTriangles(1000)},
        {"200 closed triangles with a gradient across 8192 x 8192", SvgHeavyDrawings::gradientTriangles(200)},
        {"520,000 arcs", SvgHeavyDrawings::arcs(520000)},
        // Drawn in about 1.6 s at 80,000 steps on an idle core: far past the deadline on any machine.
        {"a round-joined stroke of 600,000 steps", SvgHeavyDrawings::roundJoinedSteps(600000)},
        {"1,000,000 empty sibling groups", SvgHeavyDrawings::siblingGroups(1000000)},
        {"100 half-transparent 8192 squares", SvgHeavyDrawings::translucentSquares(100)},
    };
#if !JUCE_WINDOWS
    const auto peakBefore = peakResidentKb();
#endif
    const SvgRenderProcess process;
    for (const auto& c : cases)
    {
        const auto drawn = drawTimed(process, c.svg);
        EXPECT_FALSE(drawn.result.image.isValid()) << c.name;
        EXPECT_LE(drawn.took, longestWait) << c.name;
        std::printf("%s: %lld ms, %s\n", c.name, static_cast<long long>(drawn.took.count()),
                    drawn.result.why.toRawUTF8());
    }
#if !JUCE_WINDOWS
    // In this process these drawings took gigabytes; here only the largest text itself is held.
    EXPECT_LT(peakResidentKb() - peakBefore, 64 * 1024);
#endif
}

// A fault of the framework's path parser stays in the helper: refused where the sanitizers see
// it, drawn empty (as the framework draws it) where they do not.
TEST(SvgRenderProcess, DamagedTextInTheFrameworksPathParserIsRefusedOrDrawnEmpty)
{
    const std::string svg = R"~(<svg xmlns="http://www.w3.org/2000/svg"><path d="H"/></svg>)~";
    const auto drawn = drawTimed(SvgRenderProcess(), svg);
    EXPECT_LE(drawn.took, longestWait);
#if ORVEL_SANITIZED
    EXPECT_FALSE(drawn.result.image.isValid());
#else
    if (drawn.result.image.isValid())
    {
        EXPECT_EQ(firstDifference(drawn.result.image, juce::Image(juce::Image::ARGB, 1, 1, true)), -1);
    }
#endif
}

#if !JUCE_WINDOWS
// Stand-ins for the helper, each answering one way the real one could when it fails: every
// answer but a whole picture of the announced size, from a helper that exits normally, is refused
// within the deadline and a second (a deadline of half a second here: the stand-ins that never end
// would otherwise wait out the real one).
TEST(SvgRenderProcess, AnswersOtherThanAWholePictureAreRefused)
{
    const std::string header2x1 = R"~(printf 'ORVLSVG1\002\000\000\000\001\000\000\000')~";
    struct Case
    {
        const char* name;
        std::string script;
        bool drawn;
    };
    const Case cases[] = {
        {"a whole 2 x 1 picture", header2x1 + "; head -c 8 /dev/zero", true},
        {"nothing, exit 0", "exit 0", false},
        {"a picture cut short", header2x1 + "; head -c 7 /dev/zero", false},
        {"a picture and more", header2x1 + "; head -c 9 /dev/zero", false},
        {"a whole picture, then a crash", header2x1 + "; head -c 8 /dev/zero; kill -SEGV $$", false},
        {"a whole picture, exit 1", header2x1 + "; head -c 8 /dev/zero; exit 1", false},
        {"another magic", R"~(printf 'ORVLSVG2\002\000\000\000\001\000\000\000'; head -c 8 /dev/zero)~", false},
        {"a width of 0", R"~(printf 'ORVLSVG1\000\000\000\000\001\000\000\000')~", false},
        {"wider than the cap", R"~(printf 'ORVLSVG1\001\040\000\000\001\000\000\000'; head -c 32772 /dev/zero)~",
         false},
        {"a header, then nothing for ever", header2x1 + "; exec sleep 30", false},
        {"silence for ever", "exec sleep 30", false},
        {"a whole picture, then no exit", header2x1 + "; head -c 8 /dev/zero; exec sleep 30 >&-", false},
        {"a crash", "kill -SEGV $$", false},
    };
    const juce::TemporaryFile script;
    const int deadline = 500;
    for (const auto& c : cases)
    {
        ASSERT_TRUE(script.getFile().replaceWithText(juce::String("#!/bin/sh\n") + c.script + "\n", false, false, "\n"));
        ASSERT_TRUE(script.getFile().setExecutePermission(true));
        const auto start = std::chrono::steady_clock::now();
        const auto drawn = SvgRenderProcess(script.getFile()).draw(square.data(), square.size(), deadline);
        EXPECT_EQ(drawn.image.isValid(), c.drawn) << c.name << ": " << drawn.why;
        EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(deadline + 1000)) << c.name;
        if (c.drawn && drawn.image.isValid())
        {
            EXPECT_EQ(drawn.image.getWidth(), 2);
            EXPECT_EQ(drawn.image.getHeight(), 1);
        }
    }
}
#endif
