# The umockdev-backed emulated printer: a library that presents
# PrinterEmulators as USB printers in a umockdev testbed, and the launcher
# that runs a program against one (vantrel-usb-printer).
pkg_check_modules(UMOCKDEV REQUIRED IMPORTED_TARGET umockdev-1.0)

add_library(vantrel_umockdev_printer STATIC
  emulator/umockdev/ReapSignal.cpp
  emulator/umockdev/UmockdevPrinter.cpp
  emulator/umockdev/UsbDescriptors.cpp
  emulator/umockdev/UsbfsDevice.cpp
  emulator/umockdev/UsbfsTransfers.cpp
)
target_link_libraries(vantrel_umockdev_printer PUBLIC vantrel_emulator PkgConfig::UMOCKDEV)
target_include_directories(vantrel_umockdev_printer PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

add_executable(vantrel-usb-printer emulator/umockdev/UsbPrinterLauncher.cpp)
target_link_libraries(vantrel-usb-printer PRIVATE vantrel_umockdev_printer)
