# cmake -DHEADER=parser.tab.h -P finish_parser.cmake
# Bison's variant value zero-fills its whole buffer whenever a value is made
# empty, that is for every symbol pushed on the parser's stack and every
# symbol moved there: with values of a few hundred bytes that was the largest
# single cost of parsing. The buffer is only ever read after a value has
# been placed in it, so it is left as it is. The build stops if the
# generated code no longer has the expected form.
file(READ ${HEADER} text)
set(zeroing "    value_type () YY_NOEXCEPT\n      : yyraw_ ()\n    {}")
string(FIND "${text}" "${zeroing}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "${HEADER}: the constructor of value_type has changed; see cmake/finish_parser.cmake")
endif()
string(REPLACE "${zeroing}" "    value_type () YY_NOEXCEPT\n    {}" text "${text}")
file(WRITE ${HEADER} "${text}")
