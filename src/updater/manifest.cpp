/*
 * Turns the text of update documents into structs and handles digests as hexadecimal text. Each
 * from_json passes its text to the same JSON reader with the same depth limit, and the fields()
 * tables pair JSON keys with members and say which may be absent. hex_lower writes computed
 * digests, while lower_hex folds a document's digest so that digest_matches can compare the two as
 * plain strings. Nothing here keeps state between calls apart from the constant tables.
 */
#include "updater/manifest.h"

namespace vt::updater {

using hub::json::field;
using hub::json::Missing;

const hub::json::RecordDesc<LauncherMeta>& LauncherMeta::fields()
{
    // The table is static because desc is built from it and handed out by reference, so both have
    // to outlive the call.
    static constexpr hub::json::FieldDesc<LauncherMeta> table[] = {
        field<&LauncherMeta::sha256>("sha256", Missing::Required),
        field<&LauncherMeta::version>("version", Missing::Default),
    };
    static const hub::json::RecordDesc<LauncherMeta> desc{"struct LauncherMeta", table};
    return desc;
}

const hub::json::RecordDesc<FileEntry>& FileEntry::fields()
{
    static constexpr hub::json::FieldDesc<FileEntry> table[] = {
        field<&FileEntry::path>("path", Missing::Required),
        field<&FileEntry::size>("size", Missing::Required),
        field<&FileEntry::sha256>("sha256", Missing::Required),
    };
    static const hub::json::RecordDesc<FileEntry> desc{"struct FileEntry", table};
    return desc;
}

const hub::json::RecordDesc<Manifest>& Manifest::fields()
{
    static constexpr hub::json::FieldDesc<Manifest> table[] = {
        field<&Manifest::version>("version", Missing::Required),
        field<&Manifest::files>("files", Missing::Required),
        field<&Manifest::force>("force", Missing::Default),
    };
    static const hub::json::RecordDesc<Manifest> desc{"struct Manifest", table};
    return desc;
}

Result<LauncherMeta> LauncherMeta::from_json(std::string_view text)
{
    return hub::json::read_text<LauncherMeta>(text, DocumentMaxDepth);
}

Result<FileEntry> FileEntry::from_json(std::string_view text)
{
    return hub::json::read_text<FileEntry>(text, DocumentMaxDepth);
}

Result<Manifest> Manifest::from_json(std::string_view text)
{
    return hub::json::read_text<Manifest>(text, DocumentMaxDepth);
}

std::string hex_lower(std::string_view bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        // The loop variable is unsigned so that the shift stays within 0 to 15: byte 0xAF gives
        // indexes 10 and 15, hence "af". A negative char would index before the table.
        out += Digits[b >> 4];
        out += Digits[b & 15];
    }
    return out;
}

std::string lower_hex(std::string_view document_hex)
{
    std::string out(document_hex);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool digest_matches(std::string_view computed_hex, std::string_view document_hex)
{
    // Only the document's side is folded, so computed_hex must already be lower case, as hex_lower
    // writes it.
    return computed_hex == lower_hex(document_hex);
}

}  // namespace vt::updater
