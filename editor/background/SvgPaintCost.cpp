#include "editor/background/SvgPaintCost.h"

#include "editor/background/SvgCostBudget.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

using namespace SvgCostBudget;

namespace
{
// The clip path a drawable carries is the framework's own business; a pointer to the member,
// named through a class derived from Drawable, reads it.
struct ClipPathOf : juce::Drawable
{
    static const juce::Drawable* of(const juce::Drawable& d) { return (d.*(&ClipPathOf::drawableClipPath)).get(); }
};

// DrawableShape::isStrokeVisible, which it keeps to itself.
bool strokeIsVisible(const juce::DrawableShape& shape)
{
    return shape.getStrokeType().getStrokeThickness() > 0.0f && !shape.getStrokeFill().isInvisible();
}

// One outline's pieces in picture pixels: a line, or a curve held within the box of its control
// points (flattened, it crosses each row of that box at most three times).
struct Piece
{
    double x0, y0, x1, y1;
    bool curve;
};

template <typename Visit> void forEachPiece(const juce::Path& path, const juce::AffineTransform& t, Visit&& visit)
{
    double lastX = 0, lastY = 0;
    const auto curve = [&](std::initializer_list<float> xs, std::initializer_list<float> ys)
    {
        double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
        auto y = ys.begin();
        for (const auto x : xs)
        {
            auto px = x, py = *y++;
            t.transformPoint(px, py);
            minX = std::min<double>(minX, px);
            maxX = std::max<double>(maxX, px);
            minY = std::min<double>(minY, py);
            maxY = std::max<double>(maxY, py);
        }
        minX = std::min(minX, lastX);
        maxX = std::max(maxX, lastX);
        minY = std::min(minY, lastY);
        maxY = std::max(maxY, lastY);
        visit(Piece{minX, minY, maxX, maxY, true});
    };
    for (juce::Path::Iterator i(path); i.next();)
    {
        switch (i.elementType)
        {
        case juce::Path::Iterator::startNewSubPath:
        case juce::Path::Iterator::lineTo:
        {
            auto x = i.x1, y = i.y1;
            t.transformPoint(x, y);
            if (i.elementType == juce::Path::Iterator::lineTo)
                visit(Piece{lastX, lastY, x, y, false});
            lastX = x;
            lastY = y;
            break;
        }
        case juce::Path::Iterator::quadraticTo:
            curve({i.x1, i.x2}, {i.y1, i.y2});
            lastX = i.x2;
            lastY = i.y2;
            t.transformPoint(lastX, lastY);
            break;
        case juce::Path::Iterator::cubicTo:
            curve({i.x1, i.x2, i.x3}, {i.y1, i.y2, i.y3});
            lastX = i.x3;
            lastY = i.y3;
            t.transformPoint(lastX, lastY);
            break;
        case juce::Path::Iterator::closePath:
            visit(Piece{lastX, lastY, lastX, lastY, false});
            break;
        }
    }
}

struct Counter
{
    double width, height, limit, cost = 0;
    std::vector<double> low, high, count; // per pixel row: the span the outline's pieces reach, crossings
    std::vector<int> touched;
    double largestTable = 0;

    // Rows of a piece within the picture.
    std::pair<int, int> rowsOf(double y0, double y1) const
    {
        const auto top = std::max(0.0, std::floor(std::min(y0, y1)));
        const auto bottom = std::min(height - 1, std::floor(std::max(y0, y1)));
        if (!(top <= bottom))
            return {0, -1};
        return {static_cast<int>(top), static_cast<int>(bottom)};
    }

    // A filled outline. The renderer flattens all of it into an edge table as tall as the
    // picture (its width per row grows with the outline's size and with the most crossings in
    // a row), records every crossing of a pixel row, sorts each row's crossings, and fills
    // between them.
    void fill(const juce::Path& path, const juce::AffineTransform& t, double pricePerPixel)
    {
        double segments = 0, crossings = 0, data = 0;
        forEachPiece(path, t,
                     [&](const Piece& p)
                     {
                         const auto [top, bottom] = rowsOf(p.y0, p.y1);
                         const double rows = bottom - top + 1;
                         segments += p.curve ? 2 * std::sqrt(std::hypot(p.x1 - p.x0, p.y1 - p.y0)) + 1 : 1;
                         crossings += p.curve ? 3 * rows : rows;
                         data += p.curve ? 7 : 3;
                     });
        cost += segments * perEdgeSegment + crossings * perCrossing;
        if (cost > limit)
            return;
        // In each row, the pixels from the leftmost to the rightmost piece there at most.
        forEachPiece(path, t,
                     [&](const Piece& p)
                     {
                         const auto [top, bottom] = rowsOf(p.y0, p.y1);
                         for (int r = top; r <= bottom; ++r)
                         {
                             double x0 = p.x0, x1 = p.x1;
                             if (!p.curve && p.y1 != p.y0)
                             {
                                 // Where the line enters and leaves this row.
                                 const auto at = [&](double y)
                                 {
                                     const auto f = std::clamp((y - p.y0) / (p.y1 - p.y0), 0.0, 1.0);
                                     return p.x0 + f * (p.x1 - p.x0);
                                 };
                                 x0 = at(r);
                                 x1 = at(r + 1.0);
                             }
                             const auto row = static_cast<size_t>(r);
                             if (count[row] == 0)
                                 touched.push_back(r);
                             count[row] += p.curve ? 2 : 1;
                             low[row] = std::min({low[row], x0, x1});
                             high[row] = std::max({high[row], x0, x1});
                         }
                     });
        double pixels = 0, sorting = 0, most = 0;
        for (const int r : touched)
        {
            const auto row = static_cast<size_t>(r);
            const auto span = std::min(high[row], width) - std::max(low[row], 0.0);
            pixels += span >= 0 ? span + 1 : 0;
            sorting += count[row] * std::log2(count[row] + 1.0);
            most = std::max(most, count[row]);
            low[row] = HUGE_VAL;
            high[row] = -HUGE_VAL;
            count[row] = 0;
        }
        touched.clear();
        const auto table = height * (2 * std::max({16.0, 4 * std::sqrt(data), most}) + 1);
        largestTable = std::max(largestTable, table);
        cost += sorting * perSortStep + table * perTableEntry + pixels * pricePerPixel;
    }

    void fill(const juce::Path& path, const juce::FillType& type, const juce::AffineTransform& t)
    {
        fill(path, t, type.isGradient() ? perGradientPixel : perSolidPixel);
        if (type.isGradient())
        {
            // Its lookup table: three entries a pixel of its length, at most 256 a stop.
            const auto& g = *type.gradient;
            const double length = g.point1.transformedBy(t).getDistanceFrom(g.point2.transformedBy(t));
            const auto stops = g.getNumColours();
            cost += (std::min(3.0 * length, 256.0 * stops) + stops) * perSolidPixel;
        }
    }

    // The renderer makes the clip region from the clip path's whole outline, as one edge table
    // over the whole area it may still paint (the picture), then paints the shape through it.
    void clip(const juce::Drawable& clipPath, const juce::AffineTransform& t)
    {
        cost += height * perClipRow;
        juce::Path outline;
        std::vector<const juce::Component*> pending{&clipPath};
        while (!pending.empty() && cost <= limit)
        {
            const auto* c = pending.back();
            pending.pop_back();
            if (const auto* path = dynamic_cast<const juce::DrawablePath*>(c))
                outline.addPath(strokeIsVisible(*path) ? path->getStrokePath() : path->getPath());
            else if (const auto* text = dynamic_cast<const juce::DrawableText*>(c))
                cost += text->getText().length() * perGlyph;
            for (const auto* child : c->getChildren())
                pending.push_back(child);
        }
        fill(outline, t, perClipPixel);
    }

    void text(const juce::DrawableText& d, const juce::AffineTransform& t)
    {
        const auto box = d.getDrawableBounds().transformedBy(t);
        const auto w = std::min<double>(box.getRight(), width) - std::max<double>(box.getX(), 0);
        const auto h = std::min<double>(box.getBottom(), height) - std::max<double>(box.getY(), 0);
        cost += d.getText().length() * perGlyph;
        if (w > 0 && h > 0)
            cost += (w + 1) * (h + 1) * perGlyphPixel;
    }
};
} // namespace

namespace SvgPaintCost
{
double count(const juce::Drawable& drawable, int width, int height, double limit)
{
    Counter counter{static_cast<double>(width), static_cast<double>(height), limit};
    counter.low.assign(static_cast<size_t>(height), HUGE_VAL);
    counter.high.assign(static_cast<size_t>(height), -HUGE_VAL);
    counter.count.assign(static_cast<size_t>(height), 0);
    counter.cost = static_cast<double>(width) * height * perPicturePixel;
    const auto toPicture =
        juce::RectanglePlacement(juce::RectanglePlacement::fillDestination)
            .getTransformToFit(drawable.getDrawableBounds(),
                               juce::Rectangle<float>(0, 0, static_cast<float>(width), static_cast<float>(height)));
    // Each drawable's place as the framework's bounds reckon it: its own transform, then its
    // parents'.
    std::vector<std::pair<const juce::Component*, juce::AffineTransform>> pending{{&drawable, toPicture}};
    while (!pending.empty() && counter.cost <= limit)
    {
        const auto [component, outer] = pending.back();
        pending.pop_back();
        const auto* d = dynamic_cast<const juce::Drawable*>(component);
        if (d == nullptr)
            continue;
        const auto t = d->isTransformed() ? d->getTransform().followedBy(outer) : outer;
        counter.cost += perPaintedDrawable;
        if (const auto* path = dynamic_cast<const juce::DrawablePath*>(d))
        {
            if (const auto* clipPath = ClipPathOf::of(*path))
                counter.clip(*clipPath, t);
            // The fill is painted even when it is transparent (an open path's default).
            counter.fill(path->getPath(), path->getFill(), t);
            if (strokeIsVisible(*path))
                counter.fill(path->getStrokePath(), path->getStrokeFill(), t);
        }
        else if (const auto* text = dynamic_cast<const juce::DrawableText*>(d))
            counter.text(*text, t);
        for (const auto* child : d->getChildren())
            if (child->isVisible())
                pending.push_back({child, t});
    }
    // The largest edge table's memory is touched fresh at least once.
    return counter.cost + counter.largestTable * perFreshTableEntry;
}
} // namespace SvgPaintCost
