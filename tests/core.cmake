# core_tests: the tests of the protocol core and the emulator, one program
# built from the folders that mirror the production folders.
set(_t ${CMAKE_CURRENT_SOURCE_DIR})
add_executable(core_tests
  ${_t}/link/TransportTests.cpp
  ${_t}/link/DeviceLibraryTests.cpp
  ${_t}/link/ChosenPrinterTests.cpp
  ${_t}/link/BusyWaitTests.cpp
  ${_t}/link/FailureCauseTests.cpp
  ${_t}/link/PrinterWatcherTests.cpp
  ${_t}/link/FollowedPrinterTests.cpp
  ${_t}/maa/MaaSessionTests.cpp
  ${_t}/maa/PinnedBehaviourTests.cpp
  ${_t}/params/QueryTests.cpp
  ${_t}/params/SettingRulesTests.cpp
  ${_t}/params/FaultMatrixTests.cpp
  ${_t}/params/ActionOutcomeTests.cpp
  ${_t}/params/SharedPrinterTests.cpp
  ${_t}/backup/BackupFormatTests.cpp
  ${_t}/backup/RoundTripTests.cpp
  ${_t}/backup/BackupDiffTests.cpp
  ${_t}/emulator/OutFrameCutterTests.cpp
  ${_t}/emulator/KernelDeviceIdTests.cpp
)
if(NOT WIN32)
  # Replaces fsync and reads file modes: POSIX only (tests/win has the Windows save).
  target_sources(core_tests PRIVATE ${_t}/backup/SafeSaveTests.cpp)
  # Read captures back, which only the Linux build does.
  target_sources(core_tests PRIVATE ${_t}/link/UsbCaptureTests.cpp ${_t}/emulator/CaptureReplayTests.cpp)
endif()
target_link_libraries(core_tests PRIVATE vantrel_gadget vantrel_emulator vantrel_core GTest::gtest_main GTest::gmock)
target_include_directories(core_tests PRIVATE ${_t})
target_compile_definitions(core_tests PRIVATE FIXTURE_DIR="${_t}/backup/fixtures"
                                              CAPTURE_FIXTURE_DIR="${_t}/emulator/fixtures")
vantrel_gtest(core_tests NO_PRETTY_VALUES)
