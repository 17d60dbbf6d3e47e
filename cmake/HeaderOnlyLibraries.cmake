# CLI11, nlohmann/json and fccp, all header-only, for every folder that parses a
# command line or writes JSON (cli, the emulator's programs). Included from
# the top so their targets are seen everywhere below it.
if(CMAKE_CROSSCOMPILING)
  # The host's headers serve any target, but their packages name all of
  # /usr/include, which must not reach a cross compiler.
  set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${host_headers})
  file(CREATE_LINK /usr/include/CLI ${host_headers}/CLI SYMBOLIC)
  file(CREATE_LINK /usr/include/nlohmann ${host_headers}/nlohmann SYMBOLIC)
  file(CREATE_LINK /usr/include/libfccp ${host_headers}/libfccp SYMBOLIC)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 nlohmann_json::nlohmann_json PROPERTIES
                        INTERFACE_INCLUDE_DIRECTORIES ${host_headers})
  set(fccp_include ${host_headers})
else()
  find_package(CLI11 REQUIRED)
  find_package(nlohmann_json REQUIRED)
  find_path(fccp_include libfccp/csv.h REQUIRED)
endif()
# fast-cpp-csv-parser (libfccp-dev), which reads the plans of vantrel
# provision: its reader works on the calling thread, without one of its own.
add_library(fccp::fccp INTERFACE IMPORTED)
set_target_properties(fccp::fccp PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${fccp_include}
                      INTERFACE_COMPILE_DEFINITIONS CSV_IO_NO_THREAD)
