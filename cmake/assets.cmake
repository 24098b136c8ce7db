# Assets are compiled into the program: a small host tool turns each file into
# a byte array in a generated source.
add_executable(zarvo2-embed tools/embed/embed.cpp)

# zarvo2_embed_assets(TARGET NAMESPACE SYMBOL FILE [SYMBOL FILE]...)
# A relative FILE is taken from the source tree.
function(zarvo2_embed_assets target namespace)
  set(arguments)
  set(files)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs symbol file)
    if(NOT IS_ABSOLUTE "${file}")
      set(file "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
    endif()
    list(APPEND arguments "${symbol}=${file}")
    list(APPEND files "${file}")
  endwhile()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}_${namespace}_assets.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
    COMMAND zarvo2-embed ${output} ${namespace} ${arguments}
    DEPENDS zarvo2-embed ${files}
    COMMENT "Embedding ${namespace} assets"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
