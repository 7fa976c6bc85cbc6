#pragma once

/// The one budget an SVG background's whole cost is held to, and the price of each thing the
/// framework does for a drawing, in nanoseconds of the release build on the machine the prices
/// were measured on (tools/svg-cost: `orvel-svg-cost worst` finds, for each kind of cost, the
/// largest drawing still accepted and times it).
///
/// The framework's parser and renderer have costs that grow faster than the text: a group
/// updates its bounds over all its children for each child added and removed, a reference
/// searches the document and then rebuilds what it finds (a gradient's stops each inserted in
/// order, a clip path's whole content), a property look-up walks every ancestor (and, with a
/// class, the whole style sheet), a stroke is built segment by segment from curves flattened at
/// the drawing's scale, and painting costs every pixel covered. SvgParseCost counts the parser's
/// share before the parser sees the document; SvgPaintCost counts the painter's share from what
/// the parser built, before a pixel is drawn. A drawing whose sum passes `budget` is refused.
namespace SvgCostBudget
{
/// The whole budget: the parser's share and the painter's together.
constexpr double budget = 6.0e8;

// The parser's prices.
constexpr double perElementRead = 2500;  // each element: read, checked here, and destroyed
constexpr double perTextRead = 200;      // each text between elements, the same
constexpr double perAttributeRead = 500; // each attribute, the same
constexpr double perNode = 20;           // each node a child loop visits
constexpr double perDrawable = 1500;     // each drawable made (and destroyed)
constexpr double perChildPair = 3.5;     // a group of n drawables: n * n bounds updates, made and destroyed
constexpr double perLookupStep = 10;     // each element or attribute a property look-up visits
constexpr double perLookupCharacter = 1; // each character of a style list or sheet it reads
constexpr double perLookup = 40;         // each property look-up
constexpr double perSearchStep = 3.5;    // each node or attribute an id look-up visits
constexpr double perPathChar = 60;       // each character of path data or a point list parsed
constexpr double perPathPoint = 15;      // each point of a path built and transformed
constexpr double perStrokeSegment = 800; // each flattened segment of an outline stroked or dashed
constexpr double perDash = 200;          // each dash laid
constexpr double perStop = 150;          // each gradient stop read
constexpr double perStopShift = 1.0;     // each stop moved to insert another in order
constexpr double perSheetChar = 1.0;     // each character of the sheet copied when a <style> is read
constexpr double perSheetIndexChar = 40; // each character of a sheet indexed here for a class look-up
constexpr double perTextChar = 80;       // each character of text laid out
constexpr double perTextRun = 60000;     // each run of text: its font made and its width measured

// The painter's prices.
constexpr double perPicturePixel = 25;     // each pixel of the picture: the memory, first touched
constexpr double perPaintedDrawable = 300; // each drawable painted
constexpr double perEdgeSegment = 40;      // each flattened segment of a filled or clipping outline
constexpr double perCrossing = 20;         // each pixel row a segment of it crosses
constexpr double perSortStep = 25;         // sorting a row's crossings, per crossing and doubling
constexpr double perTableEntry = 0.2;      // each entry of an edge table (as tall as the picture)
constexpr double perFreshTableEntry = 60;  // each entry of the largest edge table, its memory first touched
constexpr double perSolidPixel = 1.5;      // each pixel covered by a plain colour
constexpr double perGradientPixel = 9;     // each pixel covered by a gradient
constexpr double perClipPixel = 3;         // each pixel of a clip region made from an outline
constexpr double perClipRow = 300;         // each pixel row of the picture, for each shape clipped by a clip path
constexpr double perGlyph = 700;           // each character of text drawn
constexpr double perGlyphPixel = 3;        // each pixel of a character's box
} // namespace SvgCostBudget
