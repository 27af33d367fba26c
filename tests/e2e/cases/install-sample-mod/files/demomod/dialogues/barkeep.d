// The barkeep.
BEGIN ~DMBARK~

IF ~NumTimesTalkedTo(0)~ THEN BEGIN hello
  SAY ~What'll it be?~
  IF ~~ THEN REPLY ~Nothing, thanks.~ EXIT
  IF ~~ THEN REPLY ~Any news?~ GOTO rumour
END

IF ~~ THEN BEGIN rumour
  SAY ~They say the guard takes bribes.~
  IF ~~ THEN EXIT
END
