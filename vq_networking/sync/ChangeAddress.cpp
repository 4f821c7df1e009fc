/*
 * Decodes the leading fields of an encoded tree change into the place it applies to, leaving any
 * value or child data after them unread. One reader consumes the bytes strictly in order: type,
 * level count, one child index per level, then the fields of that type. Types 3, path 0 then 4,
 * index 1 thus means child 1 added under the node at 0, 4.
 */
#include "vq_networking/sync/ChangeAddress.h"

#include "vq_networking/sync/TreeChangeReader.h"

namespace vq_networking
{

std::vector<ChangeAddress> parseChangeAddresses (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    // Lenient as the wire is: what is cut short reads 0 or empty.
    constexpr auto lenient = TreeChangeBytes::Rule::lenient;
    TreeChangeBytes reader (data, size);
    const auto type = static_cast<TreeChangeType> (reader.readByte());
    ChangeAddress address;

    if (type == TreeChangeType::fullSync)
    {
        address.kind = ChangeAddress::Kind::wholeTree;
        return {address};
    }

    const auto numLevels = reader.readCompressedInt (lenient).value_or (0);

    // Lenient reads past the end give 0 instead of stopping the loop below, so this bound is what
    // limits the path a few bytes can claim.
    if (numLevels < 0 || numLevels > 65535)
        return {};

    for (int i = 0; i < numLevels; ++i)
    {
        const auto index = reader.readCompressedInt (lenient).value_or (0);

        if (index < 0)
            return {};

        address.path.push_back (index);
    }

    switch (type)
    {
    case TreeChangeType::propertyChanged:
    case TreeChangeType::propertyRemoved:
        address.kind = ChangeAddress::Kind::propertyChange;
        if (auto property = reader.readName (lenient))
            address.property = *property;
        else
            return {};

        break;

    case TreeChangeType::childAdded:
    case TreeChangeType::childRemoved:
        address.kind = ChangeAddress::Kind::childrenChange;
        address.index = reader.readCompressedInt (lenient).value_or (0);
        break;

    case TreeChangeType::childMoved:
        address.kind = ChangeAddress::Kind::childrenChange;
        address.index = reader.readCompressedInt (lenient).value_or (0);
        address.newIndex = reader.readCompressedInt (lenient).value_or (0);
        break;

    // A full sync has already returned above; unknown types end here.
    case TreeChangeType::fullSync:
    default:
        return {};
    }

    return {address};
}

} // namespace vq_networking
