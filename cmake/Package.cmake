# What `cmake --build BUILD --target package` makes. On Linux: two Debian packages of what
# `cmake --install` puts on a system, parcelscope-cli_VERSION_ARCH.deb (the command-line tool, which
# needs no Qt) and parcelscope_VERSION_ARCH.deb (the window, the script front end, the desktop's
# files and the demo). `--target package_source` makes parcelscope-VERSION.tar.gz of the files git
# tracks at HEAD (packaging/package_time.cmake). From the Windows tree
# (cmake/mingw-i686.cmake): parcelscope-VERSION-win32.zip and parcelscope-VERSION-setup.exe, the
# NSIS installer, both holding the two programs, the licence, the demo archive and README.txt.
set(CPACK_PACKAGE_NAME parcelscope)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Parcelscope authors")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
# The source package holds the files git tracks, as `git archive` gives them: no build tree, nothing
# untracked. packaging/package_time.cmake fills the folder when CPack makes it.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME parcelscope-${PROJECT_VERSION})
set(CPACK_SOURCE_INSTALLED_DIRECTORIES "${CMAKE_BINARY_DIR}/source-package;/")
set(CPACK_SOURCE_IGNORE_FILES "")
# Read by the scripts that CPack runs, which see only CPACK_ variables.
set(CPACK_PARCELSCOPE_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_PARCELSCOPE_BINARY_DIR ${CMAKE_BINARY_DIR})
set(CPACK_PARCELSCOPE_FILE_VERSION ${PARCELSCOPE_FILE_VERSION})
# A package's files carry the time of the commit they were built from rather than the time of the
# build, so that two builds of one commit give the same bytes; it is taken when the package is
# made, as commits come after the configure.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/packaging/package_time.cmake)
# The programs as users get them: without their debugging information.
set(CPACK_STRIP_FILES ON)

if(NOT WIN32)
  set(PARCELSCOPE_PACKAGE_MAINTAINER "The Parcelscope authors <authors@parcelscope.org>" CACHE STRING
    "The Maintainer of the Debian package, NAME <ADDRESS>")
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL cli window)
  set(CPACK_DEBIAN_CLI_PACKAGE_NAME parcelscope-cli)
  set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME parcelscope)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PARCELSCOPE_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # lintian finds no error and no warning, and hardening-check passes for every program (the
  # package.deb test holds both). Depends comes from the libraries each package's programs link
  # against, as dpkg-shlibdeps finds them: the CLI's are zlib and the C and C++ runtimes alone.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The first line is the synopsis; CPack indents the others.
  set(CPACK_DEBIAN_CLI_DESCRIPTION "look inside GOB archives and edit them, on the command line
parcelscope-cli creates GOB archives, which pack many files behind one index,
and lists, extracts, adds, deletes and renames their entries without a window,
for scripts and batch jobs. Everything it writes is exact to the byte, and a
write cut off by a crash is undone the next time the archive is opened.
Completion for bash, zsh and fish comes with it.")
  set(CPACK_DEBIAN_WINDOW_DESCRIPTION "look inside GOB archives and edit them
Parcelscope opens GOB archive files, which pack many files behind one index,
and shows their directories and files in two lists. It exports files to a
folder, imports files into any directory of the archive, deletes files or a
whole directory, and renames or moves a file. Everything it writes is exact
to the byte.
.
parcelscope-script runs the program on a script of user actions and prints
what a person would see. The command-line tool is in parcelscope-cli.")
  set(CPACK_DEBIAN_CLI_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION utils)
  # Completion in bash needs bash-completion, which loads the tool's file on first use.
  set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS bash-completion)
  set(CPACK_DEBIAN_WINDOW_PACKAGE_SUGGESTS "parcelscope-cli (= ${PROJECT_VERSION})")
  # What debhelper would do before the package is built: compressed man pages and changelog, the
  # licence as the copyright file, the permissions and times of every file made plain.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/debian/staging.cmake)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/debian/archive_modes.cmake)
  set(CPACK_PARCELSCOPE_MAINTAINER "${PARCELSCOPE_PACKAGE_MAINTAINER}")
  set(CPACK_PARCELSCOPE_OBJCOPY "${CMAKE_OBJCOPY}")
endif()

if(WIN32)
  # The zip unpacks into a folder of its name, with the programs and what a user reads beside them.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME parcelscope-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  # Only what the user gets, in one folder: not the man page and the layout of a Unix install that
  # cli/ also declares.
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Parcelscope;windows;/")
  set(windows_files ${CMAKE_BINARY_DIR}/package)
  # Text files with Windows line ends, for Notepad.
  configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${windows_files}/LICENSE.txt NEWLINE_STYLE WIN32)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/README.txt.in ${windows_files}/README.txt @ONLY
    NEWLINE_STYLE WIN32)
  # The demo archive (resources/demo) is written into the same folder.
  install(TARGETS parcelscope parcelscope-cli RUNTIME DESTINATION . COMPONENT windows)
  install(FILES ${windows_files}/LICENSE.txt ${windows_files}/README.txt ${PARCELSCOPE_DEMO_ARCHIVE}
    DESTINATION . COMPONENT windows)
  # The installer, made from the very files of the zip once CPack has gathered them.
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/windows/installer.cmake)
endif()

include(CPack)
