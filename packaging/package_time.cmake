# Run by CPack before it makes each package: SOURCE_DATE_EPOCH, unless the caller set one, is the
# time of the last commit of the source tree, the time every file of the package then carries.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_PARCELSCOPE_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0 AND epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  else()
    message(STATUS "Not a git checkout: the package's files carry the time of this build")
  endif()
endif()
