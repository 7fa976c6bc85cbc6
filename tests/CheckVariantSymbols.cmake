# Fails when a kernel variant object defines a symbol other than its own table(): such a symbol
# (an inline function, a template instance, a constant with external linkage) could be shared
# with another variant, and the linker would keep one copy for all of them.
# -DNM=<nm> -DOBJECTS=<object;object;...>
if(NOT NM OR NOT OBJECTS)
  message(FATAL_ERROR "NM and OBJECTS are required")
endif()
set(_bad "")
foreach(_object IN LISTS OBJECTS)
  execute_process(COMMAND ${NM} -C --defined-only -g ${_object}
    OUTPUT_VARIABLE _out RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${_object}")
  endif()
  string(REPLACE "\n" ";" _lines "${_out}")
  set(_tables 0)
  foreach(_line IN LISTS _lines)
    if(_line STREQUAL "")
      continue()
    endif()
    if(_line MATCHES " T nam::kernels::(baseline|avx2|avx512)::table\\(\\)$")
      math(EXPR _tables "${_tables} + 1")
    elseif(_line MATCHES " DW\\.ref\\.__gxx_personality_v0$")
      # A data word pointing at the C++ runtime's exception personality: no code, the same in
      # every object.
    else()
      list(APPEND _bad "${_object}: ${_line}")
    endif()
  endforeach()
  if(NOT _tables EQUAL 1)
    list(APPEND _bad "${_object}: defines ${_tables} kernel tables, expected 1")
  endif()
endforeach()
if(_bad)
  string(REPLACE ";" "\n" _text "${_bad}")
  message(FATAL_ERROR "Kernel variant objects define shared symbols:\n${_text}")
endif()
list(LENGTH OBJECTS _count)
message(STATUS "${_count} kernel variant objects export only their table")
