/*
 * Finds serial devices by scanning a sysfs-style tty directory: an entry is kept when it has a
 * device/driver path and does not report UART type 0. The kept names are sorted with natural_less
 * and turned into /dev paths. A missing directory gives an empty list, and failing to open or
 * iterate it gives a wrapped error.
 */
#include "hardware/serial.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace hardware {

namespace fs = std::filesystem;

namespace {

// Natural order: runs of digits compare by value, everything else bytewise.
bool natural_less(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t i2 = i, j2 = j;
      while (i2 < a.size() && a[i2] == '0') ++i2;
      while (j2 < b.size() && b[j2] == '0') ++j2;
      std::size_t ie = i2, je = j2;
      while (ie < a.size() && digit(a[ie])) ++ie;
      while (je < b.size() && digit(b[je])) ++je;
      // Leading zeros are already skipped, so the longer digit run is the bigger number: "2"
      // against "10" puts ttyS2 first. Runs of equal length are compared digit by digit.
      if (ie - i2 != je - j2) return ie - i2 < je - j2;
      if (int c = a.compare(i2, ie - i2, b, j2, je - j2); c != 0) return c < 0;
      if (ie - i != je - j) return ie - i < je - j;  // fewer leading zeros first
      i = ie;
      j = je;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
    }
  }
  // One string has run out, and the one with fewer characters left is a prefix of the other, so it
  // sorts first; equal strings give false.
  return a.size() - i < b.size() - j;
}

// A UART whose kernel-reported type is 0 (PORT_UNKNOWN) has no hardware.
bool placeholder_uart(const fs::path& entry) {
  std::ifstream in(entry / "type");
  // With no type file, as for USB adapters, the entry is not treated as a placeholder.
  if (!in) return false;
  std::string type;
  in >> type;
  return type == "0";
}

}  // namespace

errs::Result<std::vector<SerialPort>> list_serial_ports_at(const std::string& sysfs_tty_dir) {
  const std::string prefix = "hardware: list serial ports: ";
  std::vector<SerialPort> ports;
  std::error_code ec;
  fs::directory_iterator it(sysfs_tty_dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return ports;  // no tty class: no ports
    return errs::wrap(prefix, errs::make("open " + sysfs_tty_dir + ": " + ec.message()));
  }
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    std::error_code probe;
    // exists with an error code returns false on failure, so an unreadable entry is skipped
    // instead of failing the whole listing.
    if (!fs::exists(entry / "device" / "driver", probe)) continue;
    if (placeholder_uart(entry)) continue;
    names.push_back(entry.filename().string());
  }
  // An iteration error throws away the names gathered so far.
  if (ec) return errs::wrap(prefix, errs::make("read " + sysfs_tty_dir + ": " + ec.message()));
  std::sort(names.begin(), names.end(), natural_less);
  for (const std::string& n : names) ports.push_back(SerialPort{"/dev/" + n});
  return ports;
}

errs::Result<std::vector<SerialPort>> list_serial_ports() { return list_serial_ports_at("/sys/class/tty"); }

}  // namespace hardware
