# Run by cpack between the install into its staging tree and the packing:
# udev rules that a package ships belong in /lib/udev/rules.d (/etc/udev is
# the administrator's), wherever `cmake --install` puts the rule.
file(GLOB_RECURSE rules "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/70-vantrel-tool.rules"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/70-vantrel-tool.rules")
foreach(rule ${rules})
  get_filename_component(folder "${rule}" DIRECTORY)
  string(REGEX REPLACE "/etc/udev/rules\\.d$" "" root "${folder}")
  if(NOT root STREQUAL folder)
    file(MAKE_DIRECTORY "${root}/lib/udev/rules.d")
    file(RENAME "${rule}" "${root}/lib/udev/rules.d/70-vantrel-tool.rules")
    file(REMOVE_RECURSE "${root}/etc")
  endif()
endforeach()
