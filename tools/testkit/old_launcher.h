#pragma once
// The older launcher 1.0.75 of a dev build: a fixed PE image with file version 1.0.75.0, the
// package that held it, and receipts in the form the older installer wrote. Everything here is
// deterministic, so the dev pins in dev/old-launcher-1.0.75.cmake stay those of this fixture.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zumrek::testkit {

// Zumrek.exe of the older launcher.
std::vector<std::uint8_t> old_launcher_image();
// The package the older installer unpacked it from (a stored ZIP holding it as "Zumrek.exe").
std::string old_launcher_package();

struct ReceiptFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
};

// A receipt `.launcher-install.json` in the older installer's form.
std::string receipt_json(std::uint32_t schema_version, std::string_view version, std::string_view package_sha256,
                         const std::vector<ReceiptFile>& files);
// The receipt the older installer wrote for the older launcher.
std::string old_receipt_json();

// The dev pins of this fixture, as dev/old-launcher-1.0.75.cmake holds them.
std::string old_launcher_pins_cmake();

}  // namespace zumrek::testkit
