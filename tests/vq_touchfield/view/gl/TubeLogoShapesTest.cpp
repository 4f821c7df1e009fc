#include "vq_touchfield/view/gl/TubeLogoMesh.h"

#include <gtest/gtest.h>

namespace tl = vq_touchfield::tubelogo;
using vq_touchfield::TubeLogo;

namespace
{
juce::Point<float> corner (const TubeLogo::LetterShape& s, size_t i)
{
    return {s.corners[i * 2], s.corners[i * 2 + 1]};
}
} // namespace

TEST (TubeLogoShapes, SimplifyingKeepsTheEndsAndWhatStraysTooFar)
{
    const std::vector<juce::Point<float>> bent{{0, 0}, {1, 0.1f}, {2, 0}, {3, 0}};
    EXPECT_EQ (tl::simplifyStroke (bent, 0.05f), (std::vector<juce::Point<float>>{{0, 0}, {1, 0.1f}, {3, 0}}));
    EXPECT_EQ (tl::simplifyStroke (bent, 0.2f), (std::vector<juce::Point<float>>{{0, 0}, {3, 0}}));

    std::vector<juce::Point<float>> straight;

    for (int i = 0; i <= 40; ++i)
        straight.push_back ({(float)i * 0.01f, (float)i * 0.02f});

    EXPECT_EQ (tl::simplifyStroke (straight, tl::simplifyTolerance).size(), 2u) << "a straight line keeps its ends";
    EXPECT_EQ (tl::simplifyStroke ({{1, 1}, {2, 2}}, 0.01f).size(), 2u);
}

TEST (TubeLogoShapes, VerticalGivesOneShapeAQuarterOfTheWidthSix)
{
    // In table order: a horizontal quarter of the word on the right, then a
    // vertical stroke at its left edge.
    const auto word = tl::buildTubeWord ({"M 360 116 L 480 116", "M 0 0 L 0 232"});
    const auto& mesh = *word.mesh;
    ASSERT_EQ (mesh.shapes.size(), 7u);
    ASSERT_EQ (mesh.shapeLetters, (std::vector<float>{1, 1, 1, 1, 1, 1, 0})) << "letters counted from the left";

    for (size_t i = 0; i < mesh.shapes.size(); ++i)
    {
        const auto& s = mesh.shapes[i];
        EXPECT_EQ (s.letter, mesh.shapeLetters[i]);
        EXPECT_EQ (s.count, 4);
        EXPECT_EQ (s.flags, (std::array<juce::int32, 4>{1, 1, 1, 1}));
        EXPECT_EQ (s.second, 0x00000000u);
        EXPECT_EQ (s.third, 0xFFFFFFFFu);
    }

    // The pieces of the horizontal run share it equally, each 20 units long.
    for (size_t j = 0; j < 6; ++j)
    {
        const auto& s = mesh.shapes[j];
        EXPECT_NEAR (corner (s, 0).x, (360.0f + 20.0f * (float)j) / 232.0f, 1e-6f);
        EXPECT_NEAR (corner (s, 1).x, (380.0f + 20.0f * (float)j) / 232.0f, 1e-6f);
        EXPECT_NEAR (corner (s, 0).y - 0.5f, tl::shapeHalfWidth, 1e-6f) << "corners a + e, b + e, b - e, a - e";
        EXPECT_NEAR (corner (s, 3).y - 0.5f, -tl::shapeHalfWidth, 1e-6f);
    }

    const auto& vertical = mesh.shapes[6];
    EXPECT_NEAR (corner (vertical, 0).x, -tl::shapeHalfWidth, 1e-7f);
    EXPECT_NEAR (corner (vertical, 1).y, 1.0f, 1e-6f);
    EXPECT_NEAR (corner (vertical, 2).x, tl::shapeHalfWidth, 1e-7f);
    EXPECT_EQ (vertical.fill, 0xFFFF3D6Eu) << "the first stop at the left edge";

    // The first horizontal piece's middle lies at 370 of 480: stop 2 blended a third of the way.
    const auto c = 370.0f / 480.0f * 3.0f - 2.0f;
    const auto channel = [c] (int from, int to)
    { return (juce::uint32)juce::roundToInt ((float)from + (float)(to - from) * c); };
    EXPECT_EQ (mesh.shapes[0].fill,
               0xFF000000u | channel (0x39, 0xFF) << 16 | channel (0xD9, 0xD2) << 8 | channel (0xE8, 0x3F));
    EXPECT_EQ (tl::colourAcross (1.0f), 0xFFFFD23Fu);
    EXPECT_EQ (tl::colourAcross (2.0f), 0xFFFFD23Fu) << "clamped";

    EXPECT_NEAR (word.centre.x, 240.0f / 232.0f, 1e-6f);
    EXPECT_NEAR (word.width, 480.0f / 232.0f, 1e-6f);
}

TEST (TubeLogoShapes, TheStrokesOfTheWordAreOnePerLetter)
{
    // Straight strokes of 6 and 7 units: 2 and 3 steps, so 3 and 4 rings.
    const auto word = tl::buildTubeWord ({"M 0 0 L 0 6", "M 20 0 L 20 7"});
    constexpr size_t f = TubeLogo::Mesh::floatsPerVertex;
    const size_t cap = 6 * 16 * 6;
    const size_t first = 2 * 16 * 6 + 2 * cap, second = 3 * 16 * 6 + 2 * cap;
    ASSERT_EQ (word.mesh->vertices.size(), (first + second + 6) * f);

    const auto& v = word.mesh->vertices;
    EXPECT_FLOAT_EQ (v[(first - 1) * f + 8], 0.0f) << "the first letter's vertices come first";
    EXPECT_FLOAT_EQ (v[first * f + 8], 1.0f);

    // The end cap of the second letter ends in its tip: its last ring's vertices coincide.
    const auto tipVertex = first + second - 2; // the last triangle's second vertex: a ring-6 vertex
    EXPECT_NEAR (v[tipVertex * f + 1], (7.0f / 232.0f) + tl::tubeRadius, 1e-6f);
    EXPECT_NEAR (v[tipVertex * f + 0], 20.0f / 232.0f, 1e-6f);
    EXPECT_NEAR (v[tipVertex * f + 2], 0.0f, 1e-6f);

    for (size_t i = first + second; i < first + second + 6; ++i)
        EXPECT_FLOAT_EQ (v[i * f + 6], 2.0f) << "the backdrop's six vertices last";
}
