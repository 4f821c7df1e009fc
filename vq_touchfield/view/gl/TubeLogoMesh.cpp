/*
 * Turns the letters' SVG paths into the vertex list of round tubes, together with flat quads along
 * the same centre lines. Each path is flattened to polylines and resampled to even steps; a ring
 * of vertices is then set at each point, neighbouring rings are joined by triangles, and both ends
 * get a dome. The quads come from a simplified copy of the same points. The bounds of the whole
 * word must be known before any vertex is written, since the gradient places depend on them, so
 * the letters are gathered in a first pass and built in a second.
 */
#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/TubeLogoMesh.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>

namespace vq_touchfield::tubelogo
{
namespace
{
    using Point = juce::Point<float>;
    using Ring = std::vector<std::array<float, 6>>; // position, normal

    // Written into every vertex, these two values tell the tubes from the picture plane within the
    // one vertex list.
    constexpr float tubeShows = 3.0f;
    constexpr float planeShows = 2.0f;

    // The floor keeps a zero vector at zero instead of dividing by zero.
    Point normalised (Point v) { return v / std::max (std::hypot (v.x, v.y), 1.0e-9f); }

    // The circle is spanned by `side` and the z axis, so it stands square to the stroke. The
    // defaults give a plain tube ring whose normals point straight out. For a dome, `alongCos`
    // shrinks the circle while `alongSin` leans the normals towards `along`; as the sine and
    // cosine of one angle they keep the normals at length 1.
    Ring ringAt (Point centre, Point side, float radius, Point along = {}, float alongSin = 0.0f, float alongCos = 1.0f)
    {
        Ring ring;
        ring.reserve (tubeSides + 1);

        // Runs one past the last side, repeating the first vertex, so that join can read k + 1
        // without wrapping round.
        for (int k = 0; k <= tubeSides; ++k)
        {
            const auto a = (float)k * juce::MathConstants<float>::twoPi / (float)tubeSides;
            const auto c = std::cos (a), s = std::sin (a);
            const auto rc = radius * alongCos;
            ring.push_back ({centre.x + side.x * rc * c, centre.y + side.y * rc * c, rc * s,
                             side.x * alongCos * c + along.x * alongSin, side.y * alongCos * c + along.y * alongSin,
                             alongCos * s});
        }

        return ring;
    }

    struct MeshWriter
    {
        // A reference to the mesh's own vector, which has to outlive the writer. `shows` and
        // `letter` are stamped on each vertex from the moment they are set, so they are changed
        // before the part they belong to is written.
        std::vector<float>& out;
        float shows = tubeShows, letter = 0.0f;

        void vertex (const std::array<float, 6>& v, float place)
        {
            // The order and number of these floats have to agree with Mesh::floatsPerVertex and
            // its layout.
            out.insert (out.end(), {v[0], v[1], v[2], v[3], v[4], v[5], shows, place, letter});
        }

        /** Two triangles per side between consecutive rings. */
        void join (const Ring& previous, const Ring& current, float previousU, float currentU)
        {
            for (size_t k = 0; k < (size_t)tubeSides; ++k)
            {
                vertex (previous[k], previousU);
                vertex (current[k], currentU);
                vertex (current[k + 1], currentU);
                vertex (previous[k], previousU);
                vertex (current[k + 1], currentU);
                vertex (previous[k + 1], previousU);
            }
        }
    };

    // Inner points take the direction between their two neighbours, so a ring at a bend stands
    // midway between both segments. The ends have one neighbour and use that segment alone.
    Point tangentAt (const std::vector<Point>& points, size_t i)
    {
        const auto previous = points[i > 0 ? i - 1 : i];
        const auto next = points[i + 1 < points.size() ? i + 1 : i];
        return normalised (next - previous);
    }

    void writeCap (MeshWriter& writer, Point point, Point direction, float u)
    {
        // Taking the side from the outward direction gives the triangles the same winding at both
        // ends of a stroke, although the start's direction is the tangent reversed.
        const Point side (-direction.y, direction.x);
        auto previous = ringAt (point, side, tubeRadius);

        for (int j = 1; j <= capRings; ++j)
        {
            const auto b = (float)j / (float)capRings * juce::MathConstants<float>::halfPi;
            // The centre moves out by the sine while the ring shrinks by the cosine, which traces
            // a quarter circle: a half sphere that closes to a point at the last ring.
            const auto centre = point + direction * (tubeRadius * std::sin (b));
            auto ring = ringAt (centre, side, tubeRadius, direction, std::sin (b), std::cos (b));
            writer.join (previous, ring, u, u);
            previous = std::move (ring);
        }
    }
} // namespace

std::vector<Point> resampleStroke (const std::vector<Point>& polyline, float step)
{
    if (polyline.size() < 2)
        return polyline;

    std::vector<float> ends; // cumulative length at the end of each segment
    float length = 0.0f;

    for (size_t i = 1; i < polyline.size(); ++i)
    {
        length += polyline[i - 1].getDistanceFrom (polyline[i]);
        ends.push_back (length);
    }

    // Rounding up keeps each piece no longer than `step`, which must be above zero: a length of 10
    // with a step of 4 gives 3 pieces of 3.33 and 4 points. Very short strokes still get 2 pieces,
    // and one without length gives three equal points.
    auto n = (int)std::ceil (length / step);

    if (n < 3)
        n = 2;

    std::vector<Point> points;
    points.reserve ((size_t)n + 1);
    size_t segment = 0;

    for (int i = 0; i <= n; ++i)
    {
        const auto target = (float)i * length / (float)n;

        // The targets only grow, so the search goes on from where it stopped. It halts at the last
        // segment, even if rounding puts the final target slightly beyond the end.
        while (segment + 1 < ends.size() && ends[segment] < target)
            ++segment;

        const auto start = segment > 0 ? ends[segment - 1] : 0.0f;
        const auto span = ends[segment] - start;
        const auto fraction = span > 0.0f ? juce::jlimit (0.0f, 1.0f, (target - start) / span) : 0.0f;
        points.push_back (polyline[segment] + (polyline[segment + 1] - polyline[segment]) * fraction);
    }

    return points;
}

// Douglas-Peucker with a stack of its own instead of recursion: a span whose farthest point strays
// more than `tolerance` from its chord is split there, otherwise its inner points are dropped.
// With a tolerance of 0.5, (0,0), (1,2), (2,0) keeps the middle point, which is 2 away.
std::vector<Point> simplifyStroke (const std::vector<Point>& points, float tolerance)
{
    if (points.size() < 3)
        return points;

    // Points are marked rather than collected, because the spans are not worked through in stroke
    // order.
    std::vector<bool> kept (points.size(), false);
    kept.front() = kept.back() = true;
    std::vector<std::pair<size_t, size_t>> spans{{0, points.size() - 1}};

    while (!spans.empty())
    {
        const auto [a, b] = spans.back();
        spans.pop_back();

        const auto line = points[b] - points[a];
        const auto length = std::max (std::hypot (line.x, line.y), 1.0e-9f);
        auto farthest = a;
        auto distance = 0.0f;

        for (auto i = a + 1; i < b; ++i)
        {
            const auto v = points[i] - points[a];
            const auto d = std::abs (line.x * v.y - line.y * v.x) / length;

            if (d > distance)
            {
                distance = d;
                farthest = i;
            }
        }

        if (farthest != a && distance > tolerance)
        {
            kept[farthest] = true;
            spans.push_back ({farthest, b});
            spans.push_back ({a, farthest});
        }
    }

    std::vector<Point> result;

    for (size_t i = 0; i < points.size(); ++i)
        if (kept[i])
            result.push_back (points[i]);

    return result;
}

juce::uint32 colourAcross (float place)
{
    const auto c = juce::jlimit (0.0f, 1.0f, place) * 3.0f;
    // Three intervals lie between four stops. Place 0.5 gives c = 1.5, halfway from stop 1 to stop
    // 2; the limit of 2 makes place 1 the end of the last interval instead of reading past the
    // stops.
    const auto i = std::min ((int)std::floor (c), 2);
    const auto f = c - (float)i;
    const auto from = colourStops[(size_t)i], to = colourStops[(size_t)i + 1];
    juce::uint32 colour = 0;

    // Each byte is blended apart from the others, so that none carries into its neighbour.
    for (int shift = 0; shift < 32; shift += 8)
    {
        const auto x = (float)((from >> shift) & 0xFFu), y = (float)((to >> shift) & 0xFFu);
        colour |= (juce::uint32)juce::roundToInt (x + (y - x) * f) << shift;
    }

    return colour;
}

std::vector<TubeLogo::LetterShape> letterShapesAlong (const std::vector<Point>& kept, float letter, float pieceWidth,
                                                      float left, float wordWidth)
{
    std::vector<TubeLogo::LetterShape> shapes;

    for (size_t k = 1; k < kept.size(); ++k)
    {
        const auto p = kept[k - 1], d = kept[k] - p;
        // A quad has one fill colour, so a segment is cut by its horizontal extent, the direction
        // in which the gradient runs. An extent of 0.5 with pieces of 0.1 gives 5 quads; an
        // upright segment stays whole.
        const auto m = std::max (1, juce::roundToInt (std::abs (d.x) / std::max (pieceWidth, 1.0e-9f)));

        for (int j = 0; j < m; ++j)
        {
            const auto a = p + d * ((float)j / (float)m);
            const auto b = p + d * ((float)(j + 1) / (float)m);
            const auto along = b - a;
            const auto e =
                Point (-along.y, along.x) / std::max (std::hypot (along.x, along.y), 1.0e-9f) * shapeHalfWidth;

            TubeLogo::LetterShape shape;
            const std::array<Point, 4> corners{a + e, b + e, b - e, a - e};

            for (size_t i = 0; i < 4; ++i)
            {
                shape.corners[i * 2] = corners[i].x;
                shape.corners[i * 2 + 1] = corners[i].y;
            }

            // The points are in word heights but `left` and `wordWidth` are in design units, so
            // the quad's middle is scaled back before it is placed in the gradient.
            shape.fill = colourAcross (((a.x + b.x) * 0.5f * designHeight - left) / std::max (wordWidth, 1.0f));
            shape.letter = letter;
            shapes.push_back (shape);
        }
    }

    return shapes;
}

std::vector<std::vector<Point>> flattenStrokes (const juce::String& svgPathData)
{
    const auto path = juce::Drawable::parseSVGPath (svgPathData);
    std::vector<std::vector<Point>> strokes;
    juce::PathFlatteningIterator it (path, {}, 0.05f);

    // The iterator numbers the segments of each sub-path from 0.
    while (it.next())
    {
        // A new sub-path opens a new stroke and adds its start; after that only segment ends are
        // added, so shared points are not doubled.
        if (it.subPathIndex == 0 || strokes.empty())
            strokes.push_back ({{it.x1, it.y1}});

        strokes.back().push_back ({it.x2, it.y2});
    }

    return strokes;
}

TubeWord buildTubeWord (const std::vector<juce::String>& letterPaths)
{
    // Each letter's strokes, resampled, in design units.
    std::vector<std::vector<std::vector<Point>>> letters;
    std::vector<float> leftEdges;
    auto minX = std::numeric_limits<float>::max(), minY = minX;
    auto maxX = std::numeric_limits<float>::lowest(), maxY = maxX;

    for (const auto& data : letterPaths)
    {
        std::vector<std::vector<Point>> strokes;
        auto left = std::numeric_limits<float>::max();

        for (const auto& polyline : flattenStrokes (data))
        {
            strokes.push_back (resampleStroke (polyline));

            for (const auto p : strokes.back())
            {
                left = std::min (left, p.x);
                minX = std::min (minX, p.x);
                maxX = std::max (maxX, p.x);
                minY = std::min (minY, p.y);
                maxY = std::max (maxY, p.y);
            }
        }

        // A path without strokes takes no rank and no dimming group, so the numbering covers drawn
        // letters only.
        if (strokes.empty())
            continue;

        letters.push_back (std::move (strokes));
        leftEdges.push_back (left);
    }

    TubeWord word;
    auto mesh = std::make_shared<TubeLogo::Mesh>();

    if (letters.empty())
    {
        // The mesh is empty here but not null.
        word.mesh = mesh;
        return word;
    }

    const auto width = maxX - minX;
    MeshWriter writer{mesh->vertices};

    for (size_t l = 0; l < letters.size(); ++l)
    {
        // A letter's rank is the number of letters that start further left, whatever order the
        // paths came in: left edges of 120, 0 and 60 give ranks 2, 0 and 1.
        int rank = 0;

        for (const auto other : leftEdges)
            rank += other < leftEdges[l] ? 1 : 0;

        word.letterRanks.push_back (rank);
        writer.letter = (float)rank;

        for (auto points : letters[l])
        {
            std::vector<float> places;

            for (auto& p : points)
            {
                // Has to come before the division below, as `minX` and `width` are in design
                // units.
                places.push_back ((p.x - minX) / std::max (width, 1.0f));
                p /= designHeight;
            }

            Ring previous;

            for (size_t i = 0; i < points.size(); ++i)
            {
                const auto t = tangentAt (points, i);
                auto ring = ringAt (points[i], {-t.y, t.x}, tubeRadius);

                if (i > 0)
                    writer.join (previous, ring, places[i - 1], places[i]);

                previous = std::move (ring);
            }

            // The tangent is reversed at the start so that the dome bulges away from the stroke.
            writeCap (writer, points.front(), -tangentAt (points, 0), places.front());
            writeCap (writer, points.back(), tangentAt (points, points.size() - 1), places.back());

            // A stroke across the whole word is cut into about 24 quads.
            for (auto& shape : letterShapesAlong (simplifyStroke (points, simplifyTolerance), (float)rank,
                                                  width / designHeight / 24.0f, minX, width))
            {
                mesh->shapes.push_back (shape);
                mesh->shapeLetters.push_back ((float)rank);
            }
        }
    }

    // One dimming group per letter, numbered from the left.
    for (int g = 0; g < (int)letters.size(); ++g)
        mesh->groupLetters.push_back (g);

    // The bounds come from the centre lines, so the tubes reach one radius beyond this width and
    // height.
    word.centre = {(minX + maxX) * 0.5f / designHeight, (minY + maxY) * 0.5f / designHeight};
    word.width = width / designHeight;
    word.height = (maxY - minY) / designHeight;

    // The picture plane: a square of six word heights either side of the centre.
    const auto h = 6.0f * word.height;
    const auto c = word.centre;
    // The tubes are finished, so the writer can switch over to the plane's marks.
    writer.shows = planeShows;
    writer.letter = 0.0f;

    for (const auto corner : {Point (-h, -h), Point (h, -h), Point (h, h), Point (-h, -h), Point (h, h), Point (-h, h)})
        writer.vertex ({c.x + corner.x, c.y + corner.y, planeDepth, 0.0f, 0.0f, 1.0f}, 0.0f);

    word.mesh = mesh;
    return word;
}
} // namespace vq_touchfield::tubelogo

#endif
