# The releases as NEWS tells them, for the AppStream metainfo and the Debian changelog.
#
# NEWS keeps the changes a user would notice, newest first, in sections: a heading underlined with
# dashes, then items that start with "* ", each further line of an item indented by two blanks. A
# heading "VERSION (YYYY-MM-DD)" is a release; "Since VERSION" holds what has changed since that
# release and is not released yet, so it is no release of its own.
#
# Run as a script, it writes the metainfo's <release> elements of NEWS to OUT:
#   cmake -DNEWS=NEWS -DOUT=releases.xml -P packaging/news_releases.cmake

cmake_policy(VERSION 3.22)

# 1.0.0.1 came out before NEWS was kept: it has no section there, and its date is the one the About
# box gives.
set(PARCELSCOPE_FIRST_RELEASE 1.0.0.1)
set(PARCELSCOPE_FIRST_RELEASE_DATE 2026-12-21)
set(PARCELSCOPE_FIRST_RELEASE_NOTE "The first release.")

# Reads NEWS into NEWS_SECTIONS (the number of sections), NEWS_HEADING_<i> and NEWS_ITEMS_<i>, a
# list of the items of section i, each on one line. A semicolon inside an item is held as the byte
# 0x01, so that the lists stay whole; _parcelscope_news_text gives it back.
macro(_parcelscope_read_news news)
  file(READ "${news}" _news_text)
  string(ASCII 1 _news_semicolon)
  string(REPLACE ";" "${_news_semicolon}" _news_text "${_news_text}")
  string(REPLACE "\r" "" _news_text "${_news_text}")
  string(REPLACE "\n" ";" _news_lines "${_news_text}")
  list(LENGTH _news_lines _news_count)
  set(NEWS_SECTIONS 0)
  set(_news_item "")
  set(_news_i 0)
  while(_news_i LESS _news_count)
    list(GET _news_lines ${_news_i} _news_line)
    math(EXPR _news_next "${_news_i} + 1")
    set(_news_under "")
    if(_news_next LESS _news_count)
      list(GET _news_lines ${_news_next} _news_under)
    endif()
    if(NOT _news_line STREQUAL "" AND _news_under MATCHES "^---+$")
      _parcelscope_news_end_item()
      math(EXPR NEWS_SECTIONS "${NEWS_SECTIONS} + 1")
      string(STRIP "${_news_line}" NEWS_HEADING_${NEWS_SECTIONS})
      set(NEWS_ITEMS_${NEWS_SECTIONS} "")
      math(EXPR _news_i "${_news_i} + 2")
      continue()
    endif()
    if(NEWS_SECTIONS GREATER 0)
      if(_news_line MATCHES "^\\* +(.*)$")
        _parcelscope_news_end_item()
        set(_news_item "${CMAKE_MATCH_1}")
      elseif(_news_line MATCHES "^  +(.*)$" AND NOT _news_item STREQUAL "")
        string(APPEND _news_item " ${CMAKE_MATCH_1}")
      else()
        _parcelscope_news_end_item()
      endif()
    endif()
    math(EXPR _news_i "${_news_i} + 1")
  endwhile()
  _parcelscope_news_end_item()
endmacro()

macro(_parcelscope_news_end_item)
  if(NOT _news_item STREQUAL "")
    list(APPEND NEWS_ITEMS_${NEWS_SECTIONS} "${_news_item}")
    set(_news_item "")
  endif()
endmacro()

# The text of an item as it is to be read: its semicolons back, without the backquotes of names.
function(_parcelscope_news_text item out)
  string(ASCII 1 semicolon)
  string(REPLACE "${semicolon}" ";" item "${item}")
  string(REPLACE "`" "" item "${item}")
  set(${out} "${item}" PARENT_SCOPE)
endfunction()

function(_parcelscope_xml_escape text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# OUT: the <release> elements of every release in NEWS, newest first, each with its items as a
# list, and the first release last.
function(parcelscope_news_releases news out)
  _parcelscope_read_news("${news}")
  set(xml "")
  foreach(i RANGE 1 ${NEWS_SECTIONS})
    if(NEWS_SECTIONS EQUAL 0)
      break()
    endif()
    if(NOT NEWS_HEADING_${i} MATCHES "^([0-9][0-9.]*) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
      continue()
    endif()
    string(APPEND xml "    <release version=\"${CMAKE_MATCH_1}\" date=\"${CMAKE_MATCH_2}\">\n"
      "      <description>\n        <ul>\n")
    foreach(item IN LISTS NEWS_ITEMS_${i})
      _parcelscope_news_text("${item}" item)
      _parcelscope_xml_escape("${item}" item)
      string(APPEND xml "          <li>${item}</li>\n")
    endforeach()
    string(APPEND xml "        </ul>\n      </description>\n    </release>\n")
  endforeach()
  string(APPEND xml "    <release version=\"${PARCELSCOPE_FIRST_RELEASE}\" date=\"${PARCELSCOPE_FIRST_RELEASE_DATE}\">\n"
    "      <description>\n        <p>${PARCELSCOPE_FIRST_RELEASE_NOTE}</p>\n      </description>\n"
    "    </release>")
  set(${out} "${xml}" PARENT_SCOPE)
endfunction()

# "YYYY-MM-DD" as a Debian changelog's date (RFC 5322), at midnight UTC.
function(_parcelscope_changelog_date day out)
  string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ "${day}")
  set(y ${CMAKE_MATCH_1})
  math(EXPR m "${CMAKE_MATCH_2}")
  math(EXPR d "${CMAKE_MATCH_3}")
  # The day of the week by Sakamoto's method; 0 is Sunday.
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${m} - 1")
  list(GET offsets ${index} offset)
  if(m LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${d}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${weekday} weekday)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET months ${index} month)
  if(d LESS 10)
    set(d "0${d}")
  endif()
  set(${out} "${weekday}, ${d} ${month} ${CMAKE_MATCH_1} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# Appends "  * ITEM" to VAR, wrapped at 78 columns with its further lines indented by four blanks,
# as a Debian changelog has it.
function(_parcelscope_changelog_item var item)
  string(REGEX REPLACE " +" ";" words "${item}")
  set(text "${${var}}")
  set(line "  *")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(length GREATER 78 AND NOT line STREQUAL "  *" AND NOT line STREQUAL "   ")
      string(APPEND text "${line}\n")
      set(line "   ")
    endif()
    string(APPEND line " ${word}")
  endforeach()
  string(APPEND text "${line}\n")
  string(ASCII 1 semicolon)
  string(REPLACE "${semicolon}" ";" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# Writes OUT, the Debian changelog of a package of VERSION: an entry for VERSION with the newest
# section of NEWS, dated now (SOURCE_DATE_EPOCH when it is set), then one for each earlier release.
function(parcelscope_news_debian_changelog news package version maintainer out)
  _parcelscope_read_news("${news}")
  string(TIMESTAMP now "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(text "")
  set(entries "")
  foreach(i RANGE 1 ${NEWS_SECTIONS})
    if(NEWS_SECTIONS EQUAL 0)
      break()
    endif()
    set(release "")
    if(NEWS_HEADING_${i} MATCHES "^([0-9][0-9.]*) \\(([0-9-]+)\\)$")
      set(release ${CMAKE_MATCH_1})
      set(day ${CMAKE_MATCH_2})
    endif()
    if(i EQUAL 1)
      set(entry_version ${version})
      set(entry_date "${now}")
    elseif(release AND release VERSION_LESS version)
      set(entry_version ${release})
      _parcelscope_changelog_date(${day} entry_date)
    else()
      continue()
    endif()
    set(entry "")
    foreach(item IN LISTS NEWS_ITEMS_${i})
      # The semicolons stay held until the item is wrapped, which splits it into words.
      string(REPLACE "`" "" item "${item}")
      _parcelscope_changelog_item(entry "${item}")
    endforeach()
    if(entry STREQUAL "")
      set(entry "  * No change a user would notice.\n")
    endif()
    string(APPEND text "${package} (${entry_version}) unstable; urgency=medium\n\n${entry}\n"
      " -- ${maintainer}  ${entry_date}\n\n")
  endforeach()
  if(text STREQUAL "")
    string(APPEND text "${package} (${version}) unstable; urgency=medium\n\n"
      "  * No change a user would notice.\n\n -- ${maintainer}  ${now}\n\n")
  endif()
  if(PARCELSCOPE_FIRST_RELEASE VERSION_LESS version)
    _parcelscope_changelog_date(${PARCELSCOPE_FIRST_RELEASE_DATE} first_date)
    string(APPEND text "${package} (${PARCELSCOPE_FIRST_RELEASE}) unstable; urgency=medium\n\n"
      "  * ${PARCELSCOPE_FIRST_RELEASE_NOTE}\n\n -- ${maintainer}  ${first_date}\n\n")
  endif()
  string(REGEX REPLACE "\n\n$" "\n" text "${text}")
  file(WRITE "${out}" "${text}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED NEWS AND DEFINED OUT)
  parcelscope_news_releases("${NEWS}" releases)
  file(WRITE "${OUT}" "${releases}\n")
endif()
