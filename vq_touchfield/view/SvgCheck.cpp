#include "vq_touchfield/view/SvgCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace vq_touchfield
{
namespace
{
    bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
    bool isLetter (char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    bool isInRange (double value) noexcept
    {
        return std::isfinite (value) && std::abs (value) <= SvgCheck::maxSvgNumber;
    }

    /** Reads text of plain ASCII numbers: sign, digits, one point, exponent. */
    class Scanner
    {
    public:
        explicit Scanner (const juce::String& text)
            : chars (text.toStdString())
        {
        }

        bool atEnd() const noexcept { return position >= chars.size(); }
        char peek() const noexcept { return atEnd() ? 0 : chars[position]; }
        char next() noexcept { return atEnd() ? 0 : chars[position++]; }

        void skipSpaces() noexcept
        {
            while (isSpace (peek()))
                ++position;
        }

        void skipSeparators() noexcept
        {
            while (isSpace (peek()) || peek() == ',')
                ++position;
        }

        bool atNumber() const noexcept
        {
            const auto c = peek();
            const auto d = position + 1 < chars.size() ? chars[position + 1] : 0;
            return isDigit (c) || (c == '.' && isDigit (d)) || ((c == '-' || c == '+') && (isDigit (d) || d == '.'));
        }

        /** The number here, or nothing when there is none, it is malformed or
            it is out of range. */
        std::optional<double> readNumber()
        {
            const auto start = position;

            if (peek() == '-' || peek() == '+')
                ++position;

            size_t digits = 0;

            while (isDigit (peek()))
                ++position, ++digits;

            if (peek() == '.')
            {
                ++position;

                while (isDigit (peek()))
                    ++position, ++digits;
            }

            if (digits == 0)
                return std::nullopt;

            if (peek() == 'e' || peek() == 'E')
            {
                const auto mark = position;
                ++position;

                if (peek() == '-' || peek() == '+')
                    ++position;

                if (!isDigit (peek()))
                {
                    position = mark;
                }
                else
                {
                    // The framework adds up the exponent's digits in an int
                    // whatever the number's value ("0e" and ten digits is
                    // still 0): past nine of them, leading zeros aside, it
                    // overflows.
                    size_t exponentDigits = 0;

                    while (isDigit (peek()))
                    {
                        if (exponentDigits > 0 || peek() != '0')
                            ++exponentDigits;

                        ++position;
                    }

                    if (exponentDigits > 9)
                        return std::nullopt;
                }
            }

            const auto token = chars.substr (start, position - start);
            const auto value = std::strtod (token.c_str(), nullptr);

            if (!isInRange (value))
                return std::nullopt;

            return value;
        }

        /** Skips a run of letters. The framework's parser reads one as a
            unit-only token of a list of numbers and starts the next number
            at the digit or sign that follows, so no digit is skipped with it. */
        void skipLetters() noexcept
        {
            while (isLetter (peek()))
                ++position;
        }

        /** Skips a "#..." colour or reference, or a name that starts with "_",
            which may hold digits and letters: the parser stops a list of
            numbers at its first character and reads no number inside it. */
        void skipWord() noexcept
        {
            ++position;

            while (isLetter (peek()) || isDigit (peek()) || peek() == '_' || peek() == '-')
                ++position;
        }

        /** The next token of a list of coordinates exactly as the framework's
            parser cuts it (separators, then an optional sign, digits, a point
            and digits, an exponent, and letters as units); empty where it
            finds none. */
        std::string nextCoordinate()
        {
            skipSeparators();
            const auto start = position;

            if (isDigit (peek()) || peek() == '-' || peek() == '+')
                ++position;

            while (isDigit (peek()))
                ++position;

            if (peek() == '.')
            {
                ++position;

                while (isDigit (peek()))
                    ++position;
            }

            const auto afterE = position + 1 < chars.size() ? chars[position + 1] : 0;

            if ((peek() == 'e' || peek() == 'E') && (isDigit (afterE) || afterE == '-' || afterE == '+'))
            {
                position += 2;

                while (isDigit (peek()))
                    ++position;
            }

            skipLetters();
            return chars.substr (start, position - start);
        }

        std::string word()
        {
            const auto start = position;

            while (isLetter (peek()))
                ++position;

            return chars.substr (start, position - start);
        }

    private:
        std::string chars;
        size_t position = 0;
    };

    /** Every number in free text (an attribute, a style sheet) is in range;
        names and colours are skipped. Also gives the largest magnitude seen. */
    bool numbersInTextAreInRange (const juce::String& text, double& largest)
    {
        Scanner scanner (text);

        while (!scanner.atEnd())
        {
            const auto c = scanner.peek();

            if (isLetter (c))
            {
                scanner.skipLetters();
            }
            else if (c == '#' || c == '_')
            {
                scanner.skipWord();
            }
            else if (scanner.atNumber())
            {
                const auto value = scanner.readNumber();

                if (!value.has_value())
                    return false;

                largest = std::max (largest, std::abs (*value));
            }
            else
            {
                scanner.next();
            }
        }

        return true;
    }

    int argumentsOf (char command) noexcept
    {
        switch (command)
        {
        case 'M':
        case 'm':
        case 'L':
        case 'l':
        case 'T':
        case 't':
            return 2;
        case 'H':
        case 'h':
        case 'V':
        case 'v':
            return 1;
        case 'C':
        case 'c':
            return 6;
        case 'S':
        case 's':
        case 'Q':
        case 'q':
            return 4;
        case 'A':
        case 'a':
            return 7;
        case 'Z':
        case 'z':
            return 0;
        default:
            return -1;
        }
    }

    /** Checks path data and gives the largest coordinate it reaches, relative
        moves added up as the parser adds them. */
    bool checkPathData (const juce::String& pathData, double& largest)
    {
        Scanner scanner (pathData);
        double x = 0, y = 0, startX = 0, startY = 0;
        bool first = true;

        for (;;)
        {
            scanner.skipSpaces();

            if (scanner.atEnd())
                return true;

            const auto command = scanner.next();
            const auto arity = argumentsOf (command);

            if (arity < 0 || (first && command != 'M' && command != 'm'))
                return false;

            first = false;
            const bool relative = command >= 'a';

            if (arity == 0)
            {
                x = startX;
                y = startY;
                continue;
            }

            int groups = 0;

            for (;;)
            {
                scanner.skipSeparators();

                if (!scanner.atNumber())
                    break;

                double numbers[7]{};

                for (int i = 0; i < arity; ++i)
                {
                    if (i > 0)
                        scanner.skipSeparators();

                    const bool isFlag = (command == 'A' || command == 'a') && (i == 3 || i == 4);

                    if (isFlag)
                    {
                        const auto flag = scanner.next();

                        if (flag != '0' && flag != '1')
                            return false;

                        continue;
                    }

                    if (!scanner.atNumber())
                        return false;

                    const auto value = scanner.readNumber();

                    if (!value.has_value())
                        return false;

                    numbers[i] = *value;
                }

                ++groups;

                // Every point the command names, relative ones from the current point.
                const auto reach = [&] (double px, double py) {
                    largest = std::max ({largest, std::abs (px), std::abs (py)});
                };

                const double baseX = relative ? x : 0.0;
                const double baseY = relative ? y : 0.0;

                switch (command)
                {
                case 'H':
                case 'h':
                    x = baseX + numbers[0];
                    break;
                case 'V':
                case 'v':
                    y = baseY + numbers[0];
                    break;
                case 'A':
                case 'a':
                    largest = std::max ({largest, std::abs (numbers[0]), std::abs (numbers[1])});
                    x = baseX + numbers[5];
                    y = baseY + numbers[6];
                    break;
                default:
                    for (int i = 0; i + 2 < arity; i += 2)
                        reach (baseX + numbers[i], baseY + numbers[i + 1]);

                    x = baseX + numbers[arity - 2];
                    y = baseY + numbers[arity - 1];
                    break;
                }

                reach (x, y);

                if (command == 'M' || command == 'm')
                {
                    if (groups == 1)
                    {
                        startX = x;
                        startY = y;
                    }
                }

                if (largest > SvgCheck::maxSvgExtent)
                    return false;
            }

            if (groups == 0)
                return false;
        }
    }

    /** How far coordinates can move: a point within b of the origin in an
        element's own space lands within scale * b + offset of the device origin. */
    struct Reach
    {
        double scale = 1.0;
        double offset = 0.0;

        bool then (double k, double t)
        {
            offset += scale * t;
            scale *= k;
            return std::isfinite (scale) && std::isfinite (offset) && scale * SvgCheck::maxSvgNumber <= 1.0e12;
        }
    };

    double degreesTangent (double degrees)
    {
        return std::abs (std::tan (degrees * juce::MathConstants<double>::pi / 180.0));
    }

    /** A transform list: known functions, each with its numbers in range. */
    bool addTransform (const juce::String& text, Reach& reach)
    {
        Scanner scanner (text);

        for (;;)
        {
            scanner.skipSeparators();

            if (scanner.atEnd())
                return true;

            const auto name = juce::String (scanner.word()).toLowerCase();
            scanner.skipSpaces();

            if (name.isEmpty() || scanner.next() != '(')
                return false;

            std::vector<double> numbers;

            for (;;)
            {
                scanner.skipSeparators();

                if (scanner.peek() == ')')
                {
                    scanner.next();
                    break;
                }

                if (!scanner.atNumber() || numbers.size() >= 6)
                    return false;

                const auto value = scanner.readNumber();

                if (!value.has_value())
                    return false;

                numbers.push_back (*value);
            }

            numbers.resize (6, 0.0);
            const auto& n = numbers;
            bool ok = false;

            if (name == "matrix")
                ok = reach.then (std::max (std::abs (n[0]) + std::abs (n[2]), std::abs (n[1]) + std::abs (n[3])),
                                 std::max (std::abs (n[4]), std::abs (n[5])));
            else if (name == "translate")
                ok = reach.then (1.0, std::max (std::abs (n[0]), std::abs (n[1])));
            else if (name == "scale")
                ok = reach.then (std::max (std::abs (n[0]), std::abs (n[1])), 0.0);
            else if (name == "rotate")
                ok = reach.then (2.0, 3.0 * std::max (std::abs (n[1]), std::abs (n[2])));
            else if (name == "skewx" || name == "skewy")
                ok = reach.then (1.0 + degreesTangent (n[0]), 0.0);

            if (!ok)
                return false;
        }
    }

    /** A length as the parser reads it: its number, in the units it names. */
    double lengthOf (const juce::String& text, double fallback)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty())
            return fallback;

        auto value = std::abs (trimmed.getDoubleValue());

        if (trimmed.endsWithChar ('%'))
            value *= 0.01 * SvgCheck::maxSvgNumber;
        else
            value *= 96.0;

        return value > 0 ? value : 100.0;
    }

    // Lengths may carry units (up to 96 device units for "in") or be
    // percentages of a view box: every number counts this much at most.
    constexpr double lengthFactor = 1000.0;

    bool checkElement (const juce::XmlElement& element, Reach reach)
    {
        if (element.isTextElement())
            return true;

        const auto tag = element.getTagName().fromLastOccurrenceOf (":", false, false);
        double largest = 0.0;

        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            const auto name = element.getAttributeName (i).fromLastOccurrenceOf (":", false, false);
            const auto& value = element.getAttributeValue (i);

            if (name == "d")
            {
                double reached = 0.0;

                if (!checkPathData (value, reached))
                    return false;

                if (reach.scale * reached + reach.offset > SvgCheck::maxSvgExtent)
                    return false;
            }
            else if (name.equalsIgnoreCase ("transform") || name.equalsIgnoreCase ("gradientTransform"))
            {
                Reach ownReach = reach;

                if (!addTransform (value, ownReach))
                    return false;

                if (name.equalsIgnoreCase ("transform"))
                    reach = ownReach;
            }
            else if (name == "id" || name == "class" || name.equalsIgnoreCase ("href") ||
                     element.getAttributeName (i).startsWith ("xmlns"))
            {
                // Names and links: no numbers the parser reads.
            }
            else if (!numbersInTextAreInRange (value, largest))
            {
                return false;
            }
        }

        if (tag.equalsIgnoreCase ("svg") && element.hasAttribute ("viewBox") &&
            element.hasAttribute ("preserveAspectRatio"))
        {
            // The four numbers where the parser reads them; their texts were
            // checked above with the rest of the attribute.
            Scanner scanner (element.getStringAttribute ("viewBox"));
            juce::StringArray box;

            for (int i = 0; i < 4; ++i)
                if (const auto token = scanner.nextCoordinate(); !token.empty())
                    box.add (token);

            if (box.size() == 4)
            {
                const auto boxWidth = box[2].getDoubleValue();
                const auto boxHeight = box[3].getDoubleValue();

                if (boxWidth > 0 && boxHeight > 0)
                {
                    const auto width = lengthOf (element.getStringAttribute ("width"), 512.0);
                    const auto height = lengthOf (element.getStringAttribute ("height"), 512.0);
                    const auto k = std::max (width, height) / std::min (boxWidth, boxHeight);
                    const auto t =
                        k * std::max (std::abs (box[0].getDoubleValue()), std::abs (box[1].getDoubleValue())) +
                        std::max (width, height);

                    if (!reach.then (k, t))
                        return false;
                }
            }
        }

        if (reach.scale * largest * lengthFactor + reach.offset > SvgCheck::maxSvgExtent)
            return false;

        for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        {
            if (child->isTextElement())
            {
                // Style sheets feed numbers too; other text is drawn as it is.
                double styleLargest = 0.0;

                if (tag.equalsIgnoreCase ("style") &&
                    (!numbersInTextAreInRange (child->getText(), styleLargest) ||
                     reach.scale * styleLargest * lengthFactor + reach.offset > SvgCheck::maxSvgExtent))
                    return false;

                continue;
            }

            if (!checkElement (*child, reach))
                return false;
        }

        return true;
    }
} // namespace

bool SvgCheck::isDrawable (const juce::XmlElement& svg) { return checkElement (svg, {}); }

bool SvgCheck::isValidPathData (const juce::String& pathData)
{
    double largest = 0.0;
    return checkPathData (pathData, largest);
}
} // namespace vq_touchfield
