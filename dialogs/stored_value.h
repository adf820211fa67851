#pragma once
// Setting a property value so that a refusal of the store shows.

#include <string_view>

#include "core/section_file.h"
#include "core/util.h"

// SetValue, then true when the file now holds value (up to its first line
// break and without surrounding blanks, as the store keeps it). The store
// refuses values whose braces do not pair up: the caller then reports a
// failure instead of writing.
inline bool SetValueChecked(SectionFile& file, std::string_view section, std::string_view key,
                            std::string_view value) {
    file.SetValue(section, key, value);
    std::string_view kept = value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
    // The store keeps a value without its surrounding blanks.
    while (!kept.empty() && IsBlank(kept.front())) kept.remove_prefix(1);
    while (!kept.empty() && IsBlank(kept.back())) kept.remove_suffix(1);
    return file.GetValue(section, key).value_or("") == kept;
}
