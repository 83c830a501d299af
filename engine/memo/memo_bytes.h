// Memo text as its bytes in the memo file and as a text of lines ended by '\n' (code page 437
// both), the form in which a memo is shown whole and taken whole (dbftool dump and append).
//
// The bytes of a text: each '\n' is a hard line end, 0Dh 0Ah; every other character is its own
// byte, so a line of any length is stored as it is, without soft line ends. The text of bytes:
// 0Dh 0Ah and a lone 0Ah are '\n', a soft line end 8Dh 0Ah joins its line to the next as the memo
// reader joins it (with a blank after any character but a blank or a hyphen); every other byte
// is its own character, a lone 0Dh and an 8Dh that is not followed by 0Ah (the character 'ì' of
// code page 437) included. So MemoBytesToText(MemoTextToBytes(t)) == t for every text t that
// holds no 1Ah, which would end the memo's text.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// The text of a memo's bytes (ReadMemoBytes).
std::string MemoBytesToText(std::string_view bytes);

// The bytes that store `text` as a memo (WriteMemoBytes).
std::string MemoTextToBytes(std::string_view text);

}  // namespace engine
