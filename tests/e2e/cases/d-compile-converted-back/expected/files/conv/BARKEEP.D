// creator  : orvex (version 124)
// argument : BARKEEP.DLG
// game     : .
// source   : ./override/BARKEEP.DLG
// dialog   : ./dialog.tlk
// dialogF  : ./dialogf.tlk

BEGIN ~BARKEEP~

IF ~NumTimesTalkedTo(0)~ THEN BEGIN 0 // from:
  SAY #18 /* ~What'll it be?~ */
  IF ~~ THEN GOTO 1
END

IF ~~ THEN BEGIN 1 // from: 0.0
  SAY #19 /* ~We have ale, and we have more ale.~ */
  IF ~~ THEN REPLY #21 /* ~Nothing, thanks.~ */ EXIT
  IF ~Class(LastTalkedToBy,THIEF_ALL)~ THEN REPLY #20 /* ~Any news?~ */ DO ~TakePartyGold(5)~ GOTO 2
END

IF ~~ THEN BEGIN 2 // from: 1.1
  SAY #22 /* ~They say the guard takes bribes.~ */
  IF ~~ THEN JOURNAL #23 /* ~The barkeep says the guard takes bribes.~ */ EXTERN ~GUARD~ 5
END
