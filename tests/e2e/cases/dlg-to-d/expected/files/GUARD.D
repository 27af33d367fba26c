// creator  : orvex (version 124)
// argument : GUARD.DLG
// game     : .
// source   : ./data/Dialog.bif
// dialog   : ./dialog.tlk
// dialogF  : ./dialogf.tlk

BEGIN ~GUARD~
//////////////////////////////////////////////////
// WARNING: this file contains non-trivial WEIGHTs
//////////////////////////////////////////////////

IF WEIGHT #1 /* Triggers after states #: 2 even though they appear after this state */
~NumTimesTalkedTo(0)~ THEN BEGIN 0 // from: INNKEEP:1.0
  SAY #5 /* ~Greetings, traveller.~ [GREET01] */
  IF ~~ THEN REPLY #1 /* ~Long Sword~ */ JOURNAL #11 /* ~Your skin tingles.~ */ GOTO 1
  IF ~Class(LastTalkedToBy,THIEF_ALL)~ THEN REPLY #6 /* ~Farewell.~ [BYE01] */ DO ~SetGlobal("GuardAngry","GLOBAL",1)
Enemy()~ UNSOLVED_JOURNAL #10 /* ~Ring of Protection~ */ EXIT
  IF ~~ THEN REPLY #3 /* ~Potion of Healing~ */ DO ~TakePartyGold(10)
DisplayStringHead(Myself,7)~ SOLVED_JOURNAL #7 /* ~The inn is closed.
Come back tomorrow.~ */ FLAGS 512 EXTERN ~INNKEEP~ 0
END

IF ~~ THEN BEGIN 1 // from: 4.0 3.0 0.0
  SAY #9 /* ~Welcome, sir.~ [WELCOME] ~Welcome, my lady.~ [WELCOME] */
  IF ~~ THEN EXIT
END

IF WEIGHT #0 ~Global("GuardAngry","GLOBAL",1)
~ THEN BEGIN 2 // from: INNKEEP:0.1
  SAY #8 /* ~You are a brave man.~ ~You are a brave woman.~ */
  IF ~True()~ THEN EXIT
END

IF WEIGHT #2 ~Gender(LastTalkedToBy,FEMALE)~ THEN BEGIN 3 // from:
  SAY #13 /* ~Thank you, brother.~ ~Thank you, sister.~ */
  IF ~~ THEN REPLY #12 /* ~Long Sword~ */ GOTO 1
  IF ~~ THEN REPLY #6 /* ~Farewell.~ [BYE01] */ EXTERN ~INNKEEP~ 1
END

IF ~~ THEN BEGIN 4 // from:
  SAY #13 /* ~Thank you, brother.~ ~Thank you, sister.~ */
  IF ~~ THEN REPLY #12 /* ~Long Sword~ */ GOTO 1
  IF ~~ THEN REPLY #6 /* ~Farewell.~ [BYE01] */ EXTERN ~INNKEEP~ 1
END
