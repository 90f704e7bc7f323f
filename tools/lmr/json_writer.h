// Just enough JSON for the --json outputs: objects, arrays, strings, numbers.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace lmr_cli {

class JsonWriter {
  public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view key);
    // UTF-8 text; bytes that are not UTF-8 are read as Latin-1.
    JsonWriter& String(std::string_view value);
    JsonWriter& Number(int64_t value);
    JsonWriter& Bool(bool value);
    // A value that is JSON already (an object or array another writer made).
    JsonWriter& Raw(std::string_view json);
    const std::string& Text() const { return strOut; }

  private:
    void Separate();
    std::string strOut;
    bool bNeedComma = false;
};

// A fixed-size text field of a record, up to the first NUL or the end: the
// camera's Latin-1 bytes as UTF-8.
std::string FieldText(const char* field, size_t size);

}  // namespace lmr_cli
