# Run by CPack once it has made the zip: parcelscope-VERSION-setup.exe, the NSIS installer of the
# same files, beside it. Without makensis (Debian: nsis) the zip stands alone and this says so.
find_program(makensis NAMES makensis)
if(NOT makensis)
  message(WARNING "No makensis (Debian: nsis): parcelscope-${CPACK_PACKAGE_VERSION}-setup.exe is not made")
  return()
endif()
set(setup "${CPACK_PACKAGE_DIRECTORY}/parcelscope-${CPACK_PACKAGE_VERSION}-setup.exe")
execute_process(
  COMMAND "${makensis}" -V2 -NOCD "-DVERSION=${CPACK_PACKAGE_VERSION}"
    "-DFILEVERSION=${CPACK_PARCELSCOPE_FILE_VERSION}" "-DFILES=${CPACK_TEMPORARY_DIRECTORY}"
    "-DOUTFILE=${setup}" "${CPACK_PARCELSCOPE_SOURCE_DIR}/packaging/windows/parcelscope.nsi"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "makensis could not make ${setup}")
endif()
message(STATUS "- package: ${setup} generated.")
