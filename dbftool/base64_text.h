// Base64 (RFC 4648, with padding), the text binary memos are shown as.
#pragma once

#include <string>
#include <string_view>

namespace dbftool {

std::string Base64(std::string_view bytes);

}  // namespace dbftool
