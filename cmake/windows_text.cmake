# A text of the Windows package, with CR LF line ends: a manual page rendered as
# plain text by groff, its paths in the package's own Windows form, or a plain text.
#   cmake -DGROFF=groff -DINPUT=man/quendril.1 -DOUTPUT=manual/quendril.txt -P cmake/windows_text.cmake
#   cmake -DINPUT=README.txt -DOUTPUT=package/README.txt -P cmake/windows_text.cmake
file(READ "${INPUT}" text)
if(DEFINED GROFF)
  # The docs lie in docs\ beside the programs; no source tree, no /dev.
  string(REGEX REPLACE
    "\n\\.I /usr/local/share/doc/quendril\n\\([^)]*\\),? (and|or) in\n\\.I docs/\nin the source tree"
    "\n.I docs\\\\e\nbeside the programs" text "${text}")
  string(REPLACE ">/dev/null" ">NUL" text "${text}")
  string(REPLACE "pics/a.svg" "pics\\ea.svg" text "${text}")
  string(REPLACE "a pipe or\n.B /dev/stdin\nis refused" "a pipe is refused" text "${text}")
  if(text MATCHES "/usr/|/dev/")
    message(FATAL_ERROR "${INPUT}: a POSIX path left for the Windows manual")
  endif()
  get_filename_component(name "${INPUT}" NAME)
  set(windows_page "${OUTPUT}.1")
  file(WRITE "${windows_page}" "${text}")
  execute_process(COMMAND "${GROFF}" -man -Tutf8 -P-cbou "${windows_page}"
                  OUTPUT_VARIABLE text RESULT_VARIABLE status)
  file(REMOVE "${windows_page}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "groff failed on ${INPUT}")
  endif()
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
