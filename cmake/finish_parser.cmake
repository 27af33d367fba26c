# cmake -DHEADER=parser.tab.h -DSOURCE=parser.tab.cpp -P finish_parser.cmake
# Tunes the parser Bison generates where its stack costs most; every symbol
# shifted or reduced passes through that stack. The build stops if the
# generated code no longer has the expected form.
#
# 1. Bison's variant value zero-fills its whole buffer whenever a value is
#    made empty, that is for every symbol pushed on the stack and every
#    symbol moved there: with values of a few hundred bytes that was the
#    largest single cost of parsing. The buffer is only ever read after a
#    value has been placed in it, so it is left as it is.
# 2. The stack starts with room for 200 symbols by making 200 empty ones,
#    which the parse destroys before its first push: for every parse, a
#    file of a few lines included. Room is reserved instead.
# 3. A push made a temporary empty symbol, moved it into the vector and then
#    moved the value in (two passes over the symbol kinds); the symbol is
#    now made in place. A shifted token was moved into a temporary stack
#    symbol first, then pushed: it is now moved once, straight onto the stack.

function(replace_once variable from to what)
  string(FIND "${${variable}}" "${from}" found)
  string(FIND "${${variable}}" "${from}" last REVERSE)
  if(found EQUAL -1 OR NOT found EQUAL last)
    message(FATAL_ERROR "${what} has changed; see cmake/finish_parser.cmake")
  endif()
  string(REPLACE "${from}" "${to}" result "${${variable}}")
  set(${variable} "${result}" PARENT_SCOPE)
endfunction()

file(READ ${HEADER} header)
replace_once(header
  "    value_type () YY_NOEXCEPT\n      : yyraw_ ()\n    {}"
  "    value_type () YY_NOEXCEPT\n    {}"
  "${HEADER}: the constructor of value_type")
replace_once(header
  "      stack (size_type n = 200) YY_NOEXCEPT\n        : seq_ (n)\n      {}"
  "      stack (size_type n = 200)\n      {\n        seq_.reserve (n);\n      }"
  "${HEADER}: the constructor of the stack")
replace_once(header
  "        seq_.push_back (T ());\n        operator[] (0).move (t);\n      }"
  "        seq_.emplace_back ();\n        seq_.back ().move (t);\n      }\n\n      /// Makes the top element from \\a a.\n      template <typename... A>\n      void\n      emplace (A&&... a)\n      {\n        seq_.emplace_back (std::forward<A> (a)...);\n      }"
  "${HEADER}: the stack's push")
file(WRITE ${HEADER} "${header}")

file(READ ${SOURCE} source)
replace_once(source
  "    yypush_ (m, stack_symbol_type (s, std::move (sym)));\n#else"
  "    yystack_.emplace (s, std::move (sym));\n    if (m)\n      YY_SYMBOL_PRINT (m, yystack_[0]);\n#else"
  "${SOURCE}: the push of a shifted symbol")
file(WRITE ${SOURCE} "${source}")
