BEGIN ~new~ 3
IF WEIGHT #2 ~True()~ THEN BEGIN a SAY ~one~ [SND] ~two~ = #3 = @1
  IF ~~ THEN REPLY ~r~ DO ~Enemy()~ JOURNAL ~j~ FLAGS 0x200 GOTO b
  + ~See(Player1)~ + ~x~ SOLVED_JOURNAL #6 EXTERN ~GUARD~ 1
  + + #7 UNSOLVED_JOURNAL #9 REPLY #8 + a
  IF ~~ EXIT
END
IF ~~ b SAY !5 ~forced~ COPY_TRANS GUARD 0 END
APPENDI INNKEEP IF ~~ THEN o SAY #6 IF ~~ THEN GOTO 1 END END
CHAIN2 GUARD c2 ~a~ = ~b~ == ~c~ == ~d~ END NEW a
