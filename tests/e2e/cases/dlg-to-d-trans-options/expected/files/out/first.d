BEGIN ~INNKEEP~ 1 // non-zero flags may indicate non-pausing dialogue

IF ~See(Player1)~ THEN BEGIN 0 // from: GUARD:0.2
  SAY @1 /* ~Welcome, sir.~ [WELCOME] #9 */
  IF ~~ THEN REPLY @2 /* ~You are a brave man.~ #8 */ GOTO 1
  IF ~~ THEN REPLY @3 /* ~Farewell.~ [BYE01] #6 */ EXTERN ~GUARD~ 2
END

IF ~Global("Rented","LOCALS",0)~ THEN BEGIN 1 // from: GUARD:4.1 GUARD:3.1 0.0
  SAY @4 /* <Invalid Strref 99999> #99999 */
  IF ~~ THEN DO ~SetGlobal("Rented","LOCALS",1)
~ EXTERN ~GUARD~ 0
END
