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
~NumTimesTalkedTo(0)~ THEN BEGIN 0
  SAY ~Greetings, traveller.~ [GREET01] /* #5 */
  IF ~~ THEN REPLY ~Long Sword~ /* #1 */ JOURNAL ~Your skin tingles.~ /* #11 */ GOTO 1
  IF ~Class(LastTalkedToBy,THIEF_ALL)~ THEN REPLY ~Farewell.~ [BYE01] /* #6 */ DO ~SetGlobal("GuardAngry","GLOBAL",1)
Enemy()~ UNSOLVED_JOURNAL ~Ring of Protection~ /* #10 */ EXIT
  IF ~~ THEN REPLY ~Potion of Healing~ /* #3 */ DO ~TakePartyGold(10)
DisplayStringHead(Myself,7)~ SOLVED_JOURNAL ~The inn is closed.
Come back tomorrow.~ /* #7 */ FLAGS 512 EXTERN ~INNKEEP~ 0
END

IF ~~ THEN BEGIN 1
  SAY ~Welcome, sir.~ [WELCOME] ~Welcome, my lady.~ [WELCOME] /* #9 */
  IF ~~ THEN EXIT
END

IF WEIGHT #0 ~Global("GuardAngry","GLOBAL",1)
~ THEN BEGIN 2
  SAY ~You are a brave man.~ ~You are a brave woman.~ /* #8 */
  IF ~True()~ THEN EXIT
END

IF WEIGHT #2 ~Gender(LastTalkedToBy,FEMALE)~ THEN BEGIN 3
  SAY ~Thank you, brother.~ ~Thank you, sister.~ /* #13 */
  IF ~~ THEN REPLY ~Long Sword~ /* #12 */ GOTO 1
  IF ~~ THEN REPLY ~Farewell.~ [BYE01] /* #6 */ EXTERN ~INNKEEP~ 1
END

IF ~~ THEN BEGIN 4
  SAY ~Thank you, brother.~ ~Thank you, sister.~ /* #13 */
  IF ~~ THEN REPLY ~Long Sword~ /* #12 */ GOTO 1
  IF ~~ THEN REPLY ~Farewell.~ [BYE01] /* #6 */ EXTERN ~INNKEEP~ 1
END
