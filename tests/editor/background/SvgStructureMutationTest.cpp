#include "SvgDocumentGenerator.h"
#include "SvgTestSupport.h"
#include "editor/background/BackgroundImageReader.h"
#include "editor/background/SvgRenderProcess.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

using namespace svgtest;

// Drawings written by their grammar and mutated as trees (SvgDocumentGenerator: elements,
// attributes, references, style sheets, transforms, gradients, text, with ids and classes that
// meet and repeat), drawn as the editor draws them, by the helper program: each comes back
// within the deadline and a second, refused or within the cap. Runs in the sanitizer build and
// under Wine too, where a fault shows as a report or a crash; the byte mutations of
// DamagedDrawingsComeBackAtOnceWithinTheCap run beside it, in this process. Each drawing starts
// a process: a modest count.
TEST(SvgBackgroundReader, GeneratedDrawingsComeBackWithinTheDeadline)
{
    SvgDocumentGenerator generator(20261216);
#if ORVEL_SANITIZED || JUCE_WINDOWS
    const int cases = 12;
#else
    const int cases = 120;
#endif
    // Larger documents are what the whole-document tests draw; here the structures vary.
    const size_t largest = 48 * 1024;
    const SvgRenderProcess process;
    int drawn = 0, tried = 0, slowestCase = -1;
    std::chrono::microseconds slowest{};
    for (int i = 0; i < cases; ++i)
    {
        const auto svg = generator.next();
        if (svg.size() > largest)
            continue;
        ++tried;
        const auto start = std::chrono::steady_clock::now();
        const auto image = process.draw(svg.data(), svg.size()).image;
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_LE(took, std::chrono::milliseconds(SvgRenderProcess::deadlineMs + 1000)) << i;
        if (took > slowest)
        {
            slowest = took;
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
