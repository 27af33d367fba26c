// creator  : orvex (version 124)
// argument : INNKEEP.DLG
// game     : .
// source   : ./override/INNKEEP.DLG
// dialog   : ./dialog.tlk
// dialogF  : ./dialogf.tlk

BEGIN ~INNKEEP~ 1 // non-zero flags may indicate non-pausing dialogue

IF ~See(Player1)~ THEN BEGIN 0
  SAY ~Welcome, sir.~ [WELCOME] ~Welcome, my lady.~ [WELCOME] /* #9 */
  IF ~~ THEN REPLY ~You are a brave man.~ ~You are a brave woman.~ /* #8 */ GOTO 1
  IF ~~ THEN REPLY ~Farewell.~ [BYE01] /* #6 */ EXTERN ~GUARD~ 2
END

IF ~Global("Rented","LOCALS",0)~ THEN BEGIN 1
  SAY #99999 /* <Invalid Strref 99999> */
  IF ~~ THEN DO ~SetGlobal("Rented","LOCALS",1)~ EXTERN ~GUARD~ 0
END
