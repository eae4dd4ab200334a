# Builds the MSI package from the Windows build's files:
#
#   cmake -DSETTINGS=<msi-settings.cmake> -DVERSION=<x.y.z> -DOUTPUT=<file.msi> -DSTAGE=<folder>
#         [-DSIGN=ON | -DSIGN_COMMAND=<command;args>] -P make-msi.cmake
#
# SETTINGS (written by packaging/windows/CMakeLists.txt) names the tools and the inputs. The
# files are copied to STAGE and the program stripped of its debugging information there, so
# that neither signing nor stripping touches the build's own files. The signing command
# (SIGN_COMMAND, or with SIGN the TAVLIN_SIGN_COMMAND of the settings), when there is one, runs
# on the program with its path as the last argument, and again on the finished package.
# WebView2Loader.dll is packed as Microsoft signed it.
#
# wixl cannot write every table the package needs; they are added to its output with msibuild:
# the shortcut's AppUserModelID (MsiShortcutProperty), the missing-runtime dialog and its font
# (Dialog, Control, ControlEvent, TextStyle, and its row in InstallUISequence), and the upgrade
# row that includes the package's own version.

cmake_minimum_required(VERSION 3.25)
foreach(name IN ITEMS SETTINGS VERSION OUTPUT STAGE)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "make-msi.cmake: ${name} is not set")
  endif()
endforeach()
include("${SETTINGS}")
if(NOT DEFINED SIGN_COMMAND AND SIGN)
  set(SIGN_COMMAND ${MSI_SIGN_COMMAND})
endif()

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # wixl reports elements and attributes it does not know as warnings and still succeeds:
  # a package without them would be wrong, so they fail the build.
  if(NOT status EQUAL 0 OR err MATCHES "WARNING|CRITICAL|unimplemented")
    list(JOIN ARGN " " line)
    message(FATAL_ERROR "make-msi.cmake: failed (${status}): ${line}\n${out}${err}")
  endif()
endfunction()

# No package is left behind by a build that fails.
file(REMOVE "${OUTPUT}")
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
# wixl takes the files' paths relative to the folder it runs in.
file(COPY "${MSI_PROGRAM}" "${MSI_LOADER}" "${MSI_ICON}" DESTINATION "${STAGE}")
get_filename_component(icon_name "${MSI_ICON}" NAME)
get_filename_component(program_name "${MSI_PROGRAM}" NAME)
set(program "${STAGE}/${program_name}")
run("${MSI_STRIP}" --strip-debug "${program}")
if(SIGN_COMMAND)
  run(${SIGN_COMMAND} "${program}")
endif()

# Built under its own name in STAGE (a signing tool may look at the name), moved to OUTPUT only
# once complete.
get_filename_component(output_name "${OUTPUT}" NAME)
set(partial "${STAGE}/${output_name}")
run("${MSI_WIXL}" --arch x64 -D "ProductVersion=${VERSION}" -D "IconFile=${icon_name}"
    -o "${partial}" "${MSI_WXS}")
foreach(table IN LISTS MSI_TABLES)
  run("${MSI_MSIBUILD}" "${partial}" -i "${table}")
endforeach()
# The runtime is found when either search read a version other than "0.0.0.0". The dialog shows
# in a full-interface install only: silent and basic ones (/qn, /qb) go on without it.
set(no_runtime "(NOT WEBVIEW2_MACHINE OR WEBVIEW2_MACHINE = \"0.0.0.0\") AND (NOT WEBVIEW2_USER OR WEBVIEW2_USER = \"0.0.0.0\")")
run("${MSI_MSIBUILD}" "${partial}" -q
    "INSERT INTO InstallUISequence (Action, Condition, Sequence) VALUES ('WebView2RuntimeMissing', 'NOT Installed AND ${no_runtime}', 1100)")
# 768: both bounds inclusive (msidbUpgradeAttributesVersionMinInclusive | ...MaxInclusive).
run("${MSI_MSIBUILD}" "${partial}" -q
    "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'")
run("${MSI_MSIBUILD}" "${partial}" -q
    "INSERT INTO Upgrade (UpgradeCode, VersionMin, VersionMax, Attributes, ActionProperty) VALUES ('${MSI_UPGRADE_CODE}', '0.0.0', '${VERSION}', 768, 'WIX_UPGRADE_DETECTED')")
if(SIGN_COMMAND)
  run(${SIGN_COMMAND} "${partial}")
endif()
get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
file(RENAME "${partial}" "${OUTPUT}")
