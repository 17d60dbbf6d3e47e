# The Qt program: templates, dialogs, pages (Direct Setting, Backup and
# Restore with its report tabs, Add to File) and the main window in the
# library vantrel_gui (shared with the GUI tests), the executable
# Vantrel_Tool, and what `cmake --install` puts on the system.
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)

add_library(vantrel_gui STATIC
  res/DialogTemplate.cpp
  res/DialogBuilder.cpp
  res/MainTemplates.cpp
  res/StringTable.cpp
  res/AppIcon.cpp
  res/BackupTemplates.cpp
  res/Vantrel_Tool.qrc
  ui/PropertyPage.cpp
  ui/IpAddressControl.cpp
  ui/QtPrompter.cpp
  ui/ProgressWindow.cpp
  ui/PrinterAction.cpp
  ui/ReportTabCtrl.cpp
  ui/ReportPages.cpp
  ui/VisibleFocus.cpp
  params/CSetting.cpp
  backup/CBACKUP.cpp
  backup/CAddToFileDlg.cpp
  app/NamedMutex.cpp
  app/TopLevelFlags.cpp
  app/MainSheet.cpp
  app/KeyboardPaths.cpp
  app/CAboutDlg.cpp
  app/CPrinterInfoDlg.cpp
  app/CPrinterInfoApp.cpp
)
target_link_libraries(vantrel_gui PUBLIC vantrel_core Qt6::Widgets)
target_include_directories(vantrel_gui PUBLIC ${CMAKE_SOURCE_DIR})

# The name and version (project() in CMakeLists.txt) for the program, its
# --version option and the desktop entry.
configure_file(${CMAKE_SOURCE_DIR}/app/Version.h.in ${CMAKE_BINARY_DIR}/generated/app/Version.h @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/vantrel-tool.desktop.in ${CMAKE_BINARY_DIR}/generated/vantrel-tool.desktop @ONLY)
target_include_directories(vantrel_gui PUBLIC ${CMAKE_BINARY_DIR}/generated)

add_executable(Vantrel_Tool app/main.cpp)
target_link_libraries(Vantrel_Tool PRIVATE vantrel_gui vantrel_libusb)

include(GNUInstallDirs)
install(TARGETS Vantrel_Tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/generated/vantrel-tool.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES res/icons/vantrel-tool-16.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/16x16/apps
        RENAME vantrel-tool.png)
install(FILES res/icons/vantrel-tool-32.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
        RENAME vantrel-tool.png)
# udev reads rules from /etc/udev/rules.d and /usr/lib/udev/rules.d only, so
# the rule goes there whatever the prefix; VANTREL_UDEV_RULES_DIR overrides.
set(VANTREL_UDEV_RULES_DIR "/etc/udev/rules.d" CACHE PATH "Where cmake --install puts the udev rule")
install(FILES packaging/70-vantrel-tool.rules DESTINATION ${VANTREL_UDEV_RULES_DIR})
