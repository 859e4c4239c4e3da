/*
 * Implements the Plist accessors on top of libplist. Parsing accepts only XML text whose top-level
 * value is a dictionary. The getters return nullopt when the node is empty, the key is absent, or
 * the value has another type. The setters put a newly made node under the key, replacing any item
 * already there.
 */
#include "Plist.h"

#include <cstdlib>

namespace simdevice {

Plist Plist::ParseXmlDict(std::string_view bytes)
{
    std::size_t i = 0;
    // Whitespace is skipped only to check that the first real byte is '<'. Binary property lists
    // start with other bytes, so they are refused before libplist sees them.
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    // The size check is needed because plist_from_xml takes a 32-bit length.
    if (i == bytes.size() || bytes[i] != '<' || bytes.size() > UINT32_MAX)
        return {};
    plist_t node = nullptr;
    plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &node);
    Plist result(node);
    // A parse that yields an array, string or other non-dictionary is freed by result's destructor
    // when the empty Plist is returned.
    if (!result.Valid() || plist_get_node_type(node) != PLIST_DICT)
        return {};
    return result;
}

std::optional<std::string> Plist::String(const char* key) const
{
    plist_t item = node_ ? plist_dict_get_item(node_, key) : nullptr;
    if (!item || plist_get_node_type(item) != PLIST_STRING)
        return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(item, &text);
    if (!text)
        return std::nullopt;
    // libplist hands back its own allocated copy, which is copied into a std::string and then
    // freed.
    std::string value(text);
    std::free(text);
    return value;
}

std::optional<std::uint64_t> Plist::Uint(const char* key) const
{
    plist_t item = node_ ? plist_dict_get_item(node_, key) : nullptr;
    if (!item || plist_get_node_type(item) != PLIST_UINT)
        return std::nullopt;
    uint64_t value = 0;
    plist_get_uint_val(item, &value);
    return value;
}

bool Plist::Has(const char* key) const
{
    // True for a key of any value type, unlike String and Uint.
    return node_ && plist_dict_get_item(node_, key);
}

void Plist::SetString(const char* key, const std::string& value)
{
    plist_dict_set_item(node_, key, plist_new_string(value.c_str()));
}

void Plist::SetUint(const char* key, std::uint64_t value)
{
    plist_dict_set_item(node_, key, plist_new_uint(value));
}

void Plist::SetBool(const char* key, bool value)
{
    plist_dict_set_item(node_, key, plist_new_bool(value ? 1 : 0));
}

void Plist::SetData(const char* key, const std::string& bytes)
{
    plist_dict_set_item(node_, key, plist_new_data(bytes.data(), bytes.size()));
}

void Plist::SetNode(const char* key, Plist value)
{
    // The child node's ownership passes to the dictionary, and value is left empty.
    plist_dict_set_item(node_, key, value.Release());
}

std::string Plist::ToXml() const
{
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node_, &xml, &length);
    // Empty output from plist_to_xml gives an empty string. Otherwise exactly length bytes are
    // copied, with no reliance on a terminator.
    std::string text = xml ? std::string(xml, length) : std::string();
    plist_to_xml_free(xml);
    return text;
}

} // namespace simdevice
