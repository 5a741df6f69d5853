// The serial ports present on this machine.
#pragma once

#include <string>
#include <vector>

#include "errs/errs.hpp"

namespace hardware {

struct SerialPort {
  // The device path a program opens, e.g. "/dev/ttyS0" or "/dev/ttyUSB0".
  std::string name;

  bool operator==(const SerialPort&) const = default;
};

// Lists the serial ports from /sys/class/tty: an entry counts when it is
// backed by a driver (it has device/driver) and, where the kernel reports a
// UART type, that type is known (the 8250 driver registers placeholder
// ttyS ports with type 0 when no hardware is behind them). Sorted by name,
// digit runs compared as numbers (ttyS2 before ttyS10); an empty list when
// there are none. Error: "hardware: list serial ports: <cause>".
errs::Result<std::vector<SerialPort>> list_serial_ports();

// The same, reading the given directory in place of /sys/class/tty.
errs::Result<std::vector<SerialPort>> list_serial_ports_at(const std::string& sysfs_tty_dir);

}  // namespace hardware
