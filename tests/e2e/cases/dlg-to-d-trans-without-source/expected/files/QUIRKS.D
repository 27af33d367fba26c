// creator  : orvex (version 124)
// argument : QUIRKS.DLG
// game     : .
// source   : quirks/QUIRKS.DLG
// dialog   : quirks/dialog.tlk
// dialogF  : quirks/dialogf.tlk

BEGIN ~QUIRKS~

IF ~~ THEN BEGIN 0 // from:
  SAY @1 /* ~Ends * / here~ #1 */
  IF ~~ THEN REPLY @2 /* ~Opens / * here~ #2 */ GOTO 1
END

IF ~~ THEN BEGIN 1 // from: 0.0
  SAY @3 /* ~Both ~ and " in one~ #3 */
  IF ~~ THEN REPLY @4 /* ~Say ~hi~~ #4 */ JOURNAL @5 /* ~Plain~ #5 */ EXIT
END

IF ~~ THEN BEGIN 2 // from:
  SAY @5 /* ~Plain~ #5 */
  IF ~~ THEN REPLY @6 /* ~* // *~ [A]B] #6 */ EXIT
END
