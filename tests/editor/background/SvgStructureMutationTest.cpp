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
// meet and repeat), drawn as the editor draws them, by the helper program held to a second of
// processor time: each comes back refused or within the cap. Runs in the sanitizer build and
// under Wine too, where a fault shows as a report or a crash. Each drawing starts a process: a
// modest count.
TEST(SvgBackgroundReader, GeneratedDrawingsComeBackRefusedOrWithinTheCap)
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
    int drawn = 0, tried = 0;
    for (int i = 0; i < cases; ++i)
    {
        const auto svg = generator.next();
        if (svg.size() > largest)
            continue;
        ++tried;
        auto limits = testLimits(1);
#if JUCE_WINDOWS
        // Wine's job objects may not hold the processor time: a drawing that never ends ends here.
        limits.backstopMs = 20000;
#endif
        // Small views: the structures vary here, not the picture's size.
        const SvgBackgroundReader::View view{240 + i % 7 * 40, 180 + i % 5 * 30, 1.0, 1.5};
        const auto image = process.draw(svg.data(), svg.size(), view, limits).image;
        if (image.isValid())
        {
            ++drawn;
            EXPECT_LE(image.getWidth(), BackgroundImageReader::maxSide) << i;
            EXPECT_LE(image.getHeight(), BackgroundImageReader::maxSide) << i;
        }
    }
    std::printf("%d generated drawings, %d drawn\n", tried, drawn);
}
