# The SVG helper shipped beside a deliverable's binary starts there and draws a small drawing:
# exit code 0 and exactly its header, pixels and trailer. HELPER: the helper's path; EMULATOR (may be
# empty): what runs it (Wine, for the Windows build), its parts joined by '|'; WORK_DIR: a folder
# for the files.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(svg "${WORK_DIR}/square.svg")
file(WRITE "${svg}" "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"3\" height=\"2\" fill=\"red\"/></svg>")
if(NOT EXISTS "${HELPER}")
  message(FATAL_ERROR "no helper at ${HELPER}")
endif()
execute_process(COMMAND ${EMULATOR} "${HELPER}" -
  INPUT_FILE "${svg}" OUTPUT_FILE "${WORK_DIR}/square.pixels" RESULT_VARIABLE result)
file(SIZE "${WORK_DIR}/square.pixels" size)
# 16 bytes of header, then 3 x 2 pixels of 4 bytes, then 8 bytes of trailer.
if(NOT result EQUAL 0 OR NOT size EQUAL 48)
  message(FATAL_ERROR "${HELPER}: exit ${result}, ${size} bytes (expected 0 and 48)")
endif()
