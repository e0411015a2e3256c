# Run by CPack on the files it has installed for the Debian packages, before it packs them: what
# debhelper would do, in the folder of each package. The licence becomes the copyright file, NEWS
# the changelog, the man pages and the changelog are compressed, and every file gets plain
# permissions and the package's time, so that neither the builder's umask nor the time of the
# build shows in a package.
include(${CPACK_PARCELSCOPE_SOURCE_DIR}/packaging/news_releases.cmake)

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER "${component}" upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}")
  set(usr "${root}${CPACK_PACKAGING_INSTALL_PREFIX}")
  set(doc "${usr}/share/doc/${package}")
  if(NOT EXISTS "${doc}/LICENSE")
    message(FATAL_ERROR "${package} has no ${doc}/LICENSE")
  endif()

  file(RENAME "${doc}/LICENSE" "${doc}/copyright")
  parcelscope_news_debian_changelog(${CPACK_PARCELSCOPE_SOURCE_DIR}/NEWS ${package}
    ${CPACK_PACKAGE_VERSION} "${CPACK_PARCELSCOPE_MAINTAINER}" "${doc}/changelog")

  # gzip -n keeps the file's name and time out of the compressed bytes.
  file(GLOB pages "${usr}/share/man/man*/*.[0-9]")
  foreach(file IN LISTS pages ITEMS "${doc}/changelog")
    execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot compress ${file}")
    endif()
  endforeach()

  # CPack has stripped the programs; the compiler's name and version in .comment go too, as
  # debhelper takes them out.
  file(GLOB programs "${usr}/bin/*")
  foreach(program IN LISTS programs)
    execute_process(COMMAND "${CPACK_PARCELSCOPE_OBJCOPY}" --remove-section=.comment "${program}"
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot remove the .comment section of ${program}")
    endif()
  endforeach()

  file(GLOB_RECURSE files LIST_DIRECTORIES true "${root}/*")
  foreach(path IN LISTS files)
    if(IS_DIRECTORY "${path}" OR path MATCHES "/bin/[^/]+$")
      file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
    else()
      file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
endforeach()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND find "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" -exec
    touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +)
endif()
