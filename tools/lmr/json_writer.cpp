/*
 * Appends JSON text to one string as the calls come in. The only state beside the text is whether
 * a comma is due before the next item, so nesting and the pairing of keys with values are up to
 * the caller.
 */
#include "json_writer.h"

#include <cstdio>

#include "text.h"

namespace lmr_cli {

// After {"a":1 a comma is due, so the next key writes it first. After an opening bracket or a key
// none is due.
void JsonWriter::Separate() {
    if (bNeedComma) strOut += ',';
    bNeedComma = false;
}

JsonWriter& JsonWriter::BeginObject() {
    Separate();
    strOut += '{';
    return *this;
}
JsonWriter& JsonWriter::EndObject() {
    strOut += '}';
    bNeedComma = true;
    return *this;
}
JsonWriter& JsonWriter::BeginArray() {
    Separate();
    strOut += '[';
    return *this;
}
JsonWriter& JsonWriter::EndArray() {
    strOut += ']';
    bNeedComma = true;
    return *this;
}
// The text goes in unescaped and unchecked, so it has to be one complete value.
JsonWriter& JsonWriter::Raw(std::string_view json) {
    Separate();
    strOut += json;
    bNeedComma = true;
    return *this;
}
JsonWriter& JsonWriter::Key(std::string_view key) {
    // The key is written as a string, which marks a comma as due; that is taken back after the
    // colon, or the value would follow a comma.
    String(key);
    strOut += ':';
    bNeedComma = false;
    return *this;
}
JsonWriter& JsonWriter::String(std::string_view value) {
    Separate();
    strOut += '"';
    for (unsigned char c : AsUtf8(std::string(value))) {
        switch (c) {
            case '"':
                strOut += "\\\"";
                break;
            case '\\':
                strOut += "\\\\";
                break;
            case '\n':
                strOut += "\\n";
                break;
            case '\r':
                strOut += "\\r";
                break;
            case '\t':
                strOut += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    strOut += esc;
                } else {
                    strOut += static_cast<char>(c);
                }
        }
    }
    strOut += '"';
    bNeedComma = true;
    return *this;
}
JsonWriter& JsonWriter::Number(int64_t value) {
    Separate();
    strOut += std::to_string(value);
    bNeedComma = true;
    return *this;
}
JsonWriter& JsonWriter::Bool(bool value) {
    Separate();
    strOut += value ? "true" : "false";
    bNeedComma = true;
    return *this;
}

std::string FieldText(const char* field, size_t size) {
    return CameraText(field, size);
}

}  // namespace lmr_cli
