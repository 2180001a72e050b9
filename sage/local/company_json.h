// What the company import and export share: the keys of a document's
// record that are not fields.
#pragma once

namespace kitspan::standin {

inline constexpr const char* kItemsKey = "items";  // a document's lines
inline constexpr const char* kTextKey = "Text";    // a line's free text

}  // namespace kitspan::standin
