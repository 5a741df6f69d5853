// Cleaning the name the page suggests for an exported file: one plain file
// name, safe on Windows, never a path.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "desktophost/endpoints.hpp"

namespace desktophost {

namespace {

constexpr std::size_t kMaxNameChars = 180;
// Linux file systems allow 255 bytes in one name, not 255 characters.
constexpr std::size_t kMaxNameBytes = 255;

// The last element of a "/"-separated path: trailing "/" dropped, a leading
// drive ("C:") dropped, "." for empty input, "/" when only separators remain.
std::string_view last_element(std::string_view p) {
  if (p.empty()) return ".";
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) p.remove_prefix(2);
  const auto slash = p.rfind('/');
  if (slash != std::string_view::npos) p.remove_prefix(slash + 1);
  if (p.empty()) return "/";
  return p;
}

// Splits UTF-8 text into characters; a byte that does not start a valid
// sequence becomes U+FFFD.
std::vector<std::string> characters(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xc0) == 0x80;
    if (ok && len > 1) {
      // Reject overlong forms, surrogates and values past U+10FFFF.
      std::uint32_t cp = b & (0xff >> (len + 1));
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
      static constexpr std::array<std::uint32_t, 5> kMin{0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= kMin[len] && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
    }
    if (!ok) {
      out.emplace_back("\xef\xbf\xbd");
      ++i;
      continue;
    }
    out.emplace_back(s.substr(i, len));
    i += len;
  }
  return out;
}

bool replaced(const std::string& ch) {
  if (ch.size() != 1) return false;
  const auto b = static_cast<unsigned char>(ch[0]);
  return b < 32 || std::string_view("<>:\"/\\|?*").find(ch[0]) != std::string_view::npos;
}

bool reserved_stem(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  for (auto& ch : stem)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::string safe_filename(std::string_view suggested) {
  std::string slashed(suggested);
  for (auto& ch : slashed)
    if (ch == '\\') ch = '/';
  auto chars = characters(last_element(slashed));
  for (auto& ch : chars)
    if (replaced(ch)) ch = "_";
  const auto trimmed = [](const std::string& ch) { return ch == "." || ch == " "; };
  std::size_t first = 0, last = chars.size();
  while (first < last && trimmed(chars[first])) ++first;
  while (last > first && trimmed(chars[last - 1])) --last;
  if (last - first > kMaxNameChars) last = first + kMaxNameChars;
  std::string name;
  for (std::size_t i = first; i < last; ++i) name += chars[i];
  name = fit_filename(name, kMaxNameBytes);
  if (!name.empty() && !reserved_stem(name)) return name;
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? "download" : "download" + name.substr(dot);
}

std::string fit_filename(std::string_view name, std::size_t max_bytes) {
  if (name.size() <= max_bytes) return std::string(name);
  // Keep the extension when it leaves room for a stem; a name whose "extension"
  // is most of it is cut like a name without one.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot >= max_bytes / 2) dot = name.size();
  const auto ext = name.substr(dot);
  std::size_t keep = max_bytes - ext.size();
  // Back up to the start of a UTF-8 character.
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xc0) == 0x80) --keep;
  return std::string(name.substr(0, keep)) + std::string(ext);
}

}  // namespace desktophost
