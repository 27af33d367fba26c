// creator  : orvex (version 124)
// argument : QUIRKS.DLG
// game     : .
// source   : quirks/QUIRKS.DLG
// dialog   : quirks/dialog.tlk
// dialogF  : quirks/dialogf.tlk

BEGIN ~QUIRKS~

IF ~~ THEN BEGIN 0 // from:
  SAY ~Ends */ here~ /* #1 */
  IF ~~ THEN REPLY ~Opens /* here~ /* #2 */ GOTO 1
END

IF ~~ THEN BEGIN 1 // from: 0.0
  SAY #3 /* ~Both ~ and " in one~ */
  IF ~~ THEN REPLY "Say ~hi~" /* #4 */ JOURNAL #5 /* ~Plain~ ~Her ~ and "~ */ EXIT
END

IF ~~ THEN BEGIN 2 // from:
  SAY #5 /* ~Plain~ ~Her ~ and "~ */
  IF ~~ THEN REPLY #6 /* ~* // *~ [A]B] */ EXIT
END
