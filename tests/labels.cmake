# The labels of every test, so that a part of the suite can be run alone. Each test is fast or slow,
# and besides wine when it runs under Wine, package when it tries the program as users get it:
#   ctest --test-dir build -L fast       the quick ones, while working
#   ctest --test-dir build -L slow       the loops that kill or cut the program, Wine, the packages
#   ctest --test-dir build -L fresh_root the build in a fresh Debian root, which ./test leaves out
# They go by the test's name, so that a new test needs no word about labels and is fast until its
# name is listed here. CMake labels the tests of add_test; CTest labels those that
# gtest_discover_tests finds in a test program once it is built, with this same file.

# The labels of the test called name, in out.
function(parcelscope_test_labels name out)
  # Tests that take more than a few seconds, by name: the loops that kill a program, cut its power or
  # read while it writes, a test that waits out the writers' lock again and again, the Windows build
  # and what runs it, and the packages built and installed.
  set(slow
    "^KillLoopTest\\."
    "^ReaderLoopTest\\."
    "^(Rewrites/)?PowerCut"
    "^CliLock\\.AHeldLockMakesWritersSayTheArchiveIsInUse$"
    "^windows\\."
    "^package\\.(deb|readme|source|fresh_root)$")
  set(wine "^windows\\.")
  set(package "^package\\." "^windows\\.installer$" "^desktop_install_check$")
  # Left out of ./test unless asked for: minutes of apt in a fresh Debian root.
  set(fresh_root "^package\\.fresh_root$")
  set(labels fast)
  foreach(pattern ${slow})
    if(name MATCHES "${pattern}")
      set(labels slow)
    endif()
  endforeach()
  foreach(kind wine package fresh_root)
    foreach(pattern ${${kind}})
      if(name MATCHES "${pattern}")
        list(APPEND labels ${kind})
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} "${labels}" PARENT_SCOPE)
endfunction()

# Under CTest, read by a folder's own hook once gtest_discover_tests has listed the tests it found in
# each program named in PARCELSCOPE_FOUND_IN, in PROGRAM_TESTS.
if(DEFINED PARCELSCOPE_FOUND_IN)
  foreach(program ${PARCELSCOPE_FOUND_IN})
    foreach(name IN LISTS ${program}_TESTS)
      parcelscope_test_labels("${name}" labels)
      set_tests_properties("${name}" PROPERTIES LABELS "${labels}")
    endforeach()
  endforeach()
  return()
endif()

# Labels the tests that add_test declared in the current folder; a folder that declares any calls
# it at its end: cmake_language(DEFER CALL parcelscope_label_tests).
function(parcelscope_label_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(name ${tests})
    parcelscope_test_labels("${name}" labels)
    set_tests_properties("${name}" PROPERTIES LABELS "${labels}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY PARCELSCOPE_LABELLED_FOLDERS ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# Once every folder has declared its tests: the top folder's tests labelled, each folder whose tests
# gtest_discover_tests finds given a hook that labels them once they are found, and a folder whose
# tests of add_test have no labels named.
function(parcelscope_label_every_folder)
  parcelscope_label_tests()
  get_property(labelled GLOBAL PROPERTY PARCELSCOPE_LABELLED_FOLDERS)
  set(folders ${CMAKE_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(tests DIRECTORY ${folder} PROPERTY TESTS)
    if(tests AND NOT folder IN_LIST labelled)
      message(WARNING "The tests of ${folder} have no labels: its CMakeLists.txt wants "
        "cmake_language(DEFER CALL parcelscope_label_tests) (tests/labels.cmake).")
    endif()
    get_property(found DIRECTORY ${folder} PROPERTY TEST_INCLUDE_FILES)
    if(found)
      get_property(binary_dir DIRECTORY ${folder} PROPERTY BINARY_DIR)
      get_property(programs DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
      set(hook ${binary_dir}/parcelscope_labels.cmake)
      file(WRITE ${hook} "set(PARCELSCOPE_FOUND_IN \"${programs}\")\ninclude(\"${CMAKE_CURRENT_FUNCTION_LIST_FILE}\")\n")
      set_property(DIRECTORY ${folder} APPEND PROPERTY TEST_INCLUDE_FILES ${hook})
    endif()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
  endwhile()
endfunction()
