# manpage.cmake - writes the korvel(1) man page from the README, so the two cannot drift
# apart: the "Running" section's text and option table, its notes, and the exit status table,
# then the "Threads" section its text points to; or, with -DPAGE=korvel-mpi, the korvel-mpi(1)
# page from the "Rendering on a cluster" section (its measurements left out).
#
#   cmake -DREADME=README.md -DOUT=korvel.1 -DVERSION="0.1 beta 14" -P docs/manpage.cmake
#   cmake -DREADME=README.md -DOUT=korvel-mpi.1 -DVERSION=... -DPAGE=korvel-mpi -P docs/manpage.cmake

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
# options (the table) and the notes (text after it); the exit status table follows there. The
# Threads section is taken whole; of the cluster section, the text up to its measurements.
set(section "")
set(part "")
set(description "")
set(options "")
set(notes "")
set(statuses "")
set(threads "")
set(cluster "")
set(cluster_done FALSE)
set(in_code FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^```")
    if(in_code)
      set(in_code FALSE)
      set(mark ".fi\n.PP\n")
    else()
      set(in_code TRUE)
      set(mark ".PP\n.nf\n")
    endif()
    # The cluster section's examples are kept, as they are written.
    if(section STREQUAL "Rendering on a cluster" AND NOT cluster_done)
      string(APPEND cluster "${mark}")
    endif()
    continue()
  endif()
  if(in_code)
    if(section STREQUAL "Rendering on a cluster" AND NOT cluster_done)
      string(REPLACE "\\" "\\e" line "${line}")
      string(REPLACE "-" "\\-" line "${line}")
      if(line MATCHES "^[.']")
        set(line "\\&${line}")
      endif()
      string(APPEND cluster "${line}\n")
    endif()
    continue()
  endif()
  if(line MATCHES "^## (.*)$")
    set(section "${CMAKE_MATCH_1}")
    set(part "text")
    continue()
  endif()
  if(section STREQUAL "Threads" OR section STREQUAL "Rendering on a cluster")
    if(line MATCHES "^\\*\\*Measured\\*\\*")
      set(cluster_done TRUE)
    endif()
    if(line MATCHES "^\\|" OR (section STREQUAL "Rendering on a cluster" AND cluster_done))
      continue()
    endif()
    if(line STREQUAL "")
      set(line ".PP")
    else()
      to_roff("${line}" line)
    endif()
    if(section STREQUAL "Threads")
      string(APPEND threads "${line}\n")
    else()
      string(APPEND cluster "${line}\n")
    endif()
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
if(threads STREQUAL "" OR cluster STREQUAL "")
  message(FATAL_ERROR "${README}: no Threads or Rendering on a cluster section")
endif()
# Paragraph breaks only between paragraphs.
foreach(var description notes threads cluster)
  string(REGEX REPLACE "(\\.PP\n)+" ".PP\n" ${var} "${${var}}")
  string(REGEX REPLACE "^\\.PP\n" "" ${var} "${${var}}")
  string(REGEX REPLACE "\\.PP\n$" "" ${var} "${${var}}")
endforeach()

if(PAGE STREQUAL "korvel-mpi")
  file(WRITE "${OUT}" ".\\\" Written by docs/manpage.cmake from README.md: edit the README, not this file.
.TH KORVEL-MPI 1 \"\" \"korvel ${VERSION}\" \"User Commands\"
.SH NAME
korvel-mpi \\- render one KORVEL picture with every process of an MPI job
.SH SYNOPSIS
.B mpirun
[\\fImpirun options\\fR]
.B korvel\\-mpi
[\\fIoptions\\fR] \\fIscenefile\\fR
.br
.B srun
[\\fIsrun options\\fR]
.B korvel\\-mpi
[\\fIoptions\\fR] \\fIscenefile\\fR
.SH DESCRIPTION
${cluster}.SH OPTIONS
Every option of
.BR korvel (1),
with the same meaning; see there for the options, the output files, the interrupts and the
exit status.
.SH ENVIRONMENT
.TP
.B KORVEL_CLUSTER_TIMES
set to 1: process 0 prints what each process did on standard error after the run.
.TP
.BR KORVEL_MODEL_SECONDS ,\\ KORVEL_MODEL_MEMORY
the limits of time and memory for reading a model file, as in
.BR korvel (1).
.SH SEE ALSO
.BR korvel (1),
.BR mpirun (1),
.BR srun (1)
")
  return()
endif()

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
${statuses}.SH THREADS
${threads}.SH ENVIRONMENT
.TP
.B KORVEL_MODEL_SECONDS
the time, in seconds, the reading of one model file may take, in processor time and in elapsed
time alike (default 60; \\fBunlimited\\fR for none).
.TP
.B KORVEL_MODEL_MEMORY
the memory the reading of one model file may take: MiB, or a number with \\fBK\\fR, \\fBM\\fR,
\\fBG\\fR or \\fBT\\fR (default the smaller of 4 GiB and half the machine's memory;
\\fBunlimited\\fR for none).
.SH SEE ALSO
.BR korvel\\-mpi (1),
.BR mpirun (1)
")
