// Text in the tools' JSON output.
#pragma once

#include <string>
#include <string_view>

namespace zarvik {

// UTF-8 `text` as a JSON string, quotes included. The quote, the backslash
// and the control bytes (DEL too, which a terminal showing the document would
// act on) are escaped as \uNNNN; a byte that is no part of a UTF-8 character
// becomes U+FFFD, so the document stays valid whatever the text. Device text
// (Windows-1251) is decoded first: DecodeWindows1251.
std::string JsonString(std::string_view text);

}  // namespace zarvik
