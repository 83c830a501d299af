#include "engine/convert/strings.h"

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"

namespace engine {

namespace {

constexpr char kBlank = ' ';

std::string Cut(std::string S) {
  if (S.size() > static_cast<size_t>(kMaxTextLength)) S.resize(kMaxTextLength);
  return S;
}

// A width or length argument: negative counts as 0.
size_t Clamp(int N) {
  return N < 0 ? 0 : static_cast<size_t>(N);
}

size_t ClampWidth(int Width) {
  return std::min(Clamp(Width), static_cast<size_t>(kMaxTextLength));
}

}  // namespace

std::string UpperCase(const std::string& S) {
  std::string R = Cut(S);
  for (char& Ch : R) Ch = platform::AsciiUpper(Ch);
  return R;
}

uint8_t FoldCase(uint8_t Ch) {
  if (Ch >= 'a' && Ch <= 'z') return static_cast<uint8_t>(Ch - 'a' + 'A');
  switch (Ch) {
    case 0x87:
      return 0x80;  // ç
    case 0x81:
      return 0x9A;  // ü
    case 0x82:
      return 0x90;  // é
    case 0x84:
      return 0x8E;  // ä
    case 0x86:
      return 0x8F;  // å
    case 0x91:
      return 0x92;  // æ
    case 0x94:
      return 0x99;  // ö
    case 0xA4:
      return 0xA5;  // ñ
    default:
      return Ch;
  }
}

bool ContainsIgnoringCase(std::string_view Text, std::string_view Part) {
  if (Part.size() > Text.size()) return false;
  const size_t Last = Text.size() - Part.size();
  for (size_t At = 0; At <= Last; ++At) {
    size_t K = 0;
    while (K < Part.size() && FoldCase(static_cast<uint8_t>(Text[At + K])) ==
                                  FoldCase(static_cast<uint8_t>(Part[K]))) {
      ++K;
    }
    if (K == Part.size()) return true;
  }
  return false;
}

std::string TrimLeft(const std::string& S) {
  const size_t First = S.find_first_not_of(kBlank);
  return First == std::string::npos ? std::string() : Cut(S.substr(First));
}

std::string TrimRight(const std::string& S) {
  const size_t Last = S.find_last_not_of(kBlank);
  return Last == std::string::npos ? std::string() : Cut(S.substr(0, Last + 1));
}

std::string PadRight(const std::string& S, int Width) {
  const size_t W = ClampWidth(Width);
  std::string R = S.substr(0, W);
  R.resize(W, kBlank);
  return R;
}

std::string RightJustify(const std::string& S, int Width) {
  const size_t W = ClampWidth(Width);
  if (S.size() >= W) return S.substr(S.size() - W);
  return std::string(W - S.size(), kBlank) + S;
}

std::string Substring(const std::string& S, int Start, int Count) {
  const size_t From = Start < 1 ? 0 : static_cast<size_t>(Start) - 1;
  if (Count <= 0 || From >= S.size()) return std::string();
  return Cut(S.substr(From, static_cast<size_t>(Count)));
}

std::string BufferToText(const void* Buf, int Len) {
  const size_t N = ClampWidth(Len);
  if (N == 0) return std::string();
  const char* P = static_cast<const char*>(Buf);
  const void* Nul = std::memchr(P, '\0', N);
  return std::string(P, Nul ? static_cast<const char*>(Nul) : P + N);
}

void TextToBuffer(const std::string& S, void* Buf, int Len) {
  const size_t N = Clamp(Len);
  if (N == 0) return;
  std::memset(Buf, 0, N);
  std::memcpy(Buf, S.data(), std::min(S.size(), N));
}

}  // namespace engine
