// The tokens of the lexer shared by D, TRA, TP2 and installation-log files:
// one list, from which the token kinds (dlexer.h), the keyword table
// (dlexer.cpp) and the token declarations of every grammar (generated into
// texts/dlexer_tokens.yy by cmake/OrvexGrammar.cmake) are all made, so that
// nothing has to be kept in step by hand.
//
// The build reads this file as text: keep each entry on a line of its own,
// indented, as it stands.
#pragma once

// Tokens that carry a value: V(kind, value type).
#define ORVEX_DLEXER_VALUE_TOKENS(V) \
  V(STRING, std::string)             \
  V(SOUND, std::string)              \
  V(STRING_REF, int32_t)             \
  V(TRANS_REF, int32_t)              \
  V(FORCED_STRING_REF, int32_t)

// Punctuation: P(kind, "text").
#define ORVEX_DLEXER_PUNCTUATION(P) \
  P(LPAREN, "(")                    \
  P(RPAREN, ")")                    \
  P(QUESTION, "?")                  \
  P(COLON, ":")                     \
  P(PLUS, "+")                      \
  P(MINUS, "-")                     \
  P(TIMES, "*")                     \
  P(DIVIDE, "/")                    \
  P(EQUALS, "=")                    \
  P(EQUALSEQUALS, "==")             \
  P(GT, ">")                        \
  P(LT, "<")                        \
  P(GTE, ">=")                      \
  P(LTE, "<=")

// Keywords that are tokens of their own name: K(word).
#define ORVEX_DLEXER_KEYWORDS(K) \
  K(ASK_EVERY_COMPONENT)         \
  K(ACTION_IF)                   \
  K(ADD_KIT)                     \
  K(ADD_MUSIC)                   \
  K(ADD_STATE_TRIGGER)           \
  K(ADD_TRANS_TRIGGER)           \
  K(ALLOW_MISSING)               \
  K(ALWAYS)                      \
  K(APPEND)                      \
  K(APPENDI)                     \
  K(GLOB)                        \
  K(APPEND_COL)                  \
  K(AT_EXIT)                     \
  K(AT_INTERACTIVE_EXIT)         \
  K(AT_INTERACTIVE_UNINSTALL)    \
  K(AT_UNINSTALL)                \
  K(AUTHOR)                      \
  K(SET)                         \
  K(AUTO_TRA)                    \
  K(BACKUP)                      \
  K(BEGIN)                       \
  K(CHAIN2)                      \
  K(CHAIN3)                      \
  K(COMPILE)                     \
  K(COPY)                        \
  K(COPY_EXISTING)               \
  K(COPY_EXISTING_REGEXP)        \
  K(COPY_RANDOM)                 \
  K(COPY_TRANS)                  \
  K(DELETE_BYTES)                \
  K(DO)                          \
  K(ELSE)                        \
  K(END)                         \
  K(SET_2DA_ENTRY)               \
  K(EXIT)                        \
  K(EXTEND_BOTTOM)               \
  K(EXTEND_TOP)                  \
  K(EXTEND_TOP_REGEXP)           \
  K(EXTEND_BOTTOM_REGEXP)        \
  K(EXTERN)                      \
  K(FAIL)                        \
  K(FLAGS)                       \
  K(FORBID_FILE)                 \
  K(GOTO)                        \
  K(IF)                          \
  K(IF_SIZE_IS)                  \
  K(IF_EVAL)                     \
  K(INSERT_BYTES)                \
  K(INTERJECT)                   \
  K(INTERJECT_COPY_TRANS)        \
  K(JOURNAL)                     \
  K(SOLVED_JOURNAL)              \
  K(UNSOLVED_JOURNAL)            \
  K(LANGUAGE)                    \
  K(MENU_STYLE)                  \
  K(MKDIR)                       \
  K(PRINT)                       \
  K(RANDOM_SEED)                 \
  K(READ_BYTE)                   \
  K(READ_SHORT)                  \
  K(READ_LONG)                   \
  K(REPLACE)                     \
  K(REPLACE_ACTION_TEXT)         \
  K(REPLACE_ACTION_TEXT_PROCESS) \
  K(REPLACE_BCS_BLOCK)           \
  K(REPLACE_SAY)                 \
  K(REPLACE_STATE_TRIGGER)       \
  K(REPLACE_TEXTUALLY)           \
  K(REPLACE_TRIGGER_TEXT)        \
  K(REPLY)                       \
  K(REQUIRE_FILE)                \
  K(SAY)                         \
  K(SET_WEIGHT)                  \
  K(STRING_SET)                  \
  K(THEN)                        \
  K(UNLESS)                      \
  K(USING)                       \
  K(UNINSTALL)                   \
  K(WEIGHT)                      \
  K(WRITE_ASCII)                 \
  K(WHILE)                       \
  K(WRITE_BYTE)                  \
  K(WRITE_LONG)                  \
  K(WRITE_SHORT)                 \
  K(FILE_EXISTS)                 \
  K(FILE_EXISTS_IN_GAME)         \
  K(FILE_SIZE)                   \
  K(FILE_CONTAINS)               \
  K(AND)                         \
  K(OR)                          \
  K(NOT)

// Keywords that stand for another keyword's token: S(word, kind).
#define ORVEX_DLEXER_SHORT_FORMS(S)   \
  S(A_S_T, ADD_STATE_TRIGGER)         \
  S(A_T_T, ADD_TRANS_TRIGGER)         \
  S(CHAIN, CHAIN3)                    \
  S(EXTEND, EXTEND_BOTTOM)            \
  S(I_C_T, INTERJECT_COPY_TRANS)      \
  S(I_S_I, IF_SIZE_IS)                \
  S(R_A_T, REPLACE_ACTION_TEXT)       \
  S(R_B_B, REPLACE_BCS_BLOCK)         \
  S(R_S_T, REPLACE_STATE_TRIGGER)     \
  S(R_T_T, REPLACE_TRIGGER_TEXT)
