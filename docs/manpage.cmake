# manpage.cmake - writes the korvel(1) man page from the README, so the two cannot drift
# apart: the "Running" section's text and option table, its notes, and the exit status table.
#
#   cmake -DREADME=README.md -DOUT=korvel.1 -DVERSION="0.1 beta 14" -P docs/manpage.cmake

cmake_minimum_required(VERSION 3.20) # list() keeps empty table cells

if(NOT README OR NOT OUT)
  message(FATAL_ERROR "usage: cmake -DREADME=... -DOUT=... [-DVERSION=...] -P manpage.cmake")
endif()

file(STRINGS "${README}" lines ENCODING UTF-8)

# Markdown text of one line -> roff: `code` in bold with real minus signs, **bold**,
# [links](target) as their text; backslashes and a leading dot or quote made harmless, and
# the README's few non-ASCII signs written as roff's own glyphs.
function(to_roff text result)
  string(REPLACE "\\" "\\e" text "${text}")
  foreach(pair "≥;\\(>=" "≤;\\(<=" "—;\\(em" "–;\\(en" "×;\\(mu" "’;'")
    list(GET pair 0 sign)
    list(GET pair 1 glyph)
    string(REPLACE "${sign}" "${glyph}" text "${text}")
  endforeach()
  set(out "")
  while(text MATCHES "^([^`]*)`([^`]*)`(.*)$")
    set(before "${CMAKE_MATCH_1}")
    set(code "${CMAKE_MATCH_2}")
    set(text "${CMAKE_MATCH_3}")
    string(REPLACE "-" "\\-" code "${code}")
    string(APPEND out "${before}\\fB${code}\\fR")
  endwhile()
  string(APPEND out "${text}")
  string(REGEX REPLACE "\\*\\*([^*]+)\\*\\*" "\\\\fB\\1\\\\fR" out "${out}")
  string(REGEX REPLACE "\\[([^]]+)\\]\\([^)]*\\)" "\\1" out "${out}")
  if(out MATCHES "^[.']")
    set(out "\\&${out}")
  endif()
  set(${result} "${out}" PARENT_SCOPE)
endfunction()

# The cells of a table row "| a | b | c |".
function(row_cells row result)
  string(REGEX REPLACE "^\\| *" "" row "${row}")
  string(REGEX REPLACE " *\\|$" "" row "${row}")
  string(REPLACE ";" "\\;" row "${row}")
  string(REGEX REPLACE " *\\| *" ";" row "${row}")
  set(${result} "${row}" PARENT_SCOPE)
endfunction()

# Walk the README: the Running section gives the description (text before the table), the
# options (the table) and the notes (text after it); the exit status table follows there.
set(section "")
set(part "")
set(description "")
set(options "")
set(notes "")
set(statuses "")
set(in_code FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^```")
    if(in_code)
      set(in_code FALSE)
    else()
      set(in_code TRUE)
    endif()
    continue()
  endif()
  if(in_code)
    continue()
  endif()
  if(line MATCHES "^## (.*)$")
    set(section "${CMAKE_MATCH_1}")
    set(part "text")
    continue()
  endif()
  if(NOT section STREQUAL "Running")
    continue()
  endif()
  if(line MATCHES "^\\|")
    if(line MATCHES "^\\|[- |]+\\|$" OR line MATCHES "^\\| (option|status) \\|")
      continue()
    endif()
    row_cells("${line}" cells)
    if(part STREQUAL "status table")
      list(GET cells 0 status)
      list(GET cells 1 meaning)
      to_roff("${status}" status)
      to_roff("${meaning}" meaning)
      string(APPEND statuses ".TP\n${status}\n${meaning}\n")
    else()
      set(part "options")
      list(GET cells 0 names)
      list(GET cells 1 value)
      list(GET cells 2 effect)
      to_roff("${names}" names)
      to_roff("${value}" value)
      to_roff("${effect}" effect)
      if(value STREQUAL "")
        string(APPEND options ".TP\n${names}\n${effect}\n")
      else()
        string(APPEND options ".TP\n${names} \\fI${value}\\fR\n${effect}\n")
      endif()
    endif()
    continue()
  endif()
  if(line MATCHES "^\\*\\*Exit status\\*\\*")
    set(part "status table")
    continue()
  endif()
  if(line STREQUAL "")
    set(line ".PP")
  else()
    to_roff("${line}" line)
  endif()
  if(part STREQUAL "text")
    string(APPEND description "${line}\n")
  elseif(part STREQUAL "options")
    string(APPEND notes "${line}\n")
  endif()
endforeach()

if(options STREQUAL "" OR statuses STREQUAL "")
  message(FATAL_ERROR "${README}: no option table or exit status table in its Running section")
endif()
# Paragraph breaks only between paragraphs.
foreach(var description notes)
  string(REGEX REPLACE "(\\.PP\n)+" ".PP\n" ${var} "${${var}}")
  string(REGEX REPLACE "^\\.PP\n" "" ${var} "${${var}}")
  string(REGEX REPLACE "\\.PP\n$" "" ${var} "${${var}}")
endforeach()

file(WRITE "${OUT}" ".\\\" Written by docs/manpage.cmake from README.md: edit the README, not this file.
.TH KORVEL 1 \"\" \"korvel ${VERSION}\" \"User Commands\"
.SH NAME
korvel \\- a command\\-line ray tracer
.SH SYNOPSIS
.B korvel
[\\fIoptions\\fR] \\fIscenefile\\fR
.br
.B korvel
\\fB\\-i\\fR \\fIscenefile\\fR [\\fIoptions\\fR]
.SH DESCRIPTION
KORVEL reads a scene written in its own small language, traces it and writes the picture
as an uncompressed TGA, BMP or PPM file, or a PNG file on request.
.PP
${description}.SH OPTIONS
${options}.PP
${notes}.SH EXIT STATUS
${statuses}")
