#include "editor/background/SvgRenderProcess.h"

#include "SvgTestSupport.h"
#include "editor/background/BackgroundImageReader.h"
#include "tests/editor/background/SvgHeavyDrawings.h"

#include <gtest/gtest.h>
#include <string>

#if !JUCE_WINDOWS
#include <csignal>
#include <sys/resource.h>
#include <thread>
#endif

using namespace svgtest;

namespace
{
const std::string square = svgOf(R"~(<rect width="20" height="20" fill="#00ff00"/>)~");

#if !JUCE_WINDOWS
long peakResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Whether a process of this id still runs (a zombie no longer counts).
bool running(int pid)
{
    if (pid <= 0 || ::kill(pid, 0) != 0)
        return false;
    const auto status = juce::File("/proc/" + juce::String(pid) + "/stat").loadFileAsString();
    return !status.fromLastOccurrenceOf(")", false, false).trimStart().startsWith("Z");
}

// Waits until the process is gone; a watchdog for the test, not a bound it asserts.
bool endsSoon(int pid)
{
    for (int i = 0; i < 30000 && running(pid); ++i)
        juce::Thread::sleep(1);
    return !running(pid);
}
#endif
} // namespace

// The editor runs the helper beside its own module; here that module is the test program, which
// the build gives a copy of the helper.
TEST(SvgRenderProcess, RunsTheHelperBesideItsOwnModule)
{
    const auto helper = SvgRenderProcess::helperBesideThisModule();
    EXPECT_EQ(
        helper,
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile(SvgRenderProcess::helperName));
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

// Drawn by the helper and by the framework in this process: the same pixels, at the same size,
// at the drawing's own size and placed in the editor's view.
TEST(SvgRenderProcess, PlainDrawingsDrawAsTheFrameworkDrawsThemInProcess)
{
    struct Case
    {
        std::string svg;
        int width = 40, height = 20; // its viewport in pixels
    };
    const Case cases[] = {
        {square},
        {svgOf(R"~(<defs><linearGradient id="l" x2="1" y2="1"><stop offset="0" stop-color="#f00"/>)~"
               R"~(<stop offset="1" stop-color="#00f" stop-opacity="0.5"/></linearGradient></defs>)~"
               R"~(<rect width="40" height="10" fill="url(#l)"/><circle cx="30" cy="12" r="7" fill="blue")~"
               R"~( stroke="black" stroke-dasharray="3 1"/><path d="M1 19 C10 1 20 30 39 2" stroke="#123")~"
               R"~( fill="none" stroke-width="1.5" transform="rotate(3)"/>)~")},
        {svgOf(R"~(<text x="2" y="15" font-size="12" fill="#123456">Orvel</text>)~", R"~(width="60" height="20")~"), 60,
         20},
        {SvgHeavyDrawings::vectorEditorExport(60, 50, 300, 200), 300, 200},
        // A dependency graph's hairlines, as a graph layout program writes them.
        {svgOf(R"~(<g transform="translate(4 46)"><path d="M0 0 L50 -30" stroke="black" stroke-width="2.4e-37")~"
               R"~( fill="none"/><ellipse cx="20" cy="-20" rx="10" ry="5" fill="none" stroke="black"/></g>)~",
               R"~(width="100" height="50")~"),
         100, 50},
        // Odd sizes, far from any row or stride alignment.
        {svgOf(R"~(<ellipse cx="150" cy="40" rx="149" ry="39" fill="#80ff8040"/>)~", R"~(width="301" height="79")~"),
         301, 79},
    };
    const SvgRenderProcess process;
    for (const auto& [svg, width, height] : cases)
    {
        const auto drawn = process.draw(svg.data(), svg.size());
        ASSERT_TRUE(drawn.image.isValid()) << drawn.why << "\n" << svg.substr(0, 200);
#if !JUCE_WINDOWS
        // Text is drawn with the fonts the helper looks up for it (fontconfig's choice), not with
        // the framework's own.
        if (svg.find("<text") != std::string::npos)
            continue;
#endif
        EXPECT_EQ(firstDifference(drawn.image, drawnUnchecked(svg, width, height)), -1) << svg.substr(0, 200);
        const SvgBackgroundReader::View view{400, 300, 1.2, 1.5};
        const auto placed = process.draw(svg.data(), svg.size(), view);
        ASSERT_TRUE(placed.image.isValid()) << placed.why << "\n" << svg.substr(0, 200);
        EXPECT_EQ(firstDifference(placed.image, SvgBackgroundReader::draw(svg.data(), svg.size(), view)), -1)
            << svg.substr(0, 200);
    }
}

// Documentation diagrams as graphviz writes them (text inside a group scaled 4.16667 times, as at
// 300 dpi) draw at the editor's view within the shipped limits, text and all, as a browser draws
// them: their viewport covers the view, and their labels are there.
TEST(SvgRenderProcess, RealDiagramsDrawWithTheirText)
{
    const auto folder = juce::File(ORVEL_TEST_DATA_DIR).getChildFile("backgrounds");
    const auto files = folder.findChildFiles(juce::File::findFiles, false, "graphviz-*.svg");
    ASSERT_GE(files.size(), 6);
    const SvgRenderProcess process;
    // The sanitizers' helper draws many times slower: a quarter of the view there.
#if ORVEL_SANITIZED
    const SvgBackgroundReader::View view{660, 450, editorView().minAspect, editorView().maxAspect};
#else
    const auto view = editorView();
#endif
    for (const auto& file : files)
    {
        const auto text = file.loadFileAsString().toStdString();
        const auto drawn = process.draw(text.data(), text.size(), view);
        ASSERT_TRUE(drawn.image.isValid()) << file.getFileName() << ": " << drawn.why;
        EXPECT_TRUE(drawn.image.getWidth() == view.width || drawn.image.getHeight() == view.height)
            << file.getFileName();
        // Drawn again without its labels: the pictures differ, by the labels' ink.
        auto unlabelled = juce::String(text);
        while (unlabelled.contains("<text"))
            unlabelled = unlabelled.upToFirstOccurrenceOf("<text", false, false) +
                         unlabelled.fromFirstOccurrenceOf("</text>", false, false);
        const auto bare = unlabelled.toStdString();
        const auto without = process.draw(bare.data(), bare.size(), view);
        ASSERT_TRUE(without.image.isValid()) << file.getFileName();
        int inked = 0;
        for (int y = 0; y < drawn.image.getHeight(); y += 2)
            for (int x = 0; x < drawn.image.getWidth(); x += 2)
                inked += drawn.image.getPixelAt(x, y) != without.image.getPixelAt(x, y) ? 1 : 0;
        EXPECT_GT(inked, view.width / 5) << file.getFileName();
    }
}

// A fault of the framework's path parser stays in the helper: refused where the sanitizers see
// it, drawn empty (as the framework draws it) where they do not.
TEST(SvgRenderProcess, DamagedTextInTheFrameworksPathParserIsRefusedOrDrawnEmpty)
{
    const std::string svg = R"~(<svg xmlns="http://www.w3.org/2000/svg"><path d="H"/></svg>)~";
    const auto drawn = SvgRenderProcess().draw(svg.data(), svg.size());
#if ORVEL_SANITIZED
    EXPECT_FALSE(drawn.image.isValid());
#else
    if (drawn.image.isValid())
    {
        EXPECT_EQ(firstDifference(drawn.image, juce::Image(juce::Image::ARGB, 1, 1, true)), -1);
    }
#endif
}

#if !JUCE_WINDOWS
// Drawings that crash the framework, or take it seconds to minutes of processor time or gigabytes:
// with a limit of one second of processor time, each comes back refused whatever the machine's
// speed or load, and this process neither receives a signal nor grows. (Not under Wine, whose job
// objects may not hold the limits: there a drawing is ended by the backstop only.)
TEST(SvgRenderProcess, CostlyDrawingsAreRefusedAtTheirLimits)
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
        {"a round-joined stroke of 600,000 steps", SvgHeavyDrawings::roundJoinedSteps(600000)},
        {"1,000,000 empty sibling groups", SvgHeavyDrawings::siblingGroups(1000000)},
        {"100 half-transparent 8192 squares", SvgHeavyDrawings::translucentSquares(100)},
    };
    const auto peakBefore = peakResidentKb();
    const SvgRenderProcess process;
    for (const auto& c : cases)
    {
        const auto drawn = process.draw(c.svg.data(), c.svg.size(), {}, testLimits(1));
        EXPECT_FALSE(drawn.image.isValid()) << c.name;
        EXPECT_EQ(drawn.why, "the helper refused the drawing, crashed or passed its limits") << c.name;
        std::printf("%s: %s\n", c.name, drawn.why.toRawUTF8());
    }
    // In this process these drawings took gigabytes; here only the largest text itself is held.
    EXPECT_LT(peakResidentKb() - peakBefore, 64 * 1024);
}

namespace
{
// A stand-in helper: a shell script given the drawing as its standard input.
struct StandIn
{
    juce::TemporaryFile script, pidFile;

    explicit StandIn(const std::string& body)
    {
        const auto text =
            "#!/bin/sh\nPIDFILE='" + pidFile.getFile().getFullPathName() + "'\n" + juce::String(body) + "\n";
        EXPECT_TRUE(script.getFile().replaceWithText(text, false, false, "\n"));
        EXPECT_TRUE(script.getFile().setExecutePermission(true));
    }

    int pid() const { return pidFile.getFile().loadFileAsString().trim().getIntValue(); }
};

const std::string header2x1 = R"~(printf 'ORVLSVG2\002\000\000\000\001\000\000\000')~";
const std::string pixels2x1 = "head -c 8 /dev/zero";
const std::string trailer = "printf 'ORVLEND2'";
const std::string picture2x1 = header2x1 + "; " + pixels2x1 + "; " + trailer;
} // namespace

// Stand-ins for the helper, each answering one way the real one could when it fails: every answer
// but a whole picture of the announced size followed by the trailer, from a helper that exits
// normally, is refused. Those that sleep are ended by a backstop the test sets; the others
// answer at once.
TEST(SvgRenderProcess, AnswersOtherThanAWholePictureAreRefused)
{
    struct Case
    {
        const char* name;
        std::string script;
        bool drawn;
        bool sleeps = false;
    };
    const Case cases[] = {
        {"a whole 2 x 1 picture", picture2x1, true},
        {"nothing, exit 0", "exit 0", false},
        {"a picture cut short", header2x1 + "; head -c 7 /dev/zero", false},
        {"a picture without its trailer", header2x1 + "; " + pixels2x1, false},
        {"a picture and more", picture2x1 + "; printf x", false},
        {"a picture, then a trailer cut short", header2x1 + "; " + pixels2x1 + "; printf ORVLEND", false},
        {"a whole picture, then a crash", picture2x1 + "; kill -SEGV $$", false},
        {"a whole picture, exit 1", picture2x1 + "; exit 1", false},
        {"another magic", R"~(printf 'ORVLSVG1\002\000\000\000\001\000\000\000'; )~" + pixels2x1 + "; " + trailer,
         false},
        {"a width of 0", R"~(printf 'ORVLSVG2\000\000\000\000\001\000\000\000')~", false},
        {"wider than the cap", R"~(printf 'ORVLSVG2\001\040\000\000\001\000\000\000'; head -c 32772 /dev/zero)~",
         false},
        {"a crash", "kill -SEGV $$", false},
        {"a header, then nothing for ever", header2x1 + "; exec sleep 600", false, true},
        {"silence for ever", "exec sleep 600", false, true},
        {"a whole picture, then no exit", picture2x1 + "; exec sleep 600 >&-", false, true},
    };
    for (const auto& c : cases)
    {
        StandIn standIn(c.script);
        auto limits = testLimits(10);
        if (c.sleeps)
            limits.backstopMs = 300;
        const auto drawn = SvgRenderProcess(standIn.script.getFile()).draw(square.data(), square.size(), {}, limits);
        EXPECT_EQ(drawn.image.isValid(), c.drawn) << c.name << ": " << drawn.why;
        if (c.drawn && drawn.image.isValid())
        {
            EXPECT_EQ(drawn.image.getWidth(), 2);
            EXPECT_EQ(drawn.image.getHeight(), 1);
        }
    }
}

// The helper runs in a process group of its own, ended with it: what it starts does not outlive
// the drawing, refused or drawn, even when it holds the helper's output open.
TEST(SvgRenderProcess, NothingTheHelperStartsOutlivesIt)
{
    struct Case
    {
        const char* name;
        std::string script;
        bool drawn;
    };
    const Case cases[] = {
        {"forks a child and exits", "sleep 600 & echo $! > \"$PIDFILE\"; exit 0", false},
        {"forks a child that keeps the output, then exits",
         "sleep 600 & echo $! > \"$PIDFILE\"; " + picture2x1 + "; exit 0", true},
        {"forks a child without the output and crashes", "sleep 600 >/dev/null & echo $! > \"$PIDFILE\"; kill -SEGV $$",
         false},
    };
    for (const auto& c : cases)
    {
        StandIn standIn(c.script);
        const auto drawn =
            SvgRenderProcess(standIn.script.getFile()).draw(square.data(), square.size(), {}, testLimits(10));
        EXPECT_EQ(drawn.image.isValid(), c.drawn) << c.name << ": " << drawn.why;
        ASSERT_GT(standIn.pid(), 0) << c.name;
        EXPECT_TRUE(endsSoon(standIn.pid())) << c.name;
    }
}

// A host that ignores SIGCHLD takes the helper's exit status away (the system reaps it at once):
// the trailer still tells a picture the helper finished writing from one it did not.
TEST(SvgRenderProcess, APictureCountsOnlyWithItsTrailerWhenTheHostIgnoresSigchld)
{
    struct Case
    {
        const char* name;
        std::string script;
        bool drawn;
    };
    const Case cases[] = {
        {"a whole picture", picture2x1, true},
        {"a picture without its trailer, exit 1", header2x1 + "; " + pixels2x1 + "; exit 1", false},
        {"a picture without its trailer, then a crash", header2x1 + "; " + pixels2x1 + "; kill -SEGV $$", false},
        {"a picture cut short, exit 0", header2x1 + "; head -c 5 /dev/zero; exit 0", false},
    };
    struct sigaction ignore
    {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
    for (const auto& c : cases)
    {
        StandIn standIn(c.script);
        const auto drawn =
            SvgRenderProcess(standIn.script.getFile()).draw(square.data(), square.size(), {}, testLimits(10));
        EXPECT_EQ(drawn.image.isValid(), c.drawn) << c.name << ": " << drawn.why;
    }
    // The real helper too.
    const auto drawn = SvgRenderProcess().draw(square.data(), square.size());
    EXPECT_TRUE(drawn.image.isValid()) << drawn.why;
    sigaction(SIGCHLD, &previous, nullptr);
}

// Text draws where thousands of fonts are installed: the helper looks up only the fonts the
// drawing names (through fontconfig and its cache, which the first drawing brings up to date), so
// a drawing with text stays within two seconds of processor time with 6,000 font files in the
// user's font folder, where reading them all takes seconds.
TEST(SvgRenderProcess, TextDrawsWithThousandsOfFontsInstalled)
{
    const auto font = installedFont();
    ASSERT_TRUE(font.existsAsFile()) << "no font installed";
    const juce::TemporaryFile home;
    const auto fonts = home.getFile().getChildFile(".fonts");
    ASSERT_TRUE(fonts.createDirectory());
    for (int i = 0; i < 6000; ++i)
        ASSERT_TRUE(font.createSymbolicLink(fonts.getChildFile("font-" + juce::String(i) + ".ttf"), false));
    // Installed a while ago: fontconfig does not trust a cache of a folder changed this very second.
    ASSERT_TRUE(fonts.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::hours(1)));
    const auto previousHome = juce::SystemStats::getEnvironmentVariable("HOME", {});
    const auto previousCache = juce::SystemStats::getEnvironmentVariable("XDG_CACHE_HOME", {});
    ::setenv("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    ::setenv("XDG_CACHE_HOME", home.getFile().getChildFile(".cache").getFullPathName().toRawUTF8(), 1);

    const auto text = svgOf(R"~(<rect width="120" height="40" fill="#ffffff"/>)~"
                            R"~(<text x="4" y="30" font-family="sans-serif" font-size="28">Orvel</text>)~",
                            R"~(width="120" height="40")~");
    const auto bare = svgOf(R"~(<rect width="120" height="40" fill="#ffffff"/>)~", R"~(width="120" height="40")~");
    const SvgRenderProcess process;
    process.draw(text.data(), text.size(), {}, testLimits(60)); // fontconfig's cache brought up to date
    // Reading 6,000 fonts takes over 3 s of processor time (the framework's own scan, release
    // build); looking one up takes a tenth of a second. The sanitizers' helper needs more to start.
#if ORVEL_SANITIZED
    const int seconds = 6;
#else
    const int seconds = 2;
#endif
    const auto drawn = process.draw(text.data(), text.size(), {}, testLimits(seconds));
    const auto without = process.draw(bare.data(), bare.size(), {}, testLimits(seconds));

    if (previousHome.isNotEmpty())
        ::setenv("HOME", previousHome.toRawUTF8(), 1);
    if (previousCache.isNotEmpty())
        ::setenv("XDG_CACHE_HOME", previousCache.toRawUTF8(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
    home.getFile().deleteRecursively();

    ASSERT_TRUE(drawn.image.isValid()) << drawn.why;
    ASSERT_TRUE(without.image.isValid()) << without.why;
    EXPECT_NE(firstDifference(drawn.image, without.image), -1);
}

// A raised stop ends a helper that would never end, and the helper's group with it, at once.
TEST(SvgRenderProcess, AStopEndsTheHelperAtOnce)
{
    StandIn standIn("sleep 600 & echo $! > \"$PIDFILE\"; wait");
    StopSignal stop;
    SvgRenderProcess::Result drawn;
    std::thread drawing(
        [&] {
            drawn = SvgRenderProcess(standIn.script.getFile())
                        .draw(square.data(), square.size(), {}, testLimits(600), &stop);
        });
    for (int i = 0; i < 30000 && standIn.pid() <= 0; ++i)
        juce::Thread::sleep(1);
    ASSERT_GT(standIn.pid(), 0);
    EXPECT_TRUE(running(standIn.pid()));
    stop.raise();
    drawing.join();
    EXPECT_FALSE(drawn.image.isValid());
    EXPECT_EQ(drawn.why, "stopped");
    // The group's kill is sent before draw() returns; the child's exit follows it.
    EXPECT_TRUE(endsSoon(standIn.pid()));
}
#endif
