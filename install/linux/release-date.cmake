# The release's date, from the changelog's last entry (its trailer line
# " -- NAME  Sun, 20 Dec 2026 18:00:00 +0000"), so that the same source gives
# the same files: ORU_RELEASE_DATE (2026-12-20) for the AppStream release,
# and ORU_MAN_DATE for the man pages, which is SOURCE_DATE_EPOCH's day
# instead when that is set (as Debian's builds set it).
file(STRINGS ${PROJECT_SOURCE_DIR}/install/debian/changelog.in trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT trailer MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "install/debian/changelog.in: no date in its trailer line: ${trailer}")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
if(month LESS 0)
  message(FATAL_ERROR "install/debian/changelog.in: no month ${CMAKE_MATCH_2}")
endif()
math(EXPR month "${month} + 1")
foreach(part month day)
  string(LENGTH "${${part}}" length)
  if(length EQUAL 1)
    set(${part} "0${${part}}")
  endif()
endforeach()
set(ORU_RELEASE_DATE "${year}-${month}-${day}")
set(ORU_MAN_DATE "${ORU_RELEASE_DATE}")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  # string(TIMESTAMP) gives SOURCE_DATE_EPOCH's time when it is set.
  string(TIMESTAMP ORU_MAN_DATE "%Y-%m-%d" UTC)
endif()
