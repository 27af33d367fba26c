// creator  : orvex (version 124)
// argument : TIL~DE.DLG
// game     : .
// source   : quirks/TIL~DE.DLG
// dialog   : ./dialog.tlk
// dialogF  : ./dialogf.tlk

BEGIN "TIL~DE"

IF "True()
/* ~ */" THEN BEGIN 0 // from:
  SAY #0 /* ~<NO TEXT>~ */
  IF "See(Player1)
// ~
" THEN DO "Enemy()
/* ~ */" EXTERN "X~Y" 0
  IF ~~ THEN DO "Enemy()
/* ~ */" EXIT
END
