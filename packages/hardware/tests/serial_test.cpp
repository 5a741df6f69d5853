/*
 * Tests the serial port listing against a temporary directory tree laid out like sysfs. Each test
 * gets a fresh root, and add() builds tty entries with device and driver links and an optional
 * UART type file. The tests check filtering, natural ordering, a missing directory and the error
 * for a path that cannot be opened.
 */
#include "hardware/serial.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace hardware {
namespace {

namespace fs = std::filesystem;

class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "hardware-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX suffix in place, so root_ names the directory it actually
    // created.
    root_ = ::mkdtemp(tmpl.data());
    fs::create_directories(root_ / "drivers" / "serial8250");
    fs::create_directories(root_ / "drivers" / "usbserial");
    fs::create_directories(root_ / "class");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path tty() const { return root_ / "class"; }

  // A tty entry; `driver` empty means a virtual terminal without a device driver.
  void add(const std::string& name, const std::string& driver, const char* uart_type = nullptr) {
    const fs::path dev = root_ / "devices" / name;
    fs::create_directories(dev);
    fs::create_directories(tty() / name);
    // The driver link is made inside devices/<name>, which the device link points to, so
    // class/<name>/device/driver resolves only when a driver is given.
    fs::create_directory_symlink(dev, tty() / name / "device");
    if (!driver.empty()) fs::create_directory_symlink(root_ / "drivers" / driver, dev / "driver");
    if (uart_type) std::ofstream(tty() / name / "type") << uart_type << "\n";
  }

  fs::path root_;
};

// A failed result yields an empty list, so tests assert ok() first to tell a failure apart from
// having no ports.
std::vector<std::string> names(const errs::Result<std::vector<SerialPort>>& r) {
  std::vector<std::string> out;
  if (r.ok())
    for (const auto& p : *r) out.push_back(p.name);
  return out;
}

TEST_F(FakeSysfs, ListsDriverBackedPortsInNaturalOrder) {
  add("ttyS10", "serial8250", "4");
  add("ttyS2", "serial8250", "4");
  add("ttyS3", "serial8250", "0");  // placeholder without hardware
  add("ttyUSB0", "usbserial");
  add("ttyACM1", "usbserial");
  add("tty1", "");                   // virtual console: no driver link
  fs::create_directories(tty() / "ptmx");  // no device at all

  auto r = list_serial_ports_at(tty().string());
  ASSERT_TRUE(r.ok()) << r.error().text();
  // ttyS3 (type 0), tty1 (no driver) and ptmx (no device) are dropped. ttyACM1 sorts before the
  // ttyS entries because 'A' < 'S' bytewise, and ttyS2 comes before ttyS10 by number.
  EXPECT_EQ(names(r), (std::vector<std::string>{"/dev/ttyACM1", "/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB0"}));
}

TEST_F(FakeSysfs, NoPortsIsAnEmptyListWithoutError) {
  add("tty0", "");
  auto r = list_serial_ports_at(tty().string());
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_TRUE(r->empty());

  // A tty directory that does not exist counts as a machine without serial ports, not as an error.
  auto missing = list_serial_ports_at((root_ / "no-such-dir").string());
  ASSERT_TRUE(missing.ok()) << missing.error().text();
  EXPECT_TRUE(missing->empty());
}

TEST_F(FakeSysfs, UnreadableTtyClassIsAnError) {
  const fs::path file = root_ / "not-a-dir";
  std::ofstream(file) << "x";
  auto r = list_serial_ports_at(file.string());
  ASSERT_FALSE(r.ok());
  // Opening a regular file as a directory fails, and the system's message follows the "open
  // <path>: " prefix.
  EXPECT_EQ(r.error().text(), "hardware: list serial ports: open " + file.string() + ": Not a directory");
}

TEST(ListSerialPorts, RealSystemAnswersWithoutError) {
  auto r = list_serial_ports();
  ASSERT_TRUE(r.ok()) << r.error().text();
  // Only the /dev/ prefix is checked, since the ports present depend on the machine running the
  // test.
  for (const auto& p : *r) EXPECT_EQ(p.name.rfind("/dev/", 0), 0u) << p.name;
}

}  // namespace
}  // namespace hardware
