# Checks that the README's list of sources for the console's own build names
# exactly the sources the console's module is built from, so that the list
# cannot fall behind the code.
#
# Run with cmake -P and -DREADME=<README.md>, -DSOURCE_LIST=<a file that names
# the console libraries' sources relative to the source root, one a line>. The
# README's list is the bullet that starts with "- Sources:" in the section
# "## On the console"; every `folder/file.cpp` in it counts.
# A difference fails the check, naming each file on the side that lacks it.

cmake_minimum_required(VERSION 3.25)

file(READ "${README}" text)
string(FIND "${text}" "\n## On the console\n" section_at)
if(section_at EQUAL -1)
  message(FATAL_ERROR "${README} has no section \"## On the console\"")
endif()
string(SUBSTRING "${text}" ${section_at} -1 section)
# The section ends at the next heading of its level.
string(SUBSTRING "${section}" 1 -1 rest)
string(FIND "${rest}" "\n## " next_heading)
if(NOT next_heading EQUAL -1)
  string(SUBSTRING "${rest}" 0 ${next_heading} section)
endif()

# The bullet runs to the next bullet or the next blank line.
string(FIND "${section}" "\n- Sources:" bullet_at)
if(bullet_at EQUAL -1)
  message(FATAL_ERROR "${README}: the console build's section has no \"- Sources:\" bullet")
endif()
string(SUBSTRING "${section}" ${bullet_at} -1 bullet)
string(SUBSTRING "${bullet}" 1 -1 bullet)
string(REGEX MATCH "^[^\n]*(\n[ \t]+[^\n]*)*" bullet "${bullet}")

string(REGEX MATCHALL "`[A-Za-z0-9_/]+\\.cpp`" quoted "${bullet}")
set(listed "")
foreach(name IN LISTS quoted)
  string(REPLACE "`" "" name "${name}")
  list(APPEND listed "${name}")
endforeach()
if(NOT listed)
  message(FATAL_ERROR "${README}: the \"- Sources:\" bullet names no .cpp file")
endif()

file(STRINGS "${SOURCE_LIST}" built)

set(differences "")
foreach(name IN LISTS built)
  if(NOT name IN_LIST listed)
    string(APPEND differences "  ${name}: built into the console libraries, missing from the README\n")
  endif()
endforeach()
foreach(name IN LISTS listed)
  if(NOT name IN_LIST built)
    string(APPEND differences "  ${name}: listed in the README, not a source of the console libraries\n")
  endif()
endforeach()
if(differences)
  message(FATAL_ERROR "the README's console sources differ from the console libraries':\n${differences}")
endif()
list(LENGTH built source_count)
message(STATUS "the README lists the ${source_count} sources of the console libraries")
