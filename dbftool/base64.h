// Base64 (RFC 4648, the standard alphabet with '=' padding), the form in which dbftool's typed
// JSON carries binary data: {"base64": "AP8="}.
#pragma once

#include <string>
#include <string_view>

namespace dbftool {

// The bytes in base64, padded to a multiple of four characters.
std::string EncodeBase64(std::string_view bytes);

// The bytes of a base64 text: its length a multiple of four, the alphabet's characters only,
// '=' only as the padding of the last group (one or two). False, `bytes` unchanged, for any
// other text.
bool DecodeBase64(std::string_view text, std::string& bytes);

}  // namespace dbftool
