# cmake -DRENDER=<orvel-render> -DWORK_DIR=<folder> -P BoundedMessagesCheck.cmake
#
# orvel-render given a model file whose text the json library would quote whole (a string of
# 8 MiB ended by a control character, a number of 8 MiB) or a model path of 70 KB: it must refuse
# each with a message on stderr that quotes bounded prefixes, a few hundred bytes long.
file(MAKE_DIRECTORY "${WORK_DIR}")
string(ASCII 1 control)
string(REPEAT "a" 8388608 longString)
string(REPEAT "1" 8388608 longNumber)
string(REPEAT "n" 70000 longName)
set(head "{\"version\":\"0.5.0\",\"architecture\":\"Linear\",\"weights\":[1],\"note\":")
file(WRITE "${WORK_DIR}/long-string.nam" "${head}\"${longString}${control}\"}")
file(WRITE "${WORK_DIR}/long-number.nam" "${head}${longNumber}}")

foreach(model "${WORK_DIR}/long-string.nam" "${WORK_DIR}/long-number.nam" "${WORK_DIR}/missing/${longName}.nam")
  execute_process(COMMAND "${RENDER}" --synth 0.1 --model "${model}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
  string(LENGTH "${error}" errorBytes)
  string(LENGTH "${output}" outputBytes)
  string(SUBSTRING "${error}" 0 300 errorStart)
  if(NOT result EQUAL 2 OR errorBytes GREATER 1500 OR outputBytes GREATER 1500
     OR NOT error MATCHES "^orvel-render: cannot load model ")
    message(FATAL_ERROR "exit ${result}, ${errorBytes} bytes on stderr, ${outputBytes} on stdout: ${errorStart}")
  endif()
  message(STATUS "${errorBytes} bytes: ${errorStart}")
endforeach()
file(REMOVE "${WORK_DIR}/long-string.nam" "${WORK_DIR}/long-number.nam")
