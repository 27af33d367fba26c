// creator  : orvex (version 124)
// argument : INNKEEP.DLG
// game     : .
// source   : ./override/INNKEEP.DLG
// dialog   : ./dialog.tlk
// dialogF  : ./dialogf.tlk

BEGIN ~INNKEEP~ 1 // non-zero flags may indicate non-pausing dialogue

IF ~See(Player1)~ THEN BEGIN 0 // from: GUARD:0.2
  SAY #9 /* ~Welcome, sir.~ [WELCOME] ~Welcome, my lady.~ [WELCOME] */
  IF ~~ THEN REPLY #8 /* ~You are a brave man.~ ~You are a brave woman.~ */ GOTO 1
  IF ~~ THEN REPLY #6 /* ~Farewell.~ [BYE01] */ EXTERN ~GUARD~ 2
END

IF ~Global("Rented","LOCALS",0)~ THEN BEGIN 1 // from: GUARD:4.1 GUARD:3.1 0.0
  SAY #99999 /* <Invalid Strref 99999> */
  IF ~~ THEN DO ~SetGlobal("Rented","LOCALS",1)~ EXTERN ~GUARD~ 0
END

IF ~Global("GuardAngry","GLOBAL",1)~ THEN BEGIN 2 // from:
  SAY #29 /* ~Leave my guests alone!~ */
  IF ~~ THEN EXTERN ~GUARD~ 6
END

IF ~~ THEN BEGIN 3 // from: GUARD:6.1
  SAY #30 /* ~Then you leave too.~ */
  IF ~~ THEN EXIT
END

IF ~~ THEN BEGIN 4 // from: GUARD:1.1
  SAY #31 /* ~Mind the guard, friend.~ */
  IF ~~ THEN EXIT
END
