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

# The WebView2 SDK: the Microsoft.Web.WebView2 package at the version pinned in
# cmake/webview2-sdk/webview2-sdk.csproj, fetched by scripts/fetch-webview2-sdk.sh (NuGet). Its
# headers build the backend, and its WebView2Loader.dll goes beside each program.
file(STRINGS "${PROJECT_SOURCE_DIR}/cmake/webview2-sdk/webview2-sdk.csproj" pinned
     REGEX "<TavlinWebView2Version>")
string(REGEX REPLACE ".*<TavlinWebView2Version>([^<]*)<.*" "\\1" TAVLIN_WEBVIEW2_VERSION "${pinned}")
set(TAVLIN_WEBVIEW2_SDK
    "${PROJECT_SOURCE_DIR}/build/webview2-sdk/microsoft.web.webview2/${TAVLIN_WEBVIEW2_VERSION}"
    CACHE PATH "The folder of the Microsoft.Web.WebView2 package (holding build/native/)")
set(webview2_native "${TAVLIN_WEBVIEW2_SDK}/build/native")
if(NOT EXISTS "${webview2_native}/include/WebView2.h"
   OR NOT EXISTS "${webview2_native}/x64/WebView2Loader.dll")
  message(FATAL_ERROR "No WebView2 SDK in ${TAVLIN_WEBVIEW2_SDK}: run scripts/fetch-webview2-sdk.sh, or set TAVLIN_WEBVIEW2_SDK to the folder of a Microsoft.Web.WebView2 package")
endif()
# The runtime version the SDK was made for, as its own options header names it.
file(STRINGS "${webview2_native}/include/WebView2EnvironmentOptions.h" target_line
     REGEX "define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX REPLACE ".*L\"([0-9.]+)\".*" "\\1" TAVLIN_WEBVIEW2_TARGET_VERSION "${target_line}")
# WebView2.h includes "EventToken.h", which mingw-w64 spells eventtoken.h; the host's file
# system tells the two apart.
set(webview2_compat "${PROJECT_BINARY_DIR}/webview2-compat")
file(MAKE_DIRECTORY "${webview2_compat}")
file(WRITE "${webview2_compat}/EventToken.h" "#include <eventtoken.h>\n")
add_library(webview2_sdk INTERFACE)
target_include_directories(webview2_sdk SYSTEM INTERFACE "${webview2_compat}"
                                                         "${webview2_native}/include")
# Loaded at run time from the program's folder (framework/win32/webview2_loader.cpp).
set(TAVLIN_WEBVIEW2_LOADER "${PROJECT_BINARY_DIR}/WebView2Loader.dll")
add_custom_command(OUTPUT "${TAVLIN_WEBVIEW2_LOADER}"
                   COMMAND ${CMAKE_COMMAND} -E copy "${webview2_native}/x64/WebView2Loader.dll"
                           "${TAVLIN_WEBVIEW2_LOADER}"
                   DEPENDS "${webview2_native}/x64/WebView2Loader.dll")
add_custom_target(webview2-loader ALL DEPENDS "${TAVLIN_WEBVIEW2_LOADER}")
