#include "engine/convert/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "engine/convert/strings.h"

namespace engine {

namespace {

bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

int HexValue(char ch) {
  if (IsDigit(ch)) return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

size_t SkipBlanks(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return i;
}

// text right-justified with blanks to width characters; a longer text is kept whole (up to 255).
std::string Justify(const std::string& text, int width) {
  if (static_cast<int>(text.size()) < width) return RightJustify(text, width);
  return Substring(text, 1, kMaxTextLength);
}

// Adds one to a text of decimal digits, growing it by a leading 1 when every digit was 9.
void Increment(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(0, 1, '1');
}

// The finite value r in fixed point with decimals (0..11) digits after the point, rounded half
// away from zero on the shortest decimal text of r.
std::string FixedPoint(double r, int decimals) {
  // The shortest text that reads back as |r|, in the form d[.ddd]e(+|-)xx.
  char buf[64];
  const std::to_chars_result printed =
      std::to_chars(buf, buf + sizeof buf, std::fabs(r), std::chars_format::scientific);
  const std::string_view text(buf, static_cast<size_t>(printed.ptr - buf));
  const size_t e = text.find('e');
  std::string digits;
  for (char ch : text.substr(0, e)) {
    if (ch != '.') digits += ch;
  }
  std::string_view exponentText = text.substr(e + 1);
  const bool negativeExponent = exponentText.front() == '-';
  exponentText.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
  if (negativeExponent) exponent = -exponent;

  // |r| = 0.digits x 10^(exponent + 1). scaled becomes the digits of |r| x 10^decimals, rounded
  // to a whole number.
  const int keep = exponent + 1 + decimals;
  std::string scaled;
  if (keep >= 0) {
    const size_t k = static_cast<size_t>(keep);
    const bool roundUp = k < digits.size() && digits[k] >= '5';
    scaled = digits.substr(0, k);
    scaled.resize(k, '0');
    if (roundUp) Increment(scaled);
  }
  const size_t width = static_cast<size_t>(decimals) + 1;  // at least one digit before the point
  if (scaled.size() < width) scaled.insert(0, width - scaled.size(), '0');

  const size_t pointAt = scaled.size() - static_cast<size_t>(decimals);
  const size_t firstDigit = std::min(scaled.find_first_not_of('0'), pointAt - 1);
  const bool isZero = scaled.find_first_not_of('0') == std::string::npos;
  std::string out = r < 0 && !isZero ? "-" : "";
  out.append(scaled, firstDigit, pointAt - firstDigit);
  if (decimals > 0) out.append(".").append(scaled, pointAt);
  return out;
}

}  // namespace

std::string RealToText(double r, int width, int decimals) {
  const int places = std::clamp(decimals, 0, kMaxDecimals);
  std::string text;
  if (std::isnan(r)) {
    text = "NaN";
  } else if (std::isinf(r)) {
    text = r < 0 ? "-Inf" : "Inf";
  } else {
    text = FixedPoint(r, places);
  }
  return Justify(text, width);
}

std::string IntToText(int32_t value, int width) {
  return Justify(std::to_string(value), width);
}

double TextToReal(const std::string& s) {
  double value = 0;
  return TryTextToReal(s, value) ? value : 0;
}

bool TryTextToReal(const std::string& s, double& result) {
  const size_t n = s.size();
  size_t i = SkipBlanks(s);
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const size_t start = i;
  size_t mantissaDigits = 0;
  for (; i < n && IsDigit(s[i]); ++i) ++mantissaDigits;
  if (i < n && s[i] == '.') {
    for (++i; i < n && IsDigit(s[i]); ++i) ++mantissaDigits;
  }
  if (mantissaDigits == 0) return false;
  if (i < n && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponentDigits = 0;
    for (; i < n && IsDigit(s[i]); ++i) ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  if (i != n) return false;

  // The text is now known to be a number; from_chars reads it without regard to the locale.
  double value = 0;
  const std::from_chars_result read = std::from_chars(s.data() + start, s.data() + n, value);
  if (read.ec != std::errc() || read.ptr != s.data() + n) return false;
  result = negative ? -value : value;
  return true;
}

bool TryTextToInt(const std::string& s, int32_t& value) {
  const size_t n = s.size();
  size_t i = SkipBlanks(s);
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';

  uint32_t bits;
  if (i < n && s[i] == '$') {
    ++i;
    if (i == n) return false;
    uint64_t v = 0;
    for (; i < n; ++i) {
      const int h = HexValue(s[i]);
      if (h < 0) return false;
      v = v * 16 + static_cast<uint64_t>(h);
      if (v > 0xFFFFFFFFu) return false;
    }
    bits = static_cast<uint32_t>(v);
    if (negative) bits = 0u - bits;
  } else {
    if (i == n) return false;
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t v = 0;
    for (; i < n; ++i) {
      if (!IsDigit(s[i])) return false;
      v = v * 10 + (s[i] - '0');
      if (v > limit) return false;
    }
    bits = static_cast<uint32_t>(negative ? -v : v);
  }
  value = static_cast<int16_t>(static_cast<uint16_t>(bits & 0xFFFFu));
  return true;
}

int32_t TextToInt(const std::string& s) {
  int32_t value = 0;
  return TryTextToInt(s, value) ? value : 0;
}

std::string LogicalToText(bool b) {
  return b ? "T" : "F";
}

bool TextToLogical(const std::string& s) {
  return s.size() == 1 && (s[0] == 'T' || s[0] == 'Y' || s[0] == 't' || s[0] == 'y');
}

bool DigitsAt(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at > text.size() || count > text.size() - at) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace engine
