#include "SvgDocumentGenerator.h"
#include "SvgTestSupport.h"
#include "editor/background/BackgroundImageReader.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

using namespace svgtest;

// Drawings written by their grammar and mutated as trees (SvgDocumentGenerator: elements,
// attributes, references, style sheets, transforms, gradients, text, with ids and classes that
// meet and repeat): each comes back at once, refused or within the cap. Runs in the sanitizer
// build and under Wine too, where a fault shows as a report or a crash; the byte mutations of
// DamagedDrawingsComeBackAtOnceWithinTheCap run beside it.
TEST(SvgBackgroundReader, GeneratedDrawingsComeBackAtOnceWithinTheCap)
{
    SvgDocumentGenerator generator(20261216);
    // The sanitizers' checks make painting a hundred times slower: fewer cases there (the
    // measuring tool, tools/svg-cost, runs long campaigns in any build).
#if ORVEL_SANITIZED
    const int cases = 150;
#else
    const int cases = 500;
#endif
    // Larger documents are what the whole-document tests draw; here the structures vary.
    const size_t largest = 48 * 1024;
    DrawingWatchdog watchdog(1000ms);
    int drawn = 0, tried = 0, slowestCase = -1;
    std::chrono::microseconds slowest{};
    for (int i = 0; i < cases; ++i)
    {
        const auto svg = generator.next();
        if (svg.size() > largest)
            continue;
        ++tried;
        const auto name = "generated drawing " + std::to_string(i);
        const auto image = watchdog.draw(svg, name.c_str());
        if (watchdog.lastTime() > slowest)
        {
            slowest = watchdog.lastTime();
            slowestCase = i;
        }
        if (image.isValid())
        {
            ++drawn;
            EXPECT_LE(image.getWidth(), BackgroundImageReader::maxSide) << i;
            EXPECT_LE(image.getHeight(), BackgroundImageReader::maxSide) << i;
        }
    }
    std::printf("%d generated drawings, %d drawn, slowest %d: %.1f ms\n", tried, drawn, slowestCase,
                static_cast<double>(slowest.count()) / 1000);
}
