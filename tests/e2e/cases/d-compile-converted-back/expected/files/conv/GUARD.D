// creator  : orvex (version 124)
// argument : GUARD.DLG
// game     : .
// source   : ./override/GUARD.DLG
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
  IF ~Global("DemoInnkeepWelcome","GLOBAL",0)~ THEN DO ~SetGlobal("DemoInnkeepWelcome","GLOBAL",1)~ EXTERN ~INNKEEP~ 4
END

IF WEIGHT #0 ~Global("GuardAngry","GLOBAL",1)
~ THEN BEGIN 2 // from: 5.0 INNKEEP:0.1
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

IF ~~ THEN BEGIN 5 // from: BARKEEP:2.0
  SAY #24 /* ~Who told you that?~ */
  IF ~~ THEN REPLY #25 /* ~The barkeep.~ */ DO ~SetGlobal("GuardAngry","GLOBAL",1)~ GOTO 2
  IF ~PartyHasItem("POTN08")~ THEN REPLY #26 /* ~Nobody. Have a potion.~ */ DO ~GiveItem("POTN08",Myself)~ SOLVED_JOURNAL #27 /* ~The guard took the potion.~ */ EXIT
END

IF ~~ THEN BEGIN 6 // from: INNKEEP:2.0
  SAY #28 /* ~Stay out of this.~ */
  IF ~~ THEN DO ~SetGlobal("GuardAngry","GLOBAL",2)~ EXIT
  IF ~See(Player1)~ THEN DO ~SetGlobal("GuardAngry","GLOBAL",2)~ EXTERN ~INNKEEP~ 3
END
