// UTF-8 <-> UTF-16 at the Windows boundary (windows build only). Invalid
// input becomes U+FFFD rather than being dropped.
#pragma once

#include <string>
#include <string_view>

namespace kitspan {

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace kitspan
