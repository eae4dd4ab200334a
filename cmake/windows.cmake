# What the Windows build needs beyond the toolchain: ICU built for mingw-w64, the header-only
# and source-only packages of the Linux build made usable here, and wine to run the programs.

enable_language(RC)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# One self-contained .exe each: no libstdc++, libgcc or winpthread DLLs beside it.
add_link_options(-static)
# Threads get the 8 MiB of stack they have on Linux (Windows' default is 1 or 2 MiB): std::regex
# in URL patterns recurses per character and needs it for inputs up to its limit. It is address
# space reserved, committed only as it is used.
add_link_options(-Wl,--stack,8388608)

# ICU: its common library and the UTS #46 data, built once from Debian's icu source package and
# kept in the build folder.
set(TAVLIN_ICU_DIR "${PROJECT_BINARY_DIR}/icu")
set(icu_uc "${TAVLIN_ICU_DIR}/lib/libicuuc.a")
set(icu_data "${TAVLIN_ICU_DIR}/lib/libicudata.a")
add_custom_command(
  OUTPUT ${icu_uc} ${icu_data}
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-icu-mingw.sh ${TAVLIN_ICU_DIR}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/build-icu-mingw.sh
  COMMENT "Building ICU for Windows (once; kept in ${TAVLIN_ICU_DIR})"
  USES_TERMINAL)
add_custom_target(icu-mingw DEPENDS ${icu_uc} ${icu_data})
file(MAKE_DIRECTORY "${TAVLIN_ICU_DIR}/include")
add_library(icu_data STATIC IMPORTED GLOBAL)
set_target_properties(icu_data PROPERTIES IMPORTED_LOCATION ${icu_data})
add_library(ICU::uc STATIC IMPORTED GLOBAL)
set_target_properties(ICU::uc PROPERTIES
  IMPORTED_LOCATION ${icu_uc}
  INTERFACE_INCLUDE_DIRECTORIES "${TAVLIN_ICU_DIR}/include"
  INTERFACE_COMPILE_DEFINITIONS U_STATIC_IMPLEMENTATION
  INTERFACE_LINK_LIBRARIES "icu_data;advapi32")
add_dependencies(ICU::uc icu-mingw)

# nlohmann-json is headers only: the Debian package's, through a folder of their own, since the
# host's /usr/include must not come before the mingw-w64 headers.
set(host_headers "${PROJECT_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY ${host_headers})
file(CREATE_LINK /usr/include/nlohmann ${host_headers}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${host_headers})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
set(nlohmann_json_FOUND TRUE)

# GoogleTest from the source the Debian package ships.
if(TAVLIN_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set(GTest_FOUND TRUE)
endif()

# Test programs run under wine, in a prefix of the build folder's own.
set(TAVLIN_WINEPREFIX "${PROJECT_BINARY_DIR}/wineprefix")
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${TAVLIN_WINEPREFIX})
