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
