# Layers whose headers only their users see. A layer's include path is a folder of the build tree
# holding one link, named as its headers are included ("framework/url", "src"), to its sources.
# A target reaches a layer's headers only by linking it, so code that includes a layer it does
# not depend on (neutral code including a backend) does not compile.
#
#   tavlin_layer(<target> <included as> <source folder> [sources...])
#
# Without sources the layer is headers only (an INTERFACE library).
function(tavlin_layer target included_as folder)
  set(root "${PROJECT_BINARY_DIR}/include/${target}")
  get_filename_component(parent "${root}/${included_as}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  if(NOT EXISTS "${root}/${included_as}")
    file(CREATE_LINK "${folder}" "${root}/${included_as}" SYMBOLIC)
  endif()
  if(ARGN)
    add_library(${target} STATIC)
    list(TRANSFORM ARGN PREPEND "${folder}/")
    target_sources(${target} PRIVATE ${ARGN})
    target_include_directories(${target} PUBLIC "${root}")
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${root}")
  endif()
endfunction()
