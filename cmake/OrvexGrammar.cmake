# Bison grammars of the system. Every src/<folder>/<name>.y is a grammar
# (CMakeLists.txt finds them all): it is assembled into the build tree,
# its lines `%include "folder/file.yy"` replaced by that file (looked up in
# the generated tree first, then in src/), and run through Bison into
# <build>/generated/<folder>/<name>.tab.cpp and .tab.h, which are compiled
# into the target. The generated fragment texts/dlexer_tokens.yy declares
# every token of the shared lexer, made from src/texts/dlexer_tokens.h.
# The generated parser is then finished by cmake/finish_parser.cmake (the
# values on the parser's stack are not zero-filled, the stack is not filled
# at its start, and a shifted token is moved onto it once).
# See docs/texts.md.

find_package(BISON 3.8 REQUIRED)

set(ORVEX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(ORVEX_TOKENS_YY ${ORVEX_GENERATED_DIR}/texts/dlexer_tokens.yy)
set(ORVEX_BISON_FLAGS -Wall)
if(ORVEX_WERROR)
  list(APPEND ORVEX_BISON_FLAGS -Werror)
endif()

add_custom_command(
  OUTPUT ${ORVEX_TOKENS_YY}
  COMMAND ${CMAKE_COMMAND} -DTOKENS=${CMAKE_SOURCE_DIR}/src/texts/dlexer_tokens.h
          -DOUTPUT=${ORVEX_TOKENS_YY} -P ${CMAKE_SOURCE_DIR}/cmake/grammar_tokens.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/src/texts/dlexer_tokens.h ${CMAKE_SOURCE_DIR}/cmake/grammar_tokens.cmake
  COMMENT "Generating the grammar token declarations"
  VERBATIM)

# orvex_add_grammar(TARGET GRAMMAR): GRAMMAR is the path of a .y file under src/.
function(orvex_add_grammar target grammar)
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/src ${grammar})
  get_filename_component(folder ${relative} DIRECTORY)
  get_filename_component(name ${relative} NAME_WE)
  set(out ${ORVEX_GENERATED_DIR}/${folder})
  file(GLOB_RECURSE fragments CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.yy)
  add_custom_command(
    OUTPUT ${out}/${name}.y
    COMMAND ${CMAKE_COMMAND} -DGRAMMAR=${grammar} -DOUTPUT=${out}/${name}.y
            "-DSEARCH=${ORVEX_GENERATED_DIR}|${CMAKE_SOURCE_DIR}/src"
            -P ${CMAKE_SOURCE_DIR}/cmake/assemble_grammar.cmake
    DEPENDS ${grammar} ${fragments} ${ORVEX_TOKENS_YY} ${CMAKE_SOURCE_DIR}/cmake/assemble_grammar.cmake
    COMMENT "Assembling grammar ${relative}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${out}/${name}.tab.cpp ${out}/${name}.tab.h
    COMMAND ${BISON_EXECUTABLE} ${ORVEX_BISON_FLAGS} --header=${out}/${name}.tab.h
            -o ${out}/${name}.tab.cpp ${out}/${name}.y
    COMMAND ${CMAKE_COMMAND} -DHEADER=${out}/${name}.tab.h
            -DSOURCE=${out}/${name}.tab.cpp -P ${CMAKE_SOURCE_DIR}/cmake/finish_parser.cmake
    DEPENDS ${out}/${name}.y ${CMAKE_SOURCE_DIR}/cmake/finish_parser.cmake
    COMMENT "Bison ${relative}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out}/${name}.tab.cpp ${out}/${name}.tab.h)
  target_include_directories(${target} PRIVATE ${ORVEX_GENERATED_DIR})
endfunction()
