BEGIN ~Hello~
IF ~Global("Hello","GLOBAL",1)~ THEN BEGIN a SAY ~Hello~ ~Hi~ [SND1]
  IF ~~ THEN REPLY "Say ~hi~" GOTO b
END
IF ~~ THEN BEGIN b SAY ~Hello~ ~Hi~ [SND1]
  IF ~~ THEN REPLY !3 ~Forced~ EXIT
END
