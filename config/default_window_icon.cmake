# The sizes of the window icon, each committed as raw straight-alpha RGBA
# (icons/window-icon-<n>x<n>.rgba, written by scripts/make-icons.sh): every size the icon set
# has, so that docks, task switchers and HiDPI panels pick one instead of scaling a small one.
set(TAVLIN_WINDOW_ICON_SIZES 16 24 32 48 64 128 256)

# Writes each raw image as the body of a C++ byte array, 32 bytes a line, for
# config/default_window_icon.cpp to include (config/window_icon_<n>x<n>.inc).
function(tavlin_write_window_icons)
  foreach(size IN LISTS TAVLIN_WINDOW_ICON_SIZES)
    set(raw "${PROJECT_SOURCE_DIR}/icons/window-icon-${size}x${size}.rgba")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${raw}")
    file(READ "${raw}" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR expected "${size} * ${size} * 4 * 2")
    if(NOT digits EQUAL expected)
      message(FATAL_ERROR "${raw} must hold ${size}x${size} RGBA pixels")
    endif()
    string(REGEX REPLACE "(................................................................)"
                         "\\1\n" hex "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    set(header "// Generated from icons/window-icon-${size}x${size}.rgba by config/default_window_icon.cmake.")
    file(CONFIGURE
         OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/generated/config/window_icon_${size}x${size}.inc"
         CONTENT "${header}\n${bytes}" @ONLY)
  endforeach()
endfunction()
tavlin_write_window_icons()
