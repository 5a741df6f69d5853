// The host's one diagnostics path: one line per event on standard error,
// "corvane: LEVEL: text". Callers pass texts that are safe to show in a bug
// report: never a token, cookie value, password or request body.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace errs::log {

enum class level { debug = 0, info = 1, warn = 2, error = 3, off = 4 };

namespace detail {
inline std::atomic<level>& threshold() {
  static std::atomic<level> l{level::info};
  return l;
}
inline std::mutex& out_mutex() {
  static std::mutex m;
  return m;
}
inline const char* name(level l) {
  switch (l) {
    case level::debug: return "debug";
    case level::info: return "info";
    case level::warn: return "warn";
    case level::error: return "error";
    case level::off: break;
  }
  return "off";
}
}  // namespace detail

inline void set_level(level l) { detail::threshold().store(l, std::memory_order_relaxed); }
inline level current_level() { return detail::threshold().load(std::memory_order_relaxed); }
inline bool enabled(level l) { return l != level::off && l >= current_level(); }

// "debug", "info", "warn", "error" or "off"; anything else leaves the level as it is.
inline bool parse_level(std::string_view text, level& out) {
  for (auto l : {level::debug, level::info, level::warn, level::error, level::off})
    if (text == detail::name(l)) {
      out = l;
      return true;
    }
  return false;
}

inline void write(level l, std::string_view text) {
  if (!enabled(l)) return;
  std::string line;
  line.reserve(text.size() + 24);
  line.append("corvane: ").append(detail::name(l)).append(": ");
  // One event, one line: control characters from outside input cannot forge another.
  for (unsigned char c : text) line.push_back(c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c));
  line.push_back('\n');
  std::lock_guard lock(detail::out_mutex());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

inline void debug(std::string_view text) { write(level::debug, text); }
inline void info(std::string_view text) { write(level::info, text); }
inline void warn(std::string_view text) { write(level::warn, text); }
inline void error(std::string_view text) { write(level::error, text); }

}  // namespace errs::log
