// orvel-svg-cost: measures what SVG backgrounds cost to draw, on this machine and build.
//
//   orvel-svg-cost before CLASS N [M]   the framework alone (parse, build, draw at its own size)
//   orvel-svg-cost after CLASS N [M]    through SvgBackgroundReader::draw
//   orvel-svg-cost worst                per class, the largest drawing the reader still draws
//                                       (doubling, then bisection on n) and its time
//   orvel-svg-cost file PATH...         both pipelines on files (after-file: the reader's only)
//   orvel-svg-cost write CLASS N M OUT  writes a class's drawing to a file
//   orvel-svg-cost campaign SEED COUNT [DUMP]
//                                       the structure-aware generator's documents through the
//                                       reader: how many drawn, the slowest (each case is
//                                       written to DUMP first, to keep the one that crashes)
//
// Times are processor time (user and system) of this process, the best of three runs (a drawing
// over 5 s is run once): the machine may be shared.

#include "editor/background/SvgBackgroundReader.h"
#include "editor/background/SvgClipPathCheck.h"
#include "editor/background/SvgDashCheck.h"
#include "editor/background/SvgGeometryCheck.h"
#include "editor/background/SvgPaintCost.h"
#include "editor/background/SvgParseCost.h"
#include "editor/background/SvgReferenceCheck.h"
#include "editor/background/SvgStyleResolver.h"
#include "editor/background/SvgTree.h"
#include "tests/editor/background/SvgCostDrawings.h"
#include "tests/editor/background/SvgDocumentGenerator.h"
#include "tests/editor/background/SvgTestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <map>
#include <memory>
#include <string>

namespace
{
// Processor time of this process (user and system: first touches of memory are the system's):
// on a machine shared with other work, wall time measures the others too.
struct Clock
{
    using time_point = std::chrono::duration<double>;
    static time_point now()
    {
#if defined(_WIN32)
        return std::chrono::duration<double>(static_cast<double>(std::clock()) / CLOCKS_PER_SEC);
#else
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return std::chrono::duration<double>(static_cast<double>(t.tv_sec) + 1.0e-9 * static_cast<double>(t.tv_nsec));
#endif
    }
};

struct Class
{
    const char* name;
    std::function<std::string(int n, int m)> make;
    // The field m is the default second size: both the before/after and estimate modes take it
    // when M is left off the command line.
    int m;     // the second size, fixed while n is searched
    // worst doubles n from this value, so it has to be above zero for the search to grow.
    int start; // first n of the search
};

// Built once, on the first call, as a function-local static that every mode shares. Being a
// std::map, worst and the usage text walk the classes in key order, not in the order written here.
const std::map<std::string, Class>& classes()
{
    using namespace SvgCostDrawings;
    // Some entries swap the arguments: stopusers calls gradientStops(m, n), so its n counts users
    // and its m counts stops, the reverse of stops; clips, uses and lookups likewise pass n into a
    // later position.
    static const std::map<std::string, Class> all = {
        {"shapes", {"small squares in groups of ten", [](int n, int) { return smallShapes(n); }, 0, 100}},
        {"tall",
         {"small squares in a picture 100 x m", [](int n, int m) { return smallShapesInTallPicture(n, m); }, 8000,
          100}},
        {"search",
         {"squares looking up a gradient at the end", [](int n, int) { return inheritedReference(n); }, 0, 100}},
        {"pathdata", {"one filled path of n lines", [](int n, int) { return longPath(n); }, 0, 1000}},
        {"polylines", {"open polylines of 150 points", [](int n, int m) { return openPolylines(n, m); }, 150, 10}},
        {"groups", {"empty sibling groups", [](int n, int) { return siblingGroups(n); }, 0, 1000}},
        {"squares", {"translucent squares m x m", [](int n, int m) { return translucentSquares(n, m); }, 4096, 1}},
        {"opaque", {"opaque squares", [](int n, int m) { return paintedSquares(n, m, "#336699", 1); }, 4096, 1}},
        {"alpha",
         {"half-transparent squares", [](int n, int m) { return paintedSquares(n, m, "#336699", 0.5); }, 4096, 1}},
        {"linear",
         {"linear gradient squares", [](int n, int m) { return paintedSquares(n, m, "url(#l)", 1); }, 4096, 1}},
        {"radial",
         {"radial gradient squares", [](int n, int m) { return paintedSquares(n, m, "url(#r)", 0.5); }, 4096, 1}},
        {"lines", {"diagonal lines", [](int n, int m) { return diagonalLines(n, m); }, 4096, 10}},
        {"circles", {"large half-transparent circles", [](int n, int m) { return largeCircles(n, m); }, 4096, 1}},
        {"stops", {"gradient stops, 100 users", [](int n, int m) { return gradientStops(n, m); }, 100, 10}},
        {"stopusers", {"gradient users, 10000 stops", [](int n, int m) { return gradientStops(m, n); }, 10000, 1}},
        {"clips", {"clip path users, 50 shapes", [](int n, int m) { return clipPathUsers(m, n); }, 50, 10}},
        {"uses", {"use of a 1000-point polygon", [](int n, int m) { return useTargets(m, n); }, 1000, 10}},
        {"export",
         {"vector editor export, one class", [](int n, int m) { return vectorEditorExport(n, m); }, 1989, 100}},
        {"export2", {"export, two classes each", [](int n, int m) { return twoClassExport(n, m); }, 1989, 100}},
        {"latesheet",
         {"export, sheet after the first path", [](int n, int m) { return lateSheetExport(n, m); }, 1989, 10}},
        {"lookups",
         {"leaves under 200 groups of m attributes", [](int n, int m) { return deepLookups(200, m, n); }, 20, 100}},
        {"curves", {"stroked curves spanning m", [](int n, int m) { return strokedCurves(n, m); }, 4096, 1}},
        {"text", {"lines of 80 characters", [](int n, int m) { return textLines(n, m); }, 80, 10}},
    };
    // The reference stays valid until the program exits, so callers may keep the Class they look
    // up.
    return all;
}

// The before pipeline: the drawing goes to the test support's unchecked drawing, without the
// reader.
juce::Image frameworkAlone(const std::string& svg)
{
    return svgtest::drawnUnchecked(svg);
}

// The after pipeline: the whole document goes through the reader, and an invalid image from it
// counts as refused in timed and worst.
juce::Image throughReader(const std::string& svg)
{
    return SvgBackgroundReader::draw(svg.data(), svg.size());
}

// seconds is the fastest of the runs, while drawn comes from the last run taken.
struct Timing
{
    double seconds;
    bool drawn;
};

// Runs draw up to three times on the same text and keeps the fastest. For example, runs of 0.31,
// 0.29 and 0.30 s report 0.29. A run over 5 s ends the loop, so such a drawing is timed once.
Timing timed(const std::function<juce::Image(const std::string&)>& draw, const std::string& svg)
{
    double best = 1e30;
    bool drawn = false;
    for (int run = 0; run < 3; ++run)
    {
        const auto start = Clock::now();
        // The returned image is a temporary destroyed at the end of this statement, before the
        // clock is read again, so freeing it is part of the measured time.
        drawn = draw(svg).isValid();
        const double seconds = (Clock::now() - start).count();
        best = std::min(best, seconds);
        if (seconds > 5)
            break;
    }
    return {best, drawn};
}

// One fixed-width line per measurement, so the lines of several runs line up in columns.
void report(const char* pipeline, const std::string& what, size_t bytes, const Timing& t)
{
    std::printf("%-8s %-50s %9zu bytes  %8.3f s  %s\n", pipeline, what.c_str(), bytes, t.seconds,
                t.drawn ? "drawn" : "refused");
}

// For each class, keeps m at its default and finds the largest n the reader still draws. Doubling
// from start brackets the limit, with low the last accepted n and high the first refused one.
// Bisection then narrows the gap. For example, with start 100 and refusal first at 800, low is 400
// and high is 800; bisection stops once they are 8 or less apart.
int worst()
{
    for (const auto& [key, c] : classes())
    {
        // Each probe builds the drawing and draws it in full through the reader, so the search
        // costs as much as the drawings it tries.
        const auto accepted = [&](int n)
        {
            const auto svg = c.make(n, c.m);
            return throughReader(svg).isValid();
        };
        int low = 0, high = c.start;
        while (accepted(high) && high < (1 << 24))
        {
            low = high;
            high *= 2;
        }
        // The gap is allowed to shrink to 2% of low, or to 1 when low is below 100, which bounds
        // the number of bisection steps.
        while (high - low > std::max(1, low / 50))
        {
            const int mid = low + (high - low) / 2;
            (accepted(mid) ? low : high) = mid;
        }
        // low is still 0 only when the very first probe, at start, was refused.
        if (low == 0)
        {
            std::printf("%-10s %-45s nothing drawn at n=%d\n", key.c_str(), c.name, c.start);
            continue;
        }
        const auto svg = c.make(low, c.m);
        // Only the final low is timed, and that time uses timed's best of three.
        const auto t = timed(throughReader, svg);
        std::printf("%-10s %-45s n=%-8d %9zu bytes  %8.3f s  (n=%d refused)\n", key.c_str(), c.name, low, svg.size(),
                    t.seconds, high);
        std::fflush(stdout);
    }
    return 0;
}

// The reader's estimates of a drawing's parse and paint costs beside the framework's times for
// them, each part timed alone: to set and check the budget's prices. The reader's steps are taken
// in its order; the framework is not given a drawing that could hang or crash it (a text, <use>
// ring or geometry the checks refuse), only one over the budget.
int estimate(const std::string& what, const std::string& svg)
{
    // Processor seconds elapsed since a reading of Clock.
    const auto seconds = [](Clock::time_point since) { return (Clock::now() - since).count(); };
    // The reader draws the whole document once, only to learn which step stopped it. That step
    // decides whether the framework may be given the document below.
    const auto stop = SvgBackgroundReader::drawTellingWhy(svg.data(), svg.size()).stoppedBy;
    const auto stopped = [&](const char* where)
    {
        std::printf("%-44s stopped by the %s check (reader: %s)\n", what.c_str(), where,
                    SvgBackgroundReader::nameOf(stop));
        return 1;
    };
    // These four stops end estimate before any timing of its own; any other stop, such as one over
    // the budget, still goes on to be measured.
    if (stop == SvgBackgroundReader::Step::text || stop == SvgBackgroundReader::Step::xml ||
        stop == SvgBackgroundReader::Step::useRing || stop == SvgBackgroundReader::Step::geometry)
        return stopped(SvgBackgroundReader::nameOf(stop));
    auto start = Clock::now();
    // The document is parsed again here so that XML parsing is timed alone. The size is cast to
    // int for the JUCE call.
    auto xml = juce::XmlDocument::parse(juce::String::createStringFromData(svg.data(), static_cast<int>(svg.size())));
    const double xmlTime = seconds(start);
    if (xml == nullptr)
        return stopped("xml");
    start = Clock::now();
    // The edits and checks from here up to solidifyFineDashes are timed together as the checks
    // column.
    SvgBackgroundReader::dropImages(*xml);
    SvgClipPathCheck::unclipClipPaths(*xml);
    double parseEstimate = 0;
    {
        auto tree = std::make_unique<SvgTree>(*xml);
        if (!SvgReferenceCheck(*tree).usesEnd())
            return stopped("use ring");
        // When class resolution yields a new document, xml takes it over and the tree is rebuilt
        // on it, so the reference check and the parse cost read the resolved document.
        if (auto resolved = SvgStyleResolver::resolveClasses(*xml, *tree))
        {
            xml = std::move(resolved);
            tree = std::make_unique<SvgTree>(*xml);
        }
        SvgReferenceCheck references(*tree);
        // HUGE_VAL is passed as the bound, so the estimate is reported in full even for drawings
        // the reader refuses over budget.
        parseEstimate = SvgParseCost(*tree, references).count(HUGE_VAL);
    }
    SvgGeometryCheck geometry(*xml);
    if (!geometry.run())
        return stopped("geometry");
    // This reads the longest outline measured by geometry.run(), so it has to come after that
    // check.
    SvgDashCheck::solidifyFineDashes(*xml, geometry.longestOutline());
    const double checkTime = seconds(start);
    start = Clock::now();
    // Only building the drawable is timed as parse; its destruction is timed apart and added to it
    // in the output.
    auto drawable = juce::Drawable::createFromSVG(*xml);
    const double parseTime = seconds(start);
    if (drawable == nullptr)
        return stopped("svg");
    const auto bounds = drawable->getDrawableBounds();
    // The negated comparison also stops NaN bounds, since every comparison with NaN is false.
    if (!(bounds.getWidth() <= 1.0e9f && bounds.getHeight() <= 1.0e9f)) // not even an int's size
        return stopped("size");
    // Sides are rounded up and kept at least 1. For example, a width of 0.4 gives 1 and a width of
    // 100.2 gives 101.
    const int w = std::max(1, static_cast<int>(std::ceil(bounds.getWidth())));
    const int h = std::max(1, static_cast<int>(std::ceil(bounds.getHeight())));
    start = Clock::now();
    const double paintEstimate = SvgPaintCost::count(*drawable, w, h, HUGE_VAL);
    const double paintCountTime = seconds(start);
    double paintTime = -1;
    // The real paint is done only up to 8192 on a side and when the geometry check calls the final
    // scale safe; otherwise paint prints as -1.
    if (w <= 8192 && h <= 8192 && geometry.finalScaleIsSafe(bounds, w, h))
    {
        start = Clock::now();
        juce::Image image(juce::Image::ARGB, w, h, true);
        juce::Graphics g(image);
        // fillDestination stretches the drawing's bounds onto the whole image, the same w by h
        // that the paint estimate was given.
        drawable->drawWithin(g, image.getBounds().toFloat(), juce::RectanglePlacement::fillDestination, 1.0f);
        paintTime = seconds(start);
    }
    start = Clock::now();
    drawable.reset();
    const double destroyTime = seconds(start);
    // The estimates are multiplied by 1e-9 to print beside the times in seconds, so they are read
    // as nanoseconds.
    std::printf("%-44s (reader: %s) xml %.3f checks %.3f | parse+destroy %.3f s est %.3f | paint %.3f s est %.3f "
                "(count %.3f) %dx%d\n",
                what.c_str(), SvgBackgroundReader::nameOf(stop), xmlTime, checkTime, parseTime + destroyTime,
                parseEstimate * 1e-9, paintTime, paintEstimate * 1e-9, paintCountTime, w, h);
    return 0;
}

// What a picture of a given side costs before any drawing: the cleared image, one opaque fill and
// one half-transparent fill of the whole.
int picture(int side)
{
    const auto seconds = [](Clock::time_point since) { return (Clock::now() - since).count(); };
    auto start = Clock::now();
    // Passing true clears the pixels, and that clearing is what the first time measures.
    juce::Image image(juce::Image::ARGB, side, side, true);
    const double create = seconds(start);
    juce::Path square;
    square.addRectangle(0, 0, static_cast<float>(side), static_cast<float>(side));
    start = Clock::now();
    {
        // Each Graphics lives in its own block, so it is destroyed, and its work finished, inside
        // the span being timed.
        juce::Graphics g(image);
        g.setColour(juce::Colours::red);
        g.fillPath(square);
    }
    const double opaque = seconds(start);
    start = Clock::now();
    {
        juce::Graphics g(image);
        g.setColour(juce::Colours::red.withAlpha(0.5f));
        g.fillPath(square);
    }
    const double translucent = seconds(start);
    std::printf("%d x %d: cleared image %.3f s, opaque fill %.3f s, half-transparent fill %.3f s\n", side, side, create,
                opaque, translucent);
    return 0;
}

// Draws count generated documents through the reader, one run each with no best of three, and
// tallies them by the name of the step that stopped them; Step::none counts as drawn.
int campaign(unsigned seed, int count, const char* dump)
{
    std::map<std::string, int> stops;
    SvgDocumentGenerator generator(seed);
    double slowest = 0;
    int drawn = 0, slowestCase = -1;
    size_t slowestBytes = 0;
    for (int i = 0; i < count; ++i)
    {
        const auto svg = generator.next();
        // The file is rewritten before every draw, so after a crash it holds the document that
        // crashed. The path is taken relative to the working directory.
        if (dump != nullptr) // the case in hand, left behind should it crash
            juce::File(juce::File::getCurrentWorkingDirectory().getChildFile(dump))
                .replaceWithData(svg.data(), svg.size());
        const auto start = Clock::now();
        const auto stop = SvgBackgroundReader::drawTellingWhy(svg.data(), svg.size()).stoppedBy;
        const double seconds = (Clock::now() - start).count();
        drawn += stop == SvgBackgroundReader::Step::none ? 1 : 0;
        ++stops[SvgBackgroundReader::nameOf(stop)];
        // The comparison is strict, so among equal times the earliest case is kept; slowestCase
        // stays -1 when count is zero or less.
        if (seconds > slowest)
        {
            slowest = seconds;
            slowestCase = i;
            slowestBytes = svg.size();
        }
        // Cases over half a second are printed as they happen, so they appear even if a later case
        // crashes.
        if (seconds > 0.5)
            std::printf("case %d: %.3f s, %zu bytes\n", i, seconds, svg.size());
    }
    std::printf("seed %u: %d documents, %d drawn, slowest case %d (%zu bytes) %.1f ms\n", seed, count, drawn,
                slowestCase, slowestBytes, slowest * 1000);
    // The tally prints in key order, that is, sorted by step name.
    for (const auto& [stage, n] : stops)
        std::printf("  %-14s %d\n", stage.c_str(), n);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // JUCE is initialised for the whole run, before any image, Graphics or file is used.
    juce::ScopedJuceInitialiser_GUI gui;
    const std::string mode = argc > 1 ? argv[1] : "";
    // An unknown class name falls through the checks below to the usage text.
    if ((mode == "before" || mode == "after") && argc >= 4 && classes().count(argv[2]) != 0)
    {
        const auto& c = classes().at(argv[2]);
        // atoi gives 0 for text that is not a number, so a mistyped N draws a drawing of size 0.
        const int n = std::atoi(argv[3]);
        const int m = argc > 4 ? std::atoi(argv[4]) : c.m;
        const auto svg = c.make(n, m);
        const auto t = timed(mode == "before" ? frameworkAlone : throughReader, svg);
        report(mode.c_str(), std::string(c.name) + " n=" + std::to_string(n) + " m=" + std::to_string(m), svg.size(),
               t);
        return 0;
    }
    if (mode == "picture" && argc >= 3)
        return picture(std::atoi(argv[2]));
    if (mode == "estimate" && argc >= 4 && classes().count(argv[2]) != 0)
    {
        const auto& c = classes().at(argv[2]);
        const int n = std::atoi(argv[3]);
        const int m = argc > 4 ? std::atoi(argv[4]) : c.m;
        return estimate(std::string(argv[2]) + " n=" + std::to_string(n) + " m=" + std::to_string(m), c.make(n, m));
    }
    if (mode == "estimate-file" && argc >= 3)
    {
        juce::MemoryBlock bytes;
        juce::File(argv[2]).loadFileAsData(bytes);
        // The file's bytes are used as they are, with no text conversion, as the reader would get
        // them.
        return estimate(argv[2], std::string(static_cast<const char*>(bytes.getData()), bytes.getSize()));
    }
    if (mode == "worst")
        return worst();
    if ((mode == "file" || mode == "after-file") && argc >= 3)
    {
        // after-file skips the framework pipeline, so it times only the reader.
        const bool readerOnly = mode == "after-file";
        for (int i = 2; i < argc; ++i)
        {
            juce::MemoryBlock bytes;
            // An unreadable file ends the run with exit code 1, after the lines already printed
            // for earlier files.
            if (!juce::File(argv[i]).loadFileAsData(bytes))
            {
                std::fprintf(stderr, "cannot read %s\n", argv[i]);
                return 1;
            }
            const std::string svg(static_cast<const char*>(bytes.getData()), bytes.getSize());
            if (!readerOnly)
                report("before", argv[i], svg.size(), timed(frameworkAlone, svg));
            report("after", argv[i], svg.size(), timed(throughReader, svg));
        }
        return 0;
    }
    if (mode == "write" && argc >= 6 && classes().count(argv[2]) != 0)
    {
        const auto svg = classes().at(argv[2]).make(std::atoi(argv[3]), std::atoi(argv[4]));
        // The exit code is 0 when the file was written and 1 when writing failed.
        return juce::File(juce::File::getCurrentWorkingDirectory().getChildFile(argv[5]))
                       .replaceWithData(svg.data(), svg.size())
                   ? 0
                   : 1;
    }
    if (mode == "campaign" && argc >= 4)
        return campaign(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)), std::atoi(argv[3]),
                        argc > 4 ? argv[4] : nullptr);
    // Any unknown mode, or too few arguments, ends here with exit code 2 and the list of class
    // keys.
    std::fprintf(stderr, "usage: orvel-svg-cost before|after CLASS N [M] | worst | file PATH... | "
                         "write CLASS N M OUT | campaign SEED COUNT\nclasses:");
    for (const auto& [key, c] : classes())
        std::fprintf(stderr, " %s", key.c_str());
    std::fprintf(stderr, "\n");
    return 2;
}
