# Run by CPack on the .deb it has made, before it copies it out: the members of the outer ar
# archive carry the permissions that CPack's temporary files got from the builder's umask, so each
# member's mode becomes 100644, the mode dpkg-deb writes. The rest of each 60-byte member header,
# and the members themselves, are already the same from build to build.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${deb}" size)
  set(header 8)  # after "!<arch>\n"
  while(header LESS size)
    # name[16] mtime[12] uid[6] gid[6] mode[8] size[10] "`\n"
    file(READ "${deb}" fields OFFSET ${header} LIMIT 60)
    string(SUBSTRING "${fields}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no ar member header at byte ${header}")
    endif()
    math(EXPR mode_at "${header} + 40")
    execute_process(COMMAND sh -c "printf '100644  ' | dd of=\"$1\" bs=1 seek=$2 conv=notrunc status=none"
      sh "${deb}" ${mode_at} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot set the mode of a member of ${deb}")
    endif()
    # Members start on even offsets.
    math(EXPR header "${header} + 60 + ${member_size} + (${member_size} % 2)")
  endwhile()
endforeach()
