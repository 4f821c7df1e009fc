#include "vq_touchfield/map/CanonicalOrder.h"

#include "vq_networking/sync/TreeIdentity.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/PeerValues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace vq_touchfield
{
namespace
{
    const std::array<juce::Identifier, 3> soundKeys{IDs::minNote, IDs::samplePath, IDs::soundId};

    const std::array<juce::Identifier, 7> elementKeys{IDs::pluginId, IDs::widgetId, IDs::groupId, IDs::pipelineId,
                                                      IDs::id,       IDs::peerUuid, IDs::name};

    // Values of integer type, or texts that are nothing but an optional minus
    // sign and decimal digits. "+1", " 1", "1.0" and "-" are no integers, so
    // they sort among the texts.
    bool isInteger (const juce::var& v)
    {
        if (v.isInt() || v.isInt64())
            return true;

        auto text = peerValueText (v);

        if (text.startsWithChar ('-'))
            text = text.substring (1);

        return text.isNotEmpty() && text.containsOnly ("0123456789");
    }

    int sign (int64_t difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }

    // juce::String::compare goes code point by code point, the first
    // difference deciding and a prefix first, which is the order every peer
    // must agree on whatever its locale.
    int compareTexts (const juce::String& a, const juce::String& b) { return sign (a.compare (b)); }

    juce::String uuidText (const juce::var& v) { return juce::Uuid (peerValueText (v)).toString(); }

    int compareKey (const juce::ValueTree& a, const juce::ValueTree& b, const juce::Identifier& key)
    {
        const bool aHas = a.hasProperty (key);
        const bool bHas = b.hasProperty (key);

        if (!aHas || !bHas)
            return aHas == bHas ? 0 : (aHas ? 1 : -1);

        const auto& va = a.getProperty (key);
        const auto& vb = b.getProperty (key);

        // The dashed and the undashed form of one UUID are the same peer.
        if (key == IDs::peerUuid)
            return compareTexts (uuidText (va), uuidText (vb));

        const bool aInteger = isInteger (va);
        const bool bInteger = isInteger (vb);

        if (aInteger != bInteger)
            return aInteger ? -1 : 1;

        if (aInteger)
        {
            const auto ia = peerValueText (va).getLargeIntValue();
            const auto ib = peerValueText (vb).getLargeIntValue();
            return ia < ib ? -1 : (ia > ib ? 1 : 0);
        }

        return compareTexts (peerValueText (va), peerValueText (vb));
    }

    // Whether the framework's XML writing can take the tree: every type and
    // property name an XML name, and no double it would convert to an int
    // without a defined result.
    bool isPlainXmlContent (const juce::ValueTree& tree)
    {
        if (!juce::XmlElement::isValidXmlName (tree.getType().toString()))
            return false;

        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            const auto& value = tree.getProperty (name);

            if (!juce::XmlElement::isValidXmlName (name.toString()) ||
                (value.isDouble() && !std::isfinite (static_cast<double> (value))))
                return false;
        }

        for (const auto& child : tree)
            if (!isPlainXmlContent (child))
                return false;

        return true;
    }

    // Written to a stream: a text that grows by appending takes a new block
    // of its exact size at every step, and a large map's text copied itself
    // over and over.
    void appendContentText (const juce::ValueTree& tree, juce::MemoryOutputStream& text)
    {
        text << "<" << tree.getType().toString();

        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            text << " " << name.toString() << "=\"" << peerValueText (tree.getProperty (name)) << "\"";
        }

        text << ">";

        for (const auto& child : tree)
            appendContentText (child, text);

        text << "</" << tree.getType().toString() << ">";
    }

    // The same tree with every node's properties in the order of their
    // names: the order in which a node holds them depends on how it was
    // edited and merged, and two copies that differ only there are one tree
    // to every peer (and to the digest), so they must sort alike.
    juce::ValueTree withPropertiesByName (const juce::ValueTree& tree)
    {
        juce::ValueTree copy (tree.getType());
        std::vector<juce::Identifier> names;

        for (int i = 0; i < tree.getNumProperties(); ++i)
            names.push_back (tree.getPropertyName (i));

        std::sort (names.begin(), names.end(),
                   [] (const juce::Identifier& a, const juce::Identifier& b)
                   { return compareTexts (a.toString(), b.toString()) < 0; });

        for (const auto& name : names)
            copy.setProperty (name, tree.getProperty (name), nullptr);

        for (const auto& child : tree)
            copy.appendChild (withPropertiesByName (child), nullptr);

        return copy;
    }

    // The kind of a value as the digest tells kinds apart: the integer 1 and
    // the text "1" write one XML text but are two values.
    char kindOf (const juce::var& v)
    {
        if (v.isBool())
            return 'b';

        if (v.isInt())
            return 'i';

        if (v.isInt64())
            return 'l';

        if (v.isDouble())
            return 'd';

        if (v.isString())
            return 's';

        if (v.isBinaryData())
            return 'x';

        if (v.isArray())
            return 'a';

        return v.isVoid() || v.isUndefined() ? 'v' : 'o';
    }

    void appendKinds (const juce::ValueTree& tree, std::string& kinds)
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
            kinds += kindOf (tree.getProperty (tree.getPropertyName (i)));

        kinds += '/';

        for (const auto& child : tree)
            appendKinds (child, kinds);
    }

    // A tree's whole content as text, for the last-resort comparison: its
    // properties in the order of their names, the framework's XML of it
    // where it can write it, otherwise the same shape written here, since a
    // peer may send names that are no XML names; then the kinds of its
    // values, for trees whose texts are one.
    juce::String contentText (const juce::ValueTree& tree)
    {
        const auto ordered = withPropertiesByName (tree);
        juce::MemoryOutputStream text;

        if (isPlainXmlContent (ordered))
            text << ordered.toXmlString();
        else
            appendContentText (ordered, text);

        std::string kinds ("\n");
        appendKinds (ordered, kinds);
        text.write (kinds.data(), kinds.size());
        return text.toUTF8();
    }

    // Values that write one text and one kind in contentText: the digest's
    // identical values (doubles by their bits, so 0.0 and -0.0 stay two) of
    // the plain kinds; the rest is left to the texts.
    bool writesAlike (const juce::var& a, const juce::var& b)
    {
        const auto kind = kindOf (a);
        return (kind == 'b' || kind == 'i' || kind == 'l' || kind == 'd' || kind == 's') &&
               vq_networking::identicalValues (a, b);
    }

    bool childrenAreCanonical (const juce::ValueTree& tree)
    {
        if (!hasCanonicallyOrderedChildren (tree.getType()))
            return true;

        for (int i = 1; i < tree.getNumChildren(); ++i)
            if (canonicallyBefore (tree.getChild (i), tree.getChild (i - 1)))
                return false;

        return true;
    }
} // namespace

bool hasCanonicallyOrderedChildren (const juce::Identifier& elementType)
{
    static const std::array<juce::Identifier, 10> orderedTypes{
        IDs::MAP,       IDs::TOUCHFIELD, IDs::PLUGIN,  IDs::GROUP,        IDs::PAD,
        IDs::VIEWPORTS, IDs::SHAKE_X,    IDs::SHAKE_Y, IDs::SOUND_SOURCE, IDs::KIT,
    };

    return std::find (orderedTypes.begin(), orderedTypes.end(), elementType) != orderedTypes.end();
}

bool canonicallyBefore (const juce::ValueTree& a, const juce::ValueTree& b)
{
    if (a.getType() != b.getType())
        return compareTexts (a.getType().toString(), b.getType().toString()) < 0;

    auto compareKeys = [&] (const auto& keys)
    {
        for (const auto& key : keys)
            if (const auto result = compareKey (a, b, key); result != 0)
                return result;

        return 0;
    };

    if (const auto result = a.getType() == IDs::SOUND ? compareKeys (soundKeys) : compareKeys (elementKeys);
        result != 0)
        return result < 0;

    // Last resort, for elements equal in every key: their whole content. Two
    // elements that are truly identical stay where they are.
    // Trees alike in every value write one text. Sorted parents hold an added
    // element against its own copy over and over, and writing both out cost
    // more than the rest of placing the edit.
    if (vq_networking::identicalTrees (a, b, writesAlike))
        return false;

    return compareTexts (contentText (a), contentText (b)) < 0;
}

int canonicalInsertionIndex (const juce::ValueTree& parent, const juce::ValueTree& child)
{
    if (!parent.isValid())
        return 0;

    const auto numChildren = parent.getNumChildren();

    if (!hasCanonicallyOrderedChildren (parent.getType()))
        return numChildren;

    for (int i = 0; i < numChildren; ++i)
        if (canonicallyBefore (child, parent.getChild (i)))
            return i;

    return numChildren;
}

void moveToCanonicalPosition (juce::ValueTree tree, juce::UndoManager* undo)
{
    auto parent = tree.getParent();

    if (!parent.isValid() || !hasCanonicallyOrderedChildren (parent.getType()))
        return;

    const auto current = parent.indexOf (tree);
    int target = 0;

    for (int i = 0; i < parent.getNumChildren(); ++i)
        if (i != current && !canonicallyBefore (tree, parent.getChild (i)))
            ++target;

    if (target != current)
        parent.moveChild (current, target, undo);
}

void canonicalise (juce::ValueTree tree, juce::UndoManager* undo)
{
    for (auto child : tree)
        canonicalise (child, undo);

    if (childrenAreCanonical (tree))
        return;

    std::vector<juce::ValueTree> sorted;
    sorted.reserve ((size_t)tree.getNumChildren());

    for (const auto& child : tree)
        sorted.push_back (child);

    std::stable_sort (sorted.begin(), sorted.end(), canonicallyBefore);

    for (int i = 0; i < (int)sorted.size(); ++i)
        if (const auto current = tree.indexOf (sorted[(size_t)i]); current != i)
            tree.moveChild (current, i, undo);
}

bool isCanonical (const juce::ValueTree& tree)
{
    if (!childrenAreCanonical (tree))
        return false;

    for (const auto& child : tree)
        if (!isCanonical (child))
            return false;

    return true;
}
} // namespace vq_touchfield
