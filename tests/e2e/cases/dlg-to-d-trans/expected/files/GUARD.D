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
  SAY @1 /* ~Greetings, traveller.~ [GREET01] #5 */
  IF ~~ THEN REPLY @2 /* ~Long Sword~ #1 */ JOURNAL @3 /* ~Your skin tingles.~ #11 */ GOTO 1
  IF ~Class(LastTalkedToBy,THIEF_ALL)~ THEN REPLY @4 /* ~Farewell.~ [BYE01] #6 */ DO ~SetGlobal("GuardAngry","GLOBAL",1)
Enemy()
~ UNSOLVED_JOURNAL @5 /* ~Ring of Protection~ #10 */ EXIT
  IF ~~ THEN REPLY @6 /* ~Potion of Healing~ #3 */ DO ~TakePartyGold(10)
DisplayStringHead(Myself,@7)
~ SOLVED_JOURNAL @7 /* ~The inn is closed.
Come back tomorrow.~ #7 */ FLAGS 512 EXTERN ~INNKEEP~ 0
END

IF ~~ THEN BEGIN 1 // from: 4.0 3.0 0.0
  SAY @8 /* ~Welcome, sir.~ [WELCOME] #9 */
  IF ~~ THEN EXIT
END

IF WEIGHT #0 ~Global("GuardAngry","GLOBAL",1)
~ THEN BEGIN 2 // from: INNKEEP:0.1
  SAY @9 /* ~You are a brave man.~ #8 */
  IF ~True()~ THEN EXIT
END

IF WEIGHT #2 ~Gender(LastTalkedToBy,FEMALE)~ THEN BEGIN 3 // from:
  SAY @10 /* ~Thank you, brother.~ #13 */
  IF ~~ THEN REPLY @2 /* ~Long Sword~ #12 */ GOTO 1
  IF ~~ THEN REPLY @4 /* ~Farewell.~ [BYE01] #6 */ EXTERN ~INNKEEP~ 1
END

IF ~~ THEN BEGIN 4 // from:
  SAY @10 /* ~Thank you, brother.~ #13 */
  IF ~~ THEN REPLY @2 /* ~Long Sword~ #12 */ GOTO 1
  IF ~~ THEN REPLY @4 /* ~Farewell.~ [BYE01] #6 */ EXTERN ~INNKEEP~ 1
END
