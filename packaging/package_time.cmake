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

# The source package (`--target package_source`, whose configuration names the folders it packs):
# the files git tracks at HEAD, as `git archive` writes them, under parcelscope-VERSION/. It is
# none of the Debian package's business, so the scripts that make that one do not run for it.
if(CPACK_INSTALLED_DIRECTORIES)
  set(CPACK_PRE_BUILD_SCRIPTS "")
  set(CPACK_POST_BUILD_SCRIPTS "")
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
  set(CPACK_SET_DESTDIR OFF)
  set(tree "${CPACK_PARCELSCOPE_BINARY_DIR}/source-package")
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${tree}")
  execute_process(COMMAND sh -c "git -C \"$1\" archive --format=tar HEAD | tar -x -C \"$2\""
    sh "${CPACK_PARCELSCOPE_SOURCE_DIR}" "${tree}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "git archive of ${CPACK_PARCELSCOPE_SOURCE_DIR} failed: a source package needs a git checkout")
  endif()
  # The builder's umask and the time of the build stay out of it, as out of the Debian packages.
  execute_process(COMMAND chmod -R go-w,a+rX "${tree}")
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND find "${tree}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +)
  endif()
endif()
