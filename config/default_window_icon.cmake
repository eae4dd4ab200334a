# Writes the committed raw window icon (icons/window-icon-32x32.rgba) as the body of a C++ byte
# array, one 4-pixel group a line, for config/default_window_icon.cpp to include.
function(tavlin_write_default_window_icon)
  set(raw "${PROJECT_SOURCE_DIR}/icons/window-icon-32x32.rgba")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${raw}")

  file(READ "${raw}" hex HEX)
  string(LENGTH "${hex}" digits)
  if(NOT digits EQUAL 8192)
    message(FATAL_ERROR "${raw} must hold 32x32 RGBA pixels (4096 bytes)")
  endif()

  set(lines "")
  foreach(offset RANGE 0 8160 32)
    string(SUBSTRING "${hex}" ${offset} 32 line)
    string(REGEX REPLACE "(..)" "0x\\1, " line "${line}")
    string(STRIP "${line}" line)
    string(APPEND lines "    ${line}\n")
  endforeach()
  set(header "// Generated from icons/window-icon-32x32.rgba by config/default_window_icon.cmake.")
  file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/generated/config/default_window_icon.inc"
       CONTENT "${header}\n${lines}" @ONLY)
endfunction()
tavlin_write_default_window_icon()
