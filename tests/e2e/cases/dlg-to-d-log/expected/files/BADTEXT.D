// creator  : orvex (version 124)
// argument : BADTEXT.DLG
// game     : .
// source   : ./override/BADTEXT.DLG
// dialog   : ./dialog.tlk
// dialogF  : ./dialogf.tlk

BEGIN ~BADTEXT~

IF ~~ THEN BEGIN 0 // from:
  SAY @1 /* ~Farewell.~ [BYE01] #6 */
  IF ~~ THEN DO ~~ EXIT
END
