#pragma once

#include <string>

/// Drawings that make one cost of the framework's SVG parser or renderer grow with a count n,
/// written as drawing programs or attackers write them. The tests draw the sizes that once took
/// seconds, gigabytes or crashed the framework.
namespace SvgHeavyDrawings
{
/// n empty sibling groups: the framework updates a group's bounds once per child as it is added
/// and as it is destroyed.
std::string siblingGroups(int n);

/// n half-transparent squares of `side` x `side` in a drawing of that size.
std::string translucentSquares(int n, int side = 8192);

/// n open polylines of `points` points each across a 1000 x 1000 drawing: unfilled, yet the
/// framework builds and walks each one's edge table.
std::string openPolylines(int n, int points);

/// n half-transparent circles almost as wide as a drawing of `side` x `side`.
std::string largeCircles(int n, int side = 8192);

/// One gradient of `stops` stops filling `users` small squares.
std::string gradientStops(int stops, int users);

/// A drawing shaped like a vector editor's export: `paths` paths each with a class of their own
/// among `rules` class rules in one style sheet at the top (about 240 bytes a path), on a
/// canvas of `width` x `height`.
std::string vectorEditorExport(int paths, int rules, int width = 1920, int height = 1080);

/// Like vectorEditorExport, but the elements name two classes each ("st1 st2"), which the
/// framework reads as one name.
std::string twoClassExport(int paths, int rules, int width = 1920, int height = 1080);

/// Like vectorEditorExport, but the style sheet comes after the first path: the framework's
/// look-ups before it see no sheet, so it is left to the framework and searched for every look-up
/// after it.
std::string lateSheetExport(int paths, int rules, int width = 1920, int height = 1080);

/// One filled path of `lines` lines zig-zagging across a `width` x `height` drawing inside one
/// pixel row: the framework's edge table takes a line this shallow as one point per 1/256 of a
/// row, all in that row.
std::string zigzagInOneRow(int lines, int width, int height);

/// `n` copies of one triangle of a 4096 x 8192 drawing whose top edge is shallow.
std::string shallowTriangles(int n);

/// `n` closed triangles across an 8192 x 8192 drawing, each filled with a gradient.
std::string gradientTriangles(int n);

/// One path of `n` small arcs, stroked.
std::string arcs(int n);

/// One round-joined stroke of `n` short steps.
std::string roundJoinedSteps(int n);
} // namespace SvgHeavyDrawings
