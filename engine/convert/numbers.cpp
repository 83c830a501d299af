#include "engine/convert/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "engine/convert/strings.h"

namespace engine {

namespace {

bool IsDigit(char Ch) {
  return Ch >= '0' && Ch <= '9';
}

int HexValue(char Ch) {
  if (IsDigit(Ch)) return Ch - '0';
  if (Ch >= 'a' && Ch <= 'f') return Ch - 'a' + 10;
  if (Ch >= 'A' && Ch <= 'F') return Ch - 'A' + 10;
  return -1;
}

size_t SkipBlanks(const std::string& S) {
  size_t I = 0;
  while (I < S.size() && S[I] == ' ') ++I;
  return I;
}

// Text right-justified with blanks to Width characters; a longer text is kept whole (up to 255).
std::string Justify(const std::string& Text, int Width) {
  if (static_cast<int>(Text.size()) < Width) return RightJustify(Text, Width);
  return Substring(Text, 1, kMaxTextLength);
}

// Adds one to a text of decimal digits, growing it by a leading 1 when every digit was 9.
void Increment(std::string& Digits) {
  for (size_t I = Digits.size(); I-- > 0;) {
    if (Digits[I] != '9') {
      ++Digits[I];
      return;
    }
    Digits[I] = '0';
  }
  Digits.insert(0, 1, '1');
}

// The finite value R in fixed point with Decimals (0..11) digits after the point, rounded half
// away from zero on the shortest decimal text of R.
std::string FixedPoint(double R, int Decimals) {
  // The shortest text that reads back as |R|, in the form d[.ddd]e(+|-)xx.
  char Buf[64];
  const std::to_chars_result Printed =
      std::to_chars(Buf, Buf + sizeof Buf, std::fabs(R), std::chars_format::scientific);
  const std::string_view Text(Buf, static_cast<size_t>(Printed.ptr - Buf));
  const size_t E = Text.find('e');
  std::string Digits;
  for (char Ch : Text.substr(0, E)) {
    if (Ch != '.') Digits += Ch;
  }
  std::string_view ExponentText = Text.substr(E + 1);
  const bool NegativeExponent = ExponentText.front() == '-';
  ExponentText.remove_prefix(1);
  int Exponent = 0;
  std::from_chars(ExponentText.data(), ExponentText.data() + ExponentText.size(), Exponent);
  if (NegativeExponent) Exponent = -Exponent;

  // |R| = 0.Digits x 10^(Exponent + 1). Scaled becomes the digits of |R| x 10^Decimals, rounded
  // to a whole number.
  const int Keep = Exponent + 1 + Decimals;
  std::string Scaled;
  if (Keep >= 0) {
    const size_t K = static_cast<size_t>(Keep);
    const bool RoundUp = K < Digits.size() && Digits[K] >= '5';
    Scaled = Digits.substr(0, K);
    Scaled.resize(K, '0');
    if (RoundUp) Increment(Scaled);
  }
  const size_t Width = static_cast<size_t>(Decimals) + 1;  // at least one digit before the point
  if (Scaled.size() < Width) Scaled.insert(0, Width - Scaled.size(), '0');

  const size_t PointAt = Scaled.size() - static_cast<size_t>(Decimals);
  const size_t FirstDigit = std::min(Scaled.find_first_not_of('0'), PointAt - 1);
  const bool IsZero = Scaled.find_first_not_of('0') == std::string::npos;
  std::string Out = R < 0 && !IsZero ? "-" : "";
  Out.append(Scaled, FirstDigit, PointAt - FirstDigit);
  if (Decimals > 0) Out.append(".").append(Scaled, PointAt);
  return Out;
}

}  // namespace

std::string RealToText(double R, int Width, int Decimals) {
  const int Places = std::clamp(Decimals, 0, kMaxDecimals);
  std::string Text;
  if (std::isnan(R)) {
    Text = "NaN";
  } else if (std::isinf(R)) {
    Text = R < 0 ? "-Inf" : "Inf";
  } else {
    Text = FixedPoint(R, Places);
  }
  return Justify(Text, Width);
}

std::string IntToText(int32_t L, int Width) {
  return Justify(std::to_string(L), Width);
}

double TextToReal(const std::string& S) {
  double Value = 0;
  return TryTextToReal(S, Value) ? Value : 0;
}

bool TryTextToReal(const std::string& S, double& Result) {
  const size_t N = S.size();
  size_t I = SkipBlanks(S);
  bool Negative = false;
  if (I < N && (S[I] == '+' || S[I] == '-')) Negative = S[I++] == '-';
  const size_t Start = I;
  size_t MantissaDigits = 0;
  for (; I < N && IsDigit(S[I]); ++I) ++MantissaDigits;
  if (I < N && S[I] == '.') {
    for (++I; I < N && IsDigit(S[I]); ++I) ++MantissaDigits;
  }
  if (MantissaDigits == 0) return false;
  if (I < N && (S[I] == 'E' || S[I] == 'e')) {
    ++I;
    if (I < N && (S[I] == '+' || S[I] == '-')) ++I;
    size_t ExponentDigits = 0;
    for (; I < N && IsDigit(S[I]); ++I) ++ExponentDigits;
    if (ExponentDigits == 0) return false;
  }
  if (I != N) return false;

  // The text is now known to be a number; from_chars reads it without regard to the locale.
  double Value = 0;
  const std::from_chars_result Read = std::from_chars(S.data() + Start, S.data() + N, Value);
  if (Read.ec != std::errc() || Read.ptr != S.data() + N) return false;
  Result = Negative ? -Value : Value;
  return true;
}

bool TryTextToInt(const std::string& S, int32_t& Value) {
  const size_t N = S.size();
  size_t I = SkipBlanks(S);
  bool Negative = false;
  if (I < N && (S[I] == '+' || S[I] == '-')) Negative = S[I++] == '-';

  uint32_t Bits;
  if (I < N && S[I] == '$') {
    ++I;
    if (I == N) return false;
    uint64_t V = 0;
    for (; I < N; ++I) {
      const int H = HexValue(S[I]);
      if (H < 0) return false;
      V = V * 16 + static_cast<uint64_t>(H);
      if (V > 0xFFFFFFFFu) return false;
    }
    Bits = static_cast<uint32_t>(V);
    if (Negative) Bits = 0u - Bits;
  } else {
    if (I == N) return false;
    const int64_t Limit = Negative ? 2147483648LL : 2147483647LL;
    int64_t V = 0;
    for (; I < N; ++I) {
      if (!IsDigit(S[I])) return false;
      V = V * 10 + (S[I] - '0');
      if (V > Limit) return false;
    }
    Bits = static_cast<uint32_t>(Negative ? -V : V);
  }
  Value = static_cast<int16_t>(static_cast<uint16_t>(Bits & 0xFFFFu));
  return true;
}

int32_t TextToInt(const std::string& S) {
  int32_t Value = 0;
  return TryTextToInt(S, Value) ? Value : 0;
}

std::string LogicalToText(bool B) {
  return B ? "T" : "F";
}

bool TextToLogical(const std::string& S) {
  return S.size() == 1 && (S[0] == 'T' || S[0] == 'Y' || S[0] == 't' || S[0] == 'y');
}

}  // namespace engine
